/*
 * Checks column-width measurement and the table view built on it. A CharWidthTable estimate, in
 * 64ths of a pixel, must round to the font's own advance. The scan-and-finish path and
 * measureColumnWidths must both match BruteForceWidths, the cell-by-cell rule every width check
 * here compares with. The view is checked after SetTable and clearAll for its header, cells, row
 * height, widths and selected text.
 */
#include "ColumnWidths.h"
#include "LogTable.h"
#include "LogTableView.h"
#include "ReplyTable.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds into a shared table so it can go straight to LogTableView::SetTable; names in columns
// come in as extra columns even when no record has them.
std::shared_ptr<LogTable> Table(const QString& json, ColumnList columns = ColumnList()) {
    auto table = std::make_shared<LogTable>();
    buildLogTable(json, columns, *table);
    return table;
}

// The rule, cell by cell: the widest text of a column (header included) in the font, plus 16, at least 10.
std::vector<int> BruteForceWidths(const LogTable& t, const QFont& font) {
    // Rows start at 0, so the table's header row counts too: 300 records give rowCount 301.
    const QFontMetrics metrics(font);
    std::vector<int> widths;
    for (int c = 0; c < t.colCount(); ++c) {
        int widest = 0;
        for (int r = 0; r < t.rowCount(); ++r)
            widest = std::max(widest, metrics.horizontalAdvance(t.Cell(c, r)));
        // For example, a widest text of 40 px gives a width of 56.
        widths.push_back(std::max(widest + 16, 10));
    }
    return widths;
}

// A second font whose glyph advances differ from the default, so the width tables are tried in
// more than one font.
QFont BoldFont() {
    QFont f;
    f.setBold(true);
    return f;
}

} // namespace

// The texts mix pairs such as "AV" and "ffi", runs of blanks and punctuation, and each must round
// to exactly the font's horizontalAdvance.
TEST(ColumnWidths, AsciiWidthsAreTheFontsOwn) {
    const QStringList texts = {"2026-12-15 08:00:12",
                               "AVAWAY To. Wa Yo LT",
                               "office affluent flight",
                               "-58",
                               "52.090712",
                               "{}[]|\\\"'`~^",
                               "Tracker 2F5A",
                               "_DevEUI",
                               "  two  blanks ",
                               "ffi fl ff fi",
                               "www.example.com/json/GetDeviceLog?x=1"};
    for (const QFont& font : {QFont(), BoldFont(), QFont(QStringLiteral("Monospace"), 13)}) {
        const CharWidthTable table(font);
        const QFontMetrics metrics(font);
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString());
            const std::int64_t estimate = table.estimate64(text.toStdString());
            // Adding 32 before dividing by 64 rounds to the nearest pixel: 1055 gives 16 and 1056
            // gives 17.
            EXPECT_EQ(int((estimate + 32) / 64), metrics.horizontalAdvance(text));
        }
    }
    // A tab makes the estimate give up with -1; the empty text is 0 wide.
    EXPECT_EQ(CharWidthTable(QFont()).estimate64("tab\there"), -1);
    EXPECT_EQ(CharWidthTable(QFont()).estimate64(""), 0);
}

TEST(ColumnWidths, EveryColumnIsAsWideAsItsWidestText) {
    // Random texts, a column of equal-width times (more than the candidates kept), a header wider
    // than its cells, texts with control characters, and an empty column from an earlier reply.
    QRandomGenerator random(7);
    const QString alphabet =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-_/:AVWTfi");
    QString json = QStringLiteral("{\"DevName\":\"Tracker\",\"Logs\":[");
    for (int i = 0; i < 300; ++i) {
        QString word;
        const int n = int(random.bounded(1, 30));
        for (int k = 0; k < n; ++k)
            word += alphabet[int(random.bounded(alphabet.size()))];
        json += QStringLiteral("{\"Text\":\"%1\",\"Time\":\"2026-12-%2 %3:%4:%5\",\"AVeryLongFieldNameIndeed\":%6%7}")
                    .arg(word)
                    .arg(10 + i % 20)
                    .arg(i % 24, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg((i * 7) % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 10)
                    .arg(i == 5 ? QStringLiteral(",\"Odd\":\"a\\tb\\nc\\u0001d\"") : QString());
        if (i < 299)
            json += QLatin1Char(',');
    }
    json += QStringLiteral("]}");
    // "Zz|" brings a column that no record fills, so only its header text sets its width.
    const auto table = Table(json, ColumnList::fromHdrText(QStringLiteral("Zz|")));
    ASSERT_EQ(table->rowCount(), 301);
    for (const QFont& font : {QFont(), BoldFont()}) {
        const CharWidthTable widths(font);
        // Both the two-step path (8 is passed to the scan) and the one-call path must give the
        // brute-force widths, in each font.
        EXPECT_EQ(finishColumnWidths(scanColumnWidths(*table, widths, 8), QFontMetrics(font)),
                  BruteForceWidths(*table, font));
        EXPECT_EQ(measureColumnWidths(*table, widths, font), BruteForceWidths(*table, font));
    }
}

TEST(LogTableView, ShowsTheHeaderRowAsItsHeaderAndTheRecordsAsItsRows) {
    LogTableView view;
    // Before any table the view holds two empty columns and one row.
    EXPECT_EQ(view.model()->columnCount(), 2);
    EXPECT_EQ(view.model()->rowCount(), 1);

    view.SetTable(Table(QStringLiteral("{\"DevName\":\"T1\",\"Logs\":[{\"Lat\":1.5,\"Lon\":4},{\"Lat\":2}]}")));
    QAbstractItemModel& m = *view.model();
    ASSERT_EQ(m.columnCount(), 4);
    ASSERT_EQ(m.rowCount(), 2);
    QStringList header;
    for (int c = 0; c < 4; ++c)
        header << m.headerData(c, Qt::Horizontal).toString();
    // Cnt and the device field DevName are added before the record fields; the second record has
    // no Lon, so its cell is empty.
    EXPECT_EQ(header, QStringList({"Cnt", "DevName", "Lat", "Lon"}));
    EXPECT_EQ(m.index(0, 2).data().toString(), QStringLiteral("1.5"));
    EXPECT_EQ(m.index(1, 1).data().toString(), QStringLiteral("T1"));
    EXPECT_EQ(m.index(1, 3).data().toString(), QString());
    // Rows have a fixed height of 16 px.
    EXPECT_EQ(view.rowHeight(0), 16);
    EXPECT_EQ(view.rowHeight(1), 16);
    EXPECT_TRUE(view.showGrid());
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(view.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    const std::vector<int> expected = BruteForceWidths(view.table(), view.font());
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(view.columnWidth(c), expected[size_t(c)]);

    // The selected cells as tab-separated text.
    view.selectionModel()->select(QItemSelection(m.index(0, 2), m.index(1, 3)), QItemSelectionModel::Select);
    // Each selected row ends with a tab and CRLF; the missing Lon of row 1 stays an empty field.
    EXPECT_EQ(view.selectedText(), QStringLiteral("1.5\t4\t\r\n2\t\t\r\n"));

    view.clearAll();
    EXPECT_EQ(view.model()->columnCount(), 2);
    EXPECT_EQ(view.model()->rowCount(), 1);
    // After clearAll the table is back to two empty columns over two rows, the header row among
    // them.
    EXPECT_EQ(view.table().GetTSFText(), QStringLiteral("\t\t\r\n\t\t\r\n"));
}
