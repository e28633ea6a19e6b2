/*
 * Checks the query strings built for the service's operations and the key filter of the payload
 * field. Each query is compared with a whole expected string, which shows that values go in as
 * given, with no escaping, checking or reordering. filterPayloadKey maps one typed character to
 * the one kept, 0 meaning the key is dropped.
 */
#include "Conversions.h"
#include "Queries.h"

#include <gtest/gtest.h>

TEST(Queries, DeviceLogQuery) {
    // Dates print as yyyyMMddHHmmss: start gives 20240305000000 and end, 23:59:59 on the 15th,
    // gives 20240315235959.
    const DateTime start = encodeDate(2024, 3, 5);
    const DateTime end = encodeDate(2024, 3, 15) + encodeTime(23, 59, 59, 0);
    // The request initialisers fill Company, dev, from, to, pcnt, gpsonly and dbg in that order,
    // as the expected strings show, with the flags printed as 1 or 0. An & in the company goes in
    // raw, a from after to is not swapped, a count with a blank is kept, and 999 ms are dropped,
    // not rounded up.
    struct Case {
        const char* name;
        DeviceLogRequest request;
        const char* expected;
    };
    // clang-format off
    const Case cases[] = {
        {"typical", {"Teko", "0004A30B001C2F5A", start, end, "100", true, false},
         "GetDeviceLog?Company=Teko&dev=0004A30B001C2F5A&from=20240305000000&to=20240315235959&pcnt=100&gpsonly=1&dbg=0"},
        {"extra info, empty device, text as typed", {"T&x=1", "", end, start, " abc", false, true},
         "GetDeviceLog?Company=T&x=1&dev=&from=20240315235959&to=20240305000000&pcnt= abc&gpsonly=0&dbg=1"},
        {"fractions of a second are dropped",
         {"Teko", "D", start + encodeTime(7, 8, 9, 999), start + encodeTime(0, 0, 0, 500), "", false, false},
         "GetDeviceLog?Company=Teko&dev=D&from=20240305070809&to=20240305000000&pcnt=&gpsonly=0&dbg=0"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(deviceLogQuery(c.request), QString::fromUtf8(c.expected)) << c.name;
}

TEST(Queries, DownlinkQueries) {
    EXPECT_EQ(sendDownlinkQuery("Teko", "0004A30B001C2F5A", "0A1B", "Sigfox"),
              QStringLiteral("SendDownlink?Company=Teko&DevEUI=0004A30B001C2F5A&Payload=0A1B&Provider=Sigfox"));
    // Empty arguments still give every parameter name, each with an empty value.
    EXPECT_EQ(sendDownlinkQuery("", "", "", ""), QStringLiteral("SendDownlink?Company=&DevEUI=&Payload=&Provider="));
    EXPECT_EQ(downlinkStatusQuery("Teko", "0004A30B001C2F5A"),
              QStringLiteral("GetDownlinkStatus?Company=Teko&DevEUI=0004A30B001C2F5A"));
}

// Digits and A to Z pass, a to z are made upper case, control characters below 0x20 pass
// unchanged, and everything else is swallowed, including 0x7F, punctuation, the blank and letters
// beyond A to Z.
TEST(Queries, PayloadKeyFilter) {
    struct Case {
        char16_t typed;
        char16_t kept; // 0: swallowed
    };
    // clang-format off
    const Case cases[] = {
        {u'0', u'0'}, {u'9', u'9'}, {u'a', u'A'}, {u'z', u'Z'}, {u'g', u'G'}, {u'A', u'A'}, {u'Z', u'Z'},
        {u'\b', u'\b'}, {u'\x1F', u'\x1F'}, {u'\r', u'\r'},                    // control keys pass
        {u'!', 0}, {u' ', 0}, {u'@', 0}, {u'[', 0}, {u'`', 0}, {u'{', 0}, {u'\x7F', 0},
        {u'\u00E9', 0}, {u'\u00FF', 0}, {u'\u20AC', 0},                        // letters outside A-Z
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(filterPayloadKey(QChar(c.typed)).unicode(), c.kept) << int(c.typed);

    // Feeds a typed string through the filter as the field would, keeping only what passes:
    // "0a1g!" becomes "0A1G".
    QString typed;
    for (const QChar c : QStringLiteral("0a1g!"))
        if (const QChar k = filterPayloadKey(c); k.unicode() != 0)
            typed += k;
    EXPECT_EQ(typed, QStringLiteral("0A1G"));
}
