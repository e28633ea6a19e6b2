/*
 * Tests the table view's helpers on tables built from JSON replies. It covers classifying a column
 * as numbers, date-times or text, and sorting rows by that kind in the three orders a header click
 * steps through. It also covers filtering by a search together with hidden values, distinct value
 * lists, copying rows as tab-separated text and the colour scale. Another test rebuilds the table
 * with the reply's own characters alongside the shown one. The Table helper builds the LogTable
 * and its ColumnList and finds columns by name, and data rows are indexed from 1. Sorts and
 * distinct lists share one English TextOrder.
 */
#include "ColourScale.h"
#include "LogTable.h"
#include "OwnCharacters.h"
#include "ReplyTable.h"
#include "TableOrder.h"

#include <gtest/gtest.h>

namespace {

// The table of a reply whose records are given as JSON objects.
struct Table {
    ColumnList slHdr{QLocale::c()};
    LogTable sg;
    explicit Table(const QString& logs) { buildLogTable(QStringLiteral(R"({"Logs":[%1]})").arg(logs), slHdr, sg); }
    int col(const QString& name) const { return slHdr.indexOf(name); }
};

// The function-local static is built on the first call and is then shared by every test that sorts
// or lists values.
const TextOrder& Order() {
    static const TextOrder order{QLocale(QLocale::English)};
    return order;
}

// Three clicks bring a column back to the received order.
TEST(TableOrder, HeaderClicksStepThroughTheOrders) {
    EXPECT_EQ(nextSortDir(ViewSortDir::Received), ViewSortDir::Ascending);
    EXPECT_EQ(nextSortDir(ViewSortDir::Ascending), ViewSortDir::Descending);
    EXPECT_EQ(nextSortDir(ViewSortDir::Descending), ViewSortDir::Received);
}

// An empty cell does not spoil a number or date-time column. One text cell such as "x", or a date
// without a time, makes the whole column text.
TEST(TableOrder, ColumnKinds) {
    const Table t(QStringLiteral(R"({"N":-97,"D":"2026-12-06 10:11:12","T":"b","M":"10","X":"2026-12-06"},
        {"N":7.5,"D":"2026-12-06 09:00:00","T":"10","M":"x"},
        {"N":"","D":"","T":"","M":"5"})"));
    EXPECT_EQ(classifyColumn(t.sg, t.col("N")), ColumnKind::Number);
    EXPECT_EQ(classifyColumn(t.sg, t.col("D")), ColumnKind::DateTime);
    EXPECT_EQ(classifyColumn(t.sg, t.col("T")), ColumnKind::Text);
    EXPECT_EQ(classifyColumn(t.sg, t.col("M")), ColumnKind::Text); // one text spoils the numbers
    EXPECT_EQ(classifyColumn(t.sg, t.col("X")), ColumnKind::Text); // a date without time
}

// The columns the view aligns to the right: every filled cell a number, a null being no value.
TEST(TableOrder, NumberColumnsSkipEmptyAndNullCells) {
    // S holds "1e3" and " 5", and the leading blank in " 5" is what makes the column text. E has
    // only an empty cell, so nothing is filled.
    const Table t(QStringLiteral(R"({"N":-97,"Z":null,"T":"b","M":"10","E":"","S":"1e3"},
        {"N":7.5,"Z":3,"T":"10","M":"x","S":" 5"},
        {"N":"","Z":null,"T":""})"));
    // The result has one flag per table column, indexed by column number, and it includes the
    // added Cnt column.
    const std::vector<bool> numbers = numberColumns(t.sg);
    ASSERT_EQ(numbers.size(), std::size_t(t.sg.colCount()));
    EXPECT_TRUE(numbers[std::size_t(t.col("N"))]);
    EXPECT_TRUE(numbers[std::size_t(t.col("Z"))]);   // nulls aside, a number
    EXPECT_TRUE(numbers[std::size_t(t.col("Cnt"))]); // the count the flattening adds
    EXPECT_FALSE(numbers[std::size_t(t.col("T"))]);
    EXPECT_FALSE(numbers[std::size_t(t.col("M"))]); // one text spoils the numbers
    EXPECT_FALSE(numbers[std::size_t(t.col("E"))]); // nothing filled
    EXPECT_FALSE(numbers[std::size_t(t.col("S"))]); // a blank before the digits is text
}

// The table with the reply's own characters lines up with the table of the replaced ones: the same
// columns at the same places and the same rows, the cells decoded.
TEST(OwnCharacters, TheSameTableWithTheReplysOwnTextDecoded) {
    // The reply carries non-ASCII characters in a key and in values, plus escaped quotes and an
    // escaped backslash. replaceNonAsciiUtf8 rewrites the copy in place. The shown table built
    // from that copy keeps the JSON escapes and has underscores where the non-ASCII characters
    // stood, as the Log_stica column shows.
    const QByteArray reply =
        "{\"DevName\":\"d\xC3\xA9mo\",\"Logs\":[{\"Log\xC3\xADstica\":\"\\\"B\\\" \xF0\x9F\x98\x80\","
        "\"Rssi\":-90},{\"Rssi\":-80,\"Note\":\"a\\\\\\\"b\"},{}]}";
    QByteArray replaced = reply;
    replaceNonAsciiUtf8(replaced);
    // The header starts with Old, so the table has a column this reply lacks, and the own table
    // must leave that column empty.
    ColumnList columns = ColumnList::fromHdrText(QStringLiteral("Old|"));
    LogTable shown;
    ASSERT_TRUE(buildLogTableUtf8(replaced, columns, shown));
    // ownCharacterTable takes the unreplaced bytes together with the shown table. It gives nothing
    // when the bytes are not JSON or describe a different table.
    const auto own = ownCharacterTable(reply, shown);
    ASSERT_TRUE(own);
    ASSERT_EQ(own->colCount(), shown.colCount());
    ASSERT_EQ(own->rowCount(), shown.rowCount());
    const auto col = [&](const char* name) { return columns.indexOf(QString::fromUtf8(name)); };
    EXPECT_EQ(shown.Cell(col("Log_stica"), 1), "\\\"B\\\" __");
    EXPECT_EQ(own->Cell(col("Log_stica"), 0), QStringLiteral(u"Log\u00EDstica"));
    EXPECT_EQ(own->Cell(col("Log_stica"), 1), QStringLiteral(u"\"B\" \U0001F600"));
    EXPECT_EQ(own->Cell(col("Note"), 2), "a\\\"b"); // a backslash of the text stays
    // Rows 1 to 3 cover all three records, including the empty object. DevName comes from the top
    // level and appears only where the shown table has it.
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(own->Cell(col("DevName"), row), shown.Cell(col("DevName"), row).isEmpty() ? "" : "d\u00E9mo");
        EXPECT_EQ(own->Cell(col("Rssi"), row), shown.Cell(col("Rssi"), row));
        EXPECT_EQ(own->Cell(col("Old"), row), ""); // a column of an earlier reply
    }
    // Another reply, or none, gives nothing.
    EXPECT_FALSE(ownCharacterTable("{\"Logs\":[{}]}", shown));
    EXPECT_FALSE(ownCharacterTable("not JSON", shown));
}

// N ascending gives -10, -5, 9, 9, 10, with row 5 (no N) last. Rows 1 and 6 tie at 9 and stay in
// received order in both directions, and empty cells stay last when descending too. T compares
// case-insensitively: _x comes first, then Alpha, alpha, beta and Beta, each tie in received
// order.
TEST(TableOrder, SortsByKindWithEmptyCellsLastAndTiesInReceivedOrder) {
    // Rows 1..6; a text sort would put "-5" before "-10" and "10" before "9".
    const Table t(QStringLiteral(R"({"N":9,"D":"2026-12-06 10:00:00","T":"beta"},
        {"N":-5,"D":"2025-01-31 23:59:59","T":"Alpha"},
        {"N":10,"T":"alpha"},
        {"N":-10,"D":"2026-12-06 09:59:59","T":"_x"},
        {"D":"2026-12-06 10:00:00","T":"Beta"},
        {"N":9,"T":""})"));
    struct Case {
        const char* column;
        ViewSortDir dir;
        std::vector<int> rows;
    };
    // clang-format off
    const Case cases[] = {
        {"N", ViewSortDir::Received,   {1, 2, 3, 4, 5, 6}},
        {"N", ViewSortDir::Ascending,  {4, 2, 1, 6, 3, 5}},
        {"N", ViewSortDir::Descending, {3, 1, 6, 2, 4, 5}},
        {"D", ViewSortDir::Ascending,  {2, 4, 1, 5, 3, 6}},
        {"D", ViewSortDir::Descending, {1, 5, 4, 2, 3, 6}},
        {"T", ViewSortDir::Ascending,  {4, 2, 3, 1, 5, 6}},
        {"T", ViewSortDir::Descending, {1, 5, 2, 3, 4, 6}},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(sortedRows(t.sg, t.col(c.column), c.dir, Order()), c.rows) << c.column << int(c.dir);
}

// Rows are given as 4, 3, 2, 1, and the result keeps that order. The search ignores case,
// including for ü. The search and the hidden values must both pass: with -97 hidden, "o" finds
// nothing, because only row 1 has an "o" and its Rssi is hidden.
TEST(TableOrder, SearchAndValueFiltersCombine) {
    const Table t(QStringLiteral(R"({"Msg":"Hello World","Rssi":-97},{"Msg":"bye","Rssi":-105},
        {"Msg":"","Rssi":-97},{"Msg":"Grüße","Rssi":-80})"));
    const std::vector<int> all = {4, 3, 2, 1};
    struct Case {
        QString search;
        std::vector<int> shown; // columns, by name index below
        std::set<std::string, std::less<>> hiddenRssi;
        std::vector<int> rows;
    };
    const int msg = t.col("Msg"), rssi = t.col("Rssi");
    const Case cases[] = {
        {"", {}, {}, {4, 3, 2, 1}}, {"WORLD", {}, {}, {1}},    {"-97", {}, {}, {3, 1}},
        {"-97", {msg}, {}, {}}, // only the shown columns are searched
        {"GRÜ", {}, {}, {4}},       {"", {}, {"-97"}, {4, 2}}, {"o", {msg, rssi}, {"-97"}, {}},
        {"b", {}, {"-97"}, {2}},
    };
    for (const Case& c : cases) {
        // An empty list of shown columns searches every column. The map holds, for each column,
        // the values whose rows are hidden.
        RowFilter f{c.search, c.shown, {{rssi, c.hiddenRssi}}};
        EXPECT_EQ(visibleRows(t.sg, all, f), c.rows) << c.search.toStdString();
    }
}

// Duplicates appear once, the empty value sorts first and letters compare without case.
// distinctValuesUpTo gives nullopt when there are more distinct values than the limit: four values
// against a limit of 3.
TEST(TableOrder, DistinctValuesAndCount) {
    const Table t(QStringLiteral(R"({"T":"b"},{"T":"a"},{"T":"b"},{"T":""},{"T":"C"})"));
    EXPECT_EQ(distinctValues(t.sg, t.col("T"), Order()), QStringList({"", "a", "b", "C"}));
    EXPECT_EQ(distinctValuesUpTo(t.sg, t.col("T"), Order(), 4), QStringList({"", "a", "b", "C"}));
    EXPECT_EQ(distinctValuesUpTo(t.sg, t.col("T"), Order(), 3), std::nullopt);
    const Table n(QStringLiteral(R"({"N":-70},{"N":-110},{"N":""},{"N":-9.5},{"N":-110},{"N":"1e2"})"));
    EXPECT_EQ(distinctValues(n.sg, n.col("N"), Order()), QStringList({"", "-110", "-70", "-9.5", "1e2"}));
    EXPECT_EQ(visibleCountText(1234, 150000, QLocale(QLocale::English)), "1,234 of 150,000 messages");
}

// The first line holds the chosen column names. Every cell is followed by a tab and every line
// ends in CRLF, and a missing cell leaves an empty field. With no rows only the header line
// remains.
TEST(TableOrder, RowsTextKeepsTheGivenRowsAndColumnsInTheirOrder) {
    const Table t(QStringLiteral(R"({"A":"1","B":"x"},{"A":"2"},{"A":"3","B":"z"})"));
    const int a = t.col("A"), b = t.col("B");
    EXPECT_EQ(rowsText(t.sg, {3, 2}, {b, a}), "B\tA\t\r\nz\t3\t\r\n\t2\t\r\n");
    EXPECT_EQ(rowsText(t.sg, {}, {a}), "A\t\r\n");
    // All rows and columns in received order give the TSF text.
    std::vector<int> rows, columns;
    // Data rows run from 1 to rowCount - 1.
    for (int r = 1; r < t.sg.rowCount(); ++r)
        rows.push_back(r);
    for (int c = 0; c < t.sg.colCount(); ++c)
        columns.push_back(c);
    EXPECT_EQ(rowsText(t.sg, rows, columns), t.sg.GetTSFText());
}

// Values outside the range are clamped to the end colours. The midpoint -80 gets the middle
// colour, and a missing value gets the missing colour. A scale whose min equals its max gives the
// middle colour.
TEST(ColourScale, ViridisEndsMiddleAndMissing) {
    const ColourScale s(-120, -40);
    struct Case {
        std::optional<double> value;
        const char* colour;
    };
    const Case cases[] = {
        {-120, "#440154"}, {-40, "#fde725"}, {-80, "#26828e"}, {-200, "#440154"}, {0, "#fde725"}, {{}, "#a0a0a0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.colourOf(c.value).Name(), c.colour) << (c.value ? *c.value : 0);
    EXPECT_EQ(ColourScale(5, 5).colourOf(5).Name(), "#26828e");
}

// numericColumns lists the added Cnt column and keeps Snr despite its empty cell, but leaves out
// the text column Msg. defaultColourColumn picks Rssi only when it is offered. forColumn spans the
// column's smallest to largest number and gives nothing for a text column.
TEST(ColourScale, NumericColumnsRangeAndDefault) {
    const Table t(QStringLiteral(R"({"Rssi":-97,"Snr":7.5,"Msg":"x"},{"Rssi":-105,"Snr":""},{"Rssi":-80})"));
    const QStringList numeric = numericColumns(t.sg);
    EXPECT_EQ(numeric, QStringList({"Cnt", "Rssi", "Snr"}));
    EXPECT_EQ(defaultColourColumn(numeric), "Rssi");
    EXPECT_EQ(defaultColourColumn({"Snr"}), "");
    const auto range = ColourScale::forColumn(t.sg, t.col("Rssi"));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->min(), -105);
    EXPECT_EQ(range->max(), -80);
    EXPECT_FALSE(ColourScale::forColumn(t.sg, t.col("Msg")));
}

} // namespace
