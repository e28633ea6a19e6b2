/*
 * Tests the reply summary: summariseTable reads a table built by buildLogTable and gives the
 * message count, the rows with a usable position, the earliest and latest time and the device.
 * replySummaryText then joins those facts, together with a MaxPoints limit, into one line whose
 * parts are separated by a middle dot. byteSizeText and durationText format the size and timing
 * parts of that line. Each table is built from a JSON reply string with a C-locale ColumnList. The
 * text checks use an English locale, so the grouping commas and decimal points in the expected
 * strings are fixed.
 */
#include "LogTable.h"
#include "ReplySummary.h"
#include "ReplyTable.h"

#include <gtest/gtest.h>

namespace {

// English grouping puts a comma every three digits and uses a dot before decimals, as every
// expected text below spells out.
const QLocale english(QLocale::English);

// One summary case: the elements of the Logs array and the facts expected from them. first and
// last stay empty when no cell holds a full date and time.
struct SummaryCase {
    const char* name;
    const char* logs; // the "Logs" array's elements
    qsizetype messages;
    qsizetype withPosition;
    const char* first;
    const char* last;
};

// clang-format off
const SummaryCase summaryCases[] = {
    {"none", "", 0, 0, "", ""},
    {"earliest and latest, not first and last row",
     R"({"StationDT":"2026-12-15 01:00:00","Lat":50.1,"Lon":4.2},
        {"StationDT":"2026-12-14 23:59:59","Lat":0,"Lon":0},
        {"StationDT":"2026-12-15 02:00:00"},
        {"StationDT":"2026-12-15 00:30:00","Lat":"50,2","Lon":"4,3"})",
     4, 2, "2026-12-14 23:59:59", "2026-12-15 02:00:00"},
    {"empty and odd times are skipped",
     R"({"StationDT":""},{"StationDT":"yesterday"},{"StationDT":"2026-12-15"},{"StationDT":"2026-12-15 07:08:09"})",
     4, 0, "2026-12-15 07:08:09", "2026-12-15 07:08:09"},
    {"no time column", R"({"Lat":91,"Lon":4},{"Lat":50,"Lon":181},{"Lat":"x","Lon":4},{"Lat":50,"Lon":4})",
     4, 1, "", ""},
};
// clang-format on

TEST(ReplySummary, CountsRowsPositionsAndTheTimeRange) {
    // In the second case two of four rows count as positioned: the 0,0 row and the row with no
    // coordinates are not counted, while the comma-decimal strings are. The range runs from the
    // second row to the third, so it comes from comparing times, not from row order. In the last
    // case the latitude of 91, the longitude of 181 and the "x" are each rejected, which leaves
    // one position.
    for (const SummaryCase& c : summaryCases) {
        SCOPED_TRACE(c.name);
        // A fresh column list and table for each case keeps one case's columns out of the next.
        ColumnList columns{QLocale::c()};
        LogTable table;
        buildLogTable(QStringLiteral(R"({"Logs":[%1]})").arg(QString::fromUtf8(c.logs)), columns, table);
        const ReplyFacts facts = summariseTable(table, columns);
        EXPECT_EQ(facts.messages, c.messages);
        EXPECT_EQ(facts.withPosition, c.withPosition);
        EXPECT_EQ(facts.firstTime, QString::fromUtf8(c.first));
        EXPECT_EQ(facts.lastTime, QString::fromUtf8(c.last));
    }
}

// The device comes from _DevEUI only when the reply has at least one row. An empty Logs array
// gives an empty device even though the key is there.
TEST(ReplySummary, TheDeviceIsTheFirstRowsDevEUI) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"_DevEUI":"0004A30B001C2D3E","Logs":[{"StationDT":"2026-12-15 01:00:00"}]})", "0004A30B001C2D3E"},
        {R"({"Logs":[{"Rssi":1}]})", ""},
        {R"({"_DevEUI":"0004A30B001C2D3E","Logs":[]})", ""},
    };
    for (const auto& [reply, device] : cases) {
        ColumnList columns{QLocale::c()};
        LogTable table;
        buildLogTable(QString::fromUtf8(reply), columns, table);
        EXPECT_EQ(summariseTable(table, columns).device, QString::fromUtf8(device)) << reply;
    }
}

// The MaxPoints note appears when messages equal maxPoints (1234 and 1234, or 1 and 1). It does
// not appear below the limit (1234 against 100) or when both are 0. A Fetch all shows its page
// count instead, even at the limit. The transfer time is shown only when transferMs is set: 354 KB
// and 1234 ms give "354 KB in 1.2 s". Equal first and last times are shown once.
TEST(ReplySummary, Text) {
    ReplyFacts full;
    full.messages = 1234;
    full.withPosition = 1100;
    full.firstTime = QStringLiteral("2024-03-05 13:05:09");
    full.lastTime = QStringLiteral("2024-03-06 08:00:00");
    full.replyBytes = 354 * 1024 + 100;
    full.transferMs = 1234;
    ReplyFacts one = full;
    one.messages = 1;
    one.withPosition = 0;
    one.lastTime = one.firstTime;
    one.replyBytes = 900;
    one.transferMs.reset(); // a reply opened from a file
    ReplyFacts opened = full;
    opened.transferMs.reset();
    opened.opened = true;
    opened.device = QStringLiteral("0004A30B001C2D3E");
    opened.replyBytes = 4096;
    ReplyFacts openedUnknown;
    openedUnknown.opened = true;
    ReplyFacts travelled = full;
    travelled.trips = 12;
    travelled.tripDistanceM = 42300;
    // A middle dot with a space on each side separates every part of the summary text.
    const QString dot = QStringLiteral(" \u00B7 ");
    ReplyFacts fetched = full; // a Fetch all: its count may equal MaxPoints, it holds all the same
    fetched.messages = 100;
    fetched.pages = 4;
    ReplyFacts partial = fetched;
    partial.pages = 2;
    partial.partial = true;
    // The cases hold the facts by reference, which works because the named ReplyFacts above
    // outlive the array.
    const struct {
        const ReplyFacts& facts;
        qint64 maxPoints;
        QString text;
    } cases[] = {
        {full, 100,
         "1,234 messages" + dot + "1,100 with a position" + dot + "2024-03-05 13:05:09 \u2013 2024-03-06 08:00:00" +
             dot + "354 KB in 1.2 s"},
        {full, 1234,
         "1,234 messages" + dot + "1,100 with a position" + dot + "2024-03-05 13:05:09 \u2013 2024-03-06 08:00:00" +
             dot + "354 KB in 1.2 s" + dot + "MaxPoints reached: the service may hold more"},
        {one, 1,
         "1 message" + dot + "0 with a position" + dot + "2024-03-05 13:05:09" + dot + "900 B" + dot +
             "MaxPoints reached: the service may hold more"},
        {ReplyFacts{}, 0, "0 messages" + dot + "0 with a position" + dot + "0 B"},
        {fetched, 100,
         "100 messages" + dot + "1,100 with a position" + dot + "2024-03-05 13:05:09 \u2013 2024-03-06 08:00:00" + dot +
             "354 KB in 1.2 s" + dot + "Fetch all: 4 pages"},
        {partial, 100,
         "100 messages" + dot + "1,100 with a position" + dot + "2024-03-05 13:05:09 \u2013 2024-03-06 08:00:00" + dot +
             "354 KB in 1.2 s" + dot + "Partial: Fetch all stopped after 2 pages"},
        // An opened reply names its device and time range first: the inputs may show another device.
        {opened, 0,
         "Device 0004A30B001C2D3E" + dot + "2024-03-05 13:05:09 \u2013 2024-03-06 08:00:00" + dot + "1,234 messages" +
             dot + "1,100 with a position" + dot + "4 KB"},
        {openedUnknown, 0, "Device unknown" + dot + "0 messages" + dot + "0 with a position" + dot + "0 B"},
        // The trips' distance follows the positions.
        {travelled, 0,
         "1,234 messages" + dot + "1,100 with a position" + dot + "42.3 km in 12 trips" + dot +
             "2024-03-05 13:05:09 \u2013 2024-03-06 08:00:00" + dot + "354 KB in 1.2 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(replySummaryText(c.facts, c.maxPoints, english), c.text);
    }
}

// Below 1024 bytes sizes are whole bytes with grouping. Below 1024 * 1024 they are whole KB, and
// 1048575 bytes rounds up to "1,024 KB". From there on they are MB with one decimal. Durations
// below 1000 ms stay in ms, and from 1000 ms they become seconds with one decimal, so 61440 gives
// "61.4 s".
TEST(ReplySummary, SizesAndDurations) {
    const std::pair<qint64, const char*> sizes[] = {{0, "0 B"},
                                                    {1023, "1,023 B"},
                                                    {1024, "1 KB"},
                                                    {1024 * 1024 - 1, "1,024 KB"},
                                                    {1024 * 1024, "1.0 MB"},
                                                    {qint64(366.4 * 1024 * 1024), "366.4 MB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(byteSizeText(bytes, english), QString::fromUtf8(text)) << bytes;
    const std::pair<qint64, const char*> durations[] = {
        {0, "0 ms"}, {999, "999 ms"}, {1000, "1.0 s"}, {61440, "61.4 s"}};
    for (const auto& [ms, text] : durations)
        EXPECT_EQ(durationText(ms, english), QString::fromUtf8(text)) << ms;
}

} // namespace
