// The table read straight from a reply against the table of its flattened list (the list made in full,
// then formatjson): the same cells, columns, flags and errors for every text.

#include "JsonDocument.h"
#include "LogTable.h"
#include "ReplyTable.h"
#include "TableReader.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    bool isJson = false;
    QString error;
    bool hasLogs = false;
    QByteArray tsf;
    QString hdr;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "isJson=" << o.isJson << " hasLogs=" << o.hasLogs << " error=\"" << o.error.toStdString() << "\" hdr=\""
        << o.hdr.toStdString() << "\"\n"
        << o.tsf.toStdString();
}

bool operator==(const Outcome& a, const Outcome& b) {
    return a.isJson == b.isJson && a.error == b.error && a.hasLogs == b.hasLogs && a.tsf == b.tsf && a.hdr == b.hdr;
}

const QString kStoredHdr = QStringLiteral("Old|rssi|");

// The list in full, then the table.
Outcome ByList(const QByteArray& reply) {
    Outcome o;
    FlatJsonList sl;
    jsonToStringlistUtf8(reply, sl, &o.error);
    sl.replace("\xEF\xBF\xBD", '_');
    o.isJson = !sl.isEmpty();
    if (o.isJson)
        o.error.clear();
    for (int i = 0; i < sl.count(); ++i)
        o.hasLogs = o.hasLogs || sl.view(i).substr(0, 6) == "Logs[]";
    ColumnList slHdr{QLocale::c()};
    slHdr.setHdrText(kStoredHdr);
    LogTable table;
    formatjson(sl, slHdr, table);
    o.tsf = table.getTSFUtf8();
    o.hdr = slHdr.toHdrText();
    return o;
}

Outcome Read(const QByteArray& reply) {
    Outcome o;
    ColumnList slHdr{QLocale::c()};
    slHdr.setHdrText(kStoredHdr);
    LogTable table;
    o.isJson = readLogTable(reply, slHdr, table, &o.error, &o.hasLogs);
    o.tsf = table.getTSFUtf8();
    o.hdr = slHdr.toHdrText();
    return o;
}

// clang-format off
const char* const kReplies[] = {
    // A plain reply: device fields, records with nested objects and arrays, null, odd numbers.
    R"({"_DevEUI":"E1","DevName":"N","DevDesc":"D","DevOwnerName":"O","Logs":[)"
    R"({"MsgID":1,"Lat":52.1,"Lon":null,"Gps":{"Fix":true,"Sats":[1,[2,{}],[]]},"N":-0.0e+5},)"
    R"({"MsgID":2,"Lat":-1E-400,"Lon":1e400,"Gps":{},"Big":123456789012345678901234567890}]})",
    // Device fields in other cases, the serial under any spelling, the first of two winning.
    R"({"devsn":"S1","DEVSN":"S2","_DevEUI":"E","devname":"x","DevName":"y","DevName":"z","Logs":[{"a":1}]})",
    // Duplicate keys and names equal but for letter case, in one record and across records.
    R"({"Logs":[{"a":1,"A":2,"a":3},{"b":1},{"B":2,"b":{"c":1}},{"Cnt":"mine","cnt":7}]})",
    // Escapes: quotes, backslashes, line breaks, tabs, \u0000, half surrogates, escaped names.
    R"({"DevName":"q\"uo\\te","Logs":[{"s":"a\"b","t":"tab\there\r\nnext","z":"nul\u0000x",)"
    R"("h":"\ud800\udc00\ud83d","k\"ey":1,"\ud800":2,"\u00e9":"\u00e9","e\u0301":"\ufffd"}]})",
    // Names with dots, brackets, "=", quotes and blanks; empty names.
    R"({"Logs":[{"a.b":1,"a":{"b":2},"x=y":3,"o=p":{"q":4},"[1]":5,"'s'":6,"  t  ":7,"":8,"\"":9,)"
    R"("q=":[1,2],"'":{"'":1},"\t":{}}]})",
    // Logs empty, not an array, missing, twice, and elements that are no objects.
    R"({"Logs":[]})",
    R"({"Logs":{"a":1,"b":[1]}})",
    R"({"DevName":"only"})",
    R"({"Logs":[{"a":1}],"Logs":[{"a":2},{"a":3}]})",
    R"({"Logs":[5,"s",null,[1,2],{},{"x":[]}]})",
    // Members that look like the rows or a record: before and after Logs.
    R"({"Logs[0]":"early","Logsx":[{"a":1}],"Logs":[{"a":2},{"b":3}],"Logs[1]":"late"})",
    R"({"Logs[]":1,"Logs":[{"a":1},{"a":2}]})",
    R"({"Logs[]":"99","Logs":[{"a":1},{"a":2}],"Logs[5]":1,"more":[1,2,3,4,5,6,7,8,9]})",
    R"({"Logs[]":{"x":[1,2]},"Logs":[{"a":1}]})",
    R"({"Logs[]x":[{"a":1}],"Logs":[{"a":1}]})",
    R"({"LogsInfo":{"Pages":1},"Logs":[{"a":1}],"Logs2":[{"a":9},{"z":8}]})",
    R"({"Logs.a":[1],"Logs":[{"a":1}],"Logs{}":2})",
    R"({"DevName=x":{"a":1},"DevName":{"b":2},"Logs":[{"a":1}]})",
    // Roots other than an object.
    R"([{"Logs":[{"a":1}]},{"DevName":"x"}])", R"("Logs[]")", "42", "null", "[]", "{}",
    // White space the reader takes, and white space it refuses but stripping removes.
    " \n{ \"Logs\" : [ { \"a\" : 1 } ] }\r\n",
    "{\"Logs\":[{\"a\":1\x0b,\"b\":\"x\\\"y\"}]}\x0c",
    "{\"Logs\":[{\"a\":1 2,\"s\":\"\\u0000\\\"\",\"k\\\"\":tr ue}]}",
    "{\"Logs\":[{\"a\":- 1}]}",
    // Not JSON at all, or not one value.
    "", "<html>502</html>", R"({"Logs":[{"a":1}]} x)", R"({"Logs":[{"a":1})", R"({"a":"\x"})",
    "{\"Logs\":[{\"a\":1}]}\0{}", "{\"Logs\":[\0]}", R"({"Logs":[{"a":01}]})", "\xEF\xBB\xBF{}",
    // Raw bytes above 127 (the command line replaces them first; the reader checks them).
    "{\"Logs\":[{\"n\":\"K\xC3\xB6ln \xEF\xBF\xBD\"}]}", "{\"Logs\":[{\"n\":\"\xC3\"}]}",
};
// clang-format on

TEST(TableReader, GivesTheTableOfTheFlattenedList) {
    for (const char* reply : kReplies) {
        const QByteArray text(reply, qsizetype(std::strlen(reply)));
        EXPECT_EQ(Read(text), ByList(text)) << reply;
    }
    // Texts with NUL bytes inside.
    for (const QByteArray& text : {QByteArray("{\"Logs\":[{\"a\":1}]}\0{}", 21), QByteArray("{\"Logs\":[\0]}", 12)})
        EXPECT_EQ(Read(text), ByList(text)) << text.toHex().toStdString();
}

TEST(TableReader, NestingBeyondTheLimitIsNoJson) {
    const QByteArray deep = QByteArray(kMaxJsonDepth + 1, '[') + QByteArray(kMaxJsonDepth + 1, ']');
    const Outcome read = Read(deep);
    EXPECT_FALSE(read.isJson);
    EXPECT_EQ(read, ByList(deep));
    const QByteArray limit = "{\"Logs\":" + QByteArray(kMaxJsonDepth - 1, '[') + QByteArray(kMaxJsonDepth - 1, ']') + "}";
    EXPECT_EQ(Read(limit), ByList(limit));
}

// Random replies of tricky names and values, nested a few levels: both ways to the table agree on each.
QByteArray RandomValue(QRandomGenerator& rng, int depth);

QByteArray RandomName(QRandomGenerator& rng) {
    // clang-format off
    static const char* const names[] = {
        "Logs", "Logs", "Logs", "logs", "Logs[]", "Logs[0]", "Logs[1]", "Logsx", "DevName", "devsn", "DEVSN",
        "_DevEUI", "DevDesc", "DevOwnerName", "a", "A", "Cnt", "b.c", "x=y", "=", ".", "[", "]", "'q'",
        "\\\"", " s ", "", "\\u00e9", "\\ud800", "Gps{}.Cnt", "Logs[0].a",
    };
    // clang-format on
    return QByteArray("\"") + names[rng.bounded(int(std::size(names)))] + "\"";
}

QByteArray RandomValue(QRandomGenerator& rng, int depth) {
    // clang-format off
    static const char* const scalars[] = {
        "1", "-0.5e3", "1e400", "0", "3", "null", "true", "false", "\"\"", "\"s\"", "\"a\\\"b\"", "\"x=y\"",
        "\"'q'\"", "\" pad \"", "\"\\ud83d\"", "\"\\u0000\"", "\"5\"", "\"\\t\"", "2000000000",
    };
    // clang-format on
    const int kind = depth >= 4 ? 0 : int(rng.bounded(3));
    if (kind == 0)
        return scalars[rng.bounded(int(std::size(scalars)))];
    const int n = int(rng.bounded(5));
    QByteArray out(kind == 1 ? "{" : "[");
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            out += ',';
        if (kind == 1)
            out += RandomName(rng) + ':';
        out += RandomValue(rng, depth + 1);
    }
    return out + (kind == 1 ? "}" : "]");
}

TEST(TableReader, RandomRepliesGiveTheTableOfTheFlattenedList) {
    QRandomGenerator rng(17);
    for (int i = 0; i < 3000; ++i) {
        QByteArray text = "{";
        const int members = 1 + int(rng.bounded(6));
        for (int m = 0; m < members; ++m) {
            if (m > 0)
                text += ',';
            text += RandomName(rng) + ':' + RandomValue(rng, rng.bounded(2) ? 1 : 0);
        }
        text += '}';
        if (rng.bounded(8) == 0)
            text.insert(qsizetype(rng.bounded(int(text.size()))), rng.bounded(2) ? "\x0b" : " ");
        ASSERT_EQ(Read(text), ByList(text)) << text.toStdString();
    }
}

} // namespace

// The reader's assertions are kept in the optimised build the tests and the fuzz targets use: Qt drops
// Q_ASSERT from every build but Debug unless QT_FORCE_ASSERTS is set.
TEST(Assertions, FailingAssertionStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int rows = 1;
    EXPECT_DEATH(Q_ASSERT(rows == 2), "ASSERT: \"rows == 2\"");
}
