#include "JsonDocument.h"
#include "LogTable.h"
#include "ReplyTable.h"
#include "common/TableRows.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

struct Table {
    ColumnList slHdr{QLocale::c()};
    LogTable sg;

    explicit Table(const QString& reply, const QString& hdr = {}) {
        slHdr.setHdrText(hdr);
        buildLogTable(reply, slHdr, sg);
    }
    // From hand-made lines of a flattened list.
    explicit Table(const QStringList& lines) {
        FlatJsonList sl;
        for (const QString& line : lines)
            sl.append(line);
        formatjson(sl, slHdr, sg);
    }
    QString cell(const QString& column, int row) const { return sg.Cell(slHdr.indexOf(column), row); }
};

TEST(LogTable, OneRowPerRecordWithTheDeviceFieldsInEveryFilledRow) {
    const Table t(QStringLiteral(R"({"_DevEUI":"0004A30B","DevName":"Truck","DevOwnerName":"Teko","Other":"x",
        "Logs":[{"Rssi":-97,"Lat":52.1},{"Rssi":-90},{"Lat":"5","Gps":{"Fix":true}}]})"));
    EXPECT_EQ(t.slHdr.names(),
              QStringList({"_DevEUI", "Cnt", "DevName", "DevOwnerName", "Gps.Fix", "Gps{}.Cnt", "Lat", "Rssi"}));
    EXPECT_EQ(Rows(t.sg), (QList<QStringList>{
                              {"_DevEUI", "Cnt", "DevName", "DevOwnerName", "Gps.Fix", "Gps{}.Cnt", "Lat", "Rssi"},
                              {"0004A30B", "2", "Truck", "Teko", "", "", "52.1", "-97"},
                              {"0004A30B", "1", "Truck", "Teko", "", "", "", "-90"},
                              {"0004A30B", "2", "Truck", "Teko", "true", "1", "5", ""},
                          }));
    EXPECT_EQ(t.sg.GetTSFText().count(QStringLiteral("\r\n")), 4);
}

TEST(LogTable, SerialInAnyLetterCaseShowsAsDevEuiAndTheFirstInTheReplyWins) {
    const Table t(QStringLiteral(R"({"DevSN":"S1","devname":"low","Logs":[{"a":1},{"a":2}],"_DevEUI":"E2"})"));
    EXPECT_EQ(t.slHdr.names(), QStringList({"_DevEUI", "a", "Cnt"}));
    EXPECT_EQ(t.cell("_DevEUI", 1), QStringLiteral("S1"));
    EXPECT_EQ(t.cell("_DevEUI", 2), QStringLiteral("S1"));
    // A record's own field of a device field's name gives way to the device field.
    const Table own(QStringLiteral(R"({"DevName":"dev","Logs":[{"DevName":"mine","x":1}]})"));
    EXPECT_EQ(own.cell("DevName", 1), QStringLiteral("dev"));
}

TEST(LogTable, NamesAndValuesAsTheLinesGiveThem) {
    const Table t(QStringLiteral(R"({"LogsInfo":5,"Logs":[{"q":"a \"b\" c","one":"\"","eq":"x=y=z",
        "sq":"'s'","blank":"  pad  ","arr":[1,[2]],"e":""}]})"));
    EXPECT_TRUE(t.slHdr.indexOf(QStringLiteral("LogsInfo")) >= 0); // a name, but no cell
    EXPECT_EQ(t.cell("LogsInfo", 1), QString());
    EXPECT_EQ(t.cell("q", 1), QStringLiteral("a \\\"b\\\" c")); // only the outer quotes go
    EXPECT_EQ(t.cell("one", 1), QStringLiteral("\\\""));
    EXPECT_EQ(t.cell("eq", 1), QStringLiteral("x=y=z"));
    EXPECT_EQ(t.cell("sq", 1), QStringLiteral("'s'")); // one pair only
    EXPECT_EQ(t.cell("blank", 1), QStringLiteral("  pad  "));
    EXPECT_EQ(t.cell("arr[].Cnt", 1), QStringLiteral("2"));
    EXPECT_EQ(t.cell("arr[1][0]", 1), QStringLiteral("2"));
    EXPECT_EQ(t.cell("e", 1), QString());

    EXPECT_EQ(UnQuote(QStringLiteral("\"")), QStringLiteral("\""));
    EXPECT_EQ(UnQuote(QStringLiteral("''")), QString());
    EXPECT_EQ(UnQuote(QStringLiteral("\"a'")), QStringLiteral("\"a'"));
}

TEST(LogTable, RepliesWithoutRecordsShowTheHeaderAlone) {
    const Table noLogs(QStringLiteral(R"({"DevName":"T","Count":0})"));
    EXPECT_EQ(noLogs.sg.rowCount(), 1);
    EXPECT_EQ(noLogs.slHdr.names(), QStringList({"DevName"}));

    const Table notJson(QStringLiteral("<html>502</html>"), QStringLiteral("Lat|Lon|"));
    EXPECT_EQ(notJson.sg.GetTSFText(), QStringLiteral("Lat\tLon\t\r\n"));

    // Nothing at all: the grid keeps one empty cell.
    const Table empty(QString{});
    EXPECT_EQ(empty.sg.GetTSFText(), QStringLiteral("\t\r\n"));
}

TEST(LogTable, ColumnsOfEarlierRepliesStayEmpty) {
    const Table t(QStringLiteral(R"({"Logs":[{"lat":1}]})"), QStringLiteral("Lat|Old|"));
    EXPECT_EQ(t.slHdr.names(), QStringList({"Cnt", "Lat", "Old"})); // "lat" is held as "Lat"
    EXPECT_EQ(Rows(t.sg), (QList<QStringList>{{"Cnt", "Lat", "Old"}, {"1", "1", ""}}));
}

TEST(LogTable, HandMadeLines) {
    // The TSF of a 2 by 2 grid.
    EXPECT_EQ(Table(QStringList{"Logs[].Cnt=1", "Logs[0].a=c", "Logs[0].b=d"}).sg.GetTSFText(),
              QStringLiteral("a\tb\t\r\nc\td\t\r\n"));
    // Records out of order, a cell written twice (the later one stays), an index read like an integer
    // ("0x1" is 1), an index that is no number, and one beyond the rows.
    const Table t(QStringList{"Logs[2].a=late", "Logs[0].a=first", "Logs[0].a=second", "Logs[0x1].a=hex",
                              "Logs[x].a=skipped", "Logs[9].a=beyond", "Logs[].Cnt=3", "{}.Cnt=1"});
    EXPECT_EQ(Rows(t.sg), (QList<QStringList>{{"a"}, {"second"}, {"hex"}, {"late"}}));
    // Cells met before the count line still count, in their order.
    const Table early(QStringList{"Logsx.a[0]=early", "Logsx.b[0]=kept", "Logs[].Cnt=1", "Logsx.a[0]=late"});
    EXPECT_EQ(Rows(early.sg), (QList<QStringList>{{"a[0]", "b[0]"}, {"late", "kept"}}));
    // A device field keeps its spelling also when a record spelled its name otherwise first.
    const Table spelled(QStringLiteral(R"({"Logs":[{"DEVNAME":"rec","x":1}],"DevName":"dev"})"));
    EXPECT_EQ(spelled.slHdr.names(), QStringList({"Cnt", "DevName", "x"}));
    EXPECT_EQ(spelled.cell("DevName", 1), QStringLiteral("dev"));
    // The first count line in the list gives the number of rows.
    EXPECT_EQ(Table(QStringList{"Logs[].Cnt=1", "Logs[]x=4", "Logs[0].a=1"}).sg.rowCount(), 2);
    // A member that merely looks like the count cannot ask for more rows than the list has lines.
    const Table huge(QStringLiteral(R"({"Logs[]":"2000000000","Logs":[{"a":1}]})"));
    EXPECT_EQ(huge.sg.rowCount(), 6); // at most one row per line of the list
    EXPECT_EQ(Table(QStringList{"Logs[].Cnt=-3"}).sg.rowCount(), 1);
}

// The table holds its cells in 8 bytes each: texts of 65,535 bytes and more, and tables of more columns
// than 16 bits count, keep every cell as the reply gave it.
TEST(LogTable, LongTextsAndVeryWideTablesKeepEveryCell) {
    const QString longText(70'000, u'x'), edge(65'535, u'y'), below(65'534, u'z');
    const Table t(QStringLiteral(R"({"Logs":[{"a":"%1","b":"%2","c":"%3","d":1},{"a":"s","c":"%1"}]})")
                      .arg(longText, edge, below));
    EXPECT_EQ(t.cell("a", 1), longText);
    EXPECT_EQ(t.cell("b", 1), edge);
    EXPECT_EQ(t.cell("c", 1), below);
    EXPECT_EQ(t.cell("d", 1), QStringLiteral("1"));
    EXPECT_EQ(t.cell("a", 2), QStringLiteral("s"));
    EXPECT_EQ(t.cell("c", 2), longText);
    EXPECT_TRUE(t.sg.GetTSFText().contains(longText + u'\t' + edge + u'\t' + below + u'\t'));

    QString wide = QStringLiteral(R"({"Logs":[{)");
    for (int i = 0; i < 65'600; ++i)
        wide += QStringLiteral(R"("f%1":%2,)").arg(i, 5, 10, QLatin1Char('0')).arg(i);
    wide.back() = u'}';
    wide += QStringLiteral("]}");
    const Table w(wide);
    ASSERT_EQ(w.sg.colCount(), 65'601); // with Cnt
    for (int i : {0, 1, 65'534, 65'535, 65'599})
        EXPECT_EQ(w.cell(QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0')), 1), QString::number(i)) << i;
}

TEST(ColumnList, SortedIgnoringCaseWithLeadingUnderscoreFirst) {
    ColumnList list{QLocale::c()};
    for (const char* name : {"Lat", "lon", "9x", "_DevEUI", "Cnt", "Gps{}.Cnt", "Gps.Lat", "Alt"})
        EXPECT_TRUE(list.add(QString::fromUtf8(name)));
    EXPECT_EQ(list.names(), QStringList({"_DevEUI", "9x", "Alt", "Cnt", "Gps.Lat", "Gps{}.Cnt", "Lat", "lon"}));
    EXPECT_FALSE(list.add(QStringLiteral("LAT")));
    EXPECT_EQ(list.indexOf(QStringLiteral("LON")), 7);
    EXPECT_EQ(list.indexOf(QStringLiteral("missing")), -1);
    list.addAll({"zeta", "ALT", "beta", "Beta"});
    EXPECT_EQ(list.names(),
              QStringList({"_DevEUI", "9x", "Alt", "beta", "Cnt", "Gps.Lat", "Gps{}.Cnt", "Lat", "lon", "zeta"}));
}

TEST(ColumnList, HdrTextHasEveryNameFollowedByBar) {
    ColumnList list = ColumnList::fromHdrText(QStringLiteral("DevName|Lat|Lon|"));
    EXPECT_EQ(list.names(), QStringList({"DevName", "Lat", "Lon"}));
    EXPECT_EQ(list.toHdrText(), QStringLiteral("DevName|Lat|Lon|"));
    EXPECT_EQ(ColumnList::fromHdrText(QStringLiteral("Lon|lat|LON|Lat")).toHdrText(), QStringLiteral("lat|Lon|"));
    EXPECT_EQ(ColumnList::fromHdrText(QString()).toHdrText(), QString());
    list.add(QStringLiteral("a\nb")); // a line break in a name would end it when read back
    EXPECT_EQ(ColumnList::fromHdrText(list.toHdrText()).names(), QStringList({"a", "b", "DevName", "Lat", "Lon"}));
}

TEST(ReplaceNonAscii, CharactersAbove127BecomeUnderscores) {
    EXPECT_EQ(replaceNonAscii(QStringLiteral("Gr\u00FC\u00DFe \U0001F600!")), QStringLiteral("Gr__e __!"));
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"plain ascii", "plain ascii"},
        {"\xC3\xA9t\xC3\xA9", "_t_"},
        {"\xF0\x9F\x98\x80", "__"}, // beyond the BMP: two UTF-16 code units
        {"\xE2\x82", "__"},         // truncated: each byte
        {"\xC0\x80|\xED\xA0\x80|\xFF", "__|___|_"},
        {"long ascii run before \xC3\xA9 and after it", "long ascii run before _ and after it"},
        {"\xEF\xBB\xBFx", "x"}, // a leading byte-order mark is dropped, as Qt drops it
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "_x"}, // only the first
        {"a\xEF\xBB\xBFx", "a_x"},           // only at the start
        {"\xEF\xBBx", "__x"},                // cut short: each byte
    };
    for (const auto& [in, out] : cases) {
        QByteArray bytes = in;
        replaceNonAsciiUtf8(bytes);
        EXPECT_EQ(bytes, out) << in.toStdString();
        EXPECT_EQ(bytes, replaceNonAscii(QString::fromUtf8(in)).toLatin1()) << in.toStdString();
    }
    // Any bytes, some after a byte-order mark: the same as decoding with Qt and replacing.
    QRandomGenerator random(7);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes(int(random.bounded(24)), '\0');
        for (char& b : bytes)
            b = char(random.bounded(4) == 0 ? random.bounded(128) : 0x80 + random.bounded(128));
        if (round % 4 == 0)
            bytes.prepend("\xEF\xBB\xBF");
        QByteArray replaced = bytes;
        replaceNonAsciiUtf8(replaced);
        ASSERT_EQ(replaced, replaceNonAscii(QString::fromUtf8(bytes)).toLatin1()) << bytes.toHex().toStdString();
    }
}

// A reply after a byte-order mark: the window's way (decoding with Qt) and the command line's way
// (UTF-8 replacement) give the same table.
TEST(ReplyTable, ByteOrderMarkGivesTheSameTableOnBothRoads) {
    const QByteArray reply = "\xEF\xBB\xBF{\"DevName\":\"K\xC3\xB6ln\",\"Logs\":[{\"Lat\":1}]}";
    QByteArray bytes = reply;
    replaceNonAsciiUtf8(bytes);
    ColumnList cliColumns{QLocale::c()};
    LogTable cliTable;
    ASSERT_TRUE(buildLogTableUtf8(bytes, cliColumns, cliTable));

    ColumnList windowColumns{QLocale::c()};
    LogTable windowTable;
    ASSERT_TRUE(buildLogTable(replaceNonAscii(QString::fromUtf8(reply)), windowColumns, windowTable));
    EXPECT_EQ(Rows(cliTable), Rows(windowTable));
    EXPECT_EQ(Rows(cliTable), QList<QStringList>({{"Cnt", "DevName", "Lat"}, {"1", "K_ln", "1"}}));
}

// Half a surrogate pair shows as "_", as the reply's characters above 127 do, and the cells after it
// keep their texts (an escape of a whole character stays that character); a number beyond the range
// of a double keeps its text.
TEST(ReplyTable, OddValuesOfAValidReplyAreTabled) {
    const Table t(QStringLiteral(R"({"DevName":"\udc00x","Logs":[{"A":"\ud83d\ud83d","B":"after","N":1e309},)"
                                 R"({"A":"\ufffd\u00e9","B":"\ud83d\ude00","N":-1e-400}]})"));
    EXPECT_EQ(Rows(t.sg), (QList<QStringList>{{"A", "B", "Cnt", "DevName", "N"},
                                              {"__", "after", "3", "_x", "1e309"},
                                              {"_\u00e9", "\U0001F600", "3", "_x", "-1e-400"}}));
}

// A tricky reply and its TSF as committed files: both ways (window and command line) give it exactly.
TEST(Golden, TrickyReplyGivesTheCommittedTsf) {
    QFile replyFile(QStringLiteral(BRIMFOLD_TEST_DATA "/golden/reply-tricky.json"));
    QFile tsfFile(QStringLiteral(BRIMFOLD_TEST_DATA "/golden/reply-tricky.tsf"));
    ASSERT_TRUE(replyFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(tsfFile.open(QIODevice::ReadOnly));
    const QByteArray reply = replyFile.readAll();
    const QByteArray expected = tsfFile.readAll();

    QByteArray bytes = reply;
    replaceNonAsciiUtf8(bytes);
    ColumnList cliColumns{QLocale::c()};
    LogTable cliTable;
    ASSERT_TRUE(buildLogTableUtf8(bytes, cliColumns, cliTable));
    EXPECT_EQ(cliTable.getTSFUtf8(), expected);

    ColumnList windowColumns{QLocale::c()};
    LogTable windowTable;
    ASSERT_TRUE(buildLogTable(replaceNonAscii(QString::fromUtf8(reply)), windowColumns, windowTable));
    EXPECT_EQ(windowTable.GetTSFText(), QString::fromUtf8(expected));
}

} // namespace
