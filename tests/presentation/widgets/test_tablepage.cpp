#include "IniFile.h"
#include "LogTable.h"
#include "LogTableView.h"
#include "ReplyTable.h"
#include "SettingsSaver.h"
#include "TablePage.h"
#include "ValueFilterPopup.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Five messages; the columns come out as Cnt, Msg, Rssi, StationDT (the table's alphabetical order).
std::shared_ptr<const LogTable> Messages() {
    auto table = std::make_shared<LogTable>();
    ColumnList columns;
    buildLogTable(QStringLiteral(R"({"Logs":[
        {"StationDT":"2026-12-01 10:00:00","Rssi":-90,"Msg":"boot"},
        {"StationDT":"2026-12-01 09:00:00","Rssi":-110,"Msg":"Uplink"},
        {"StationDT":"2026-12-01 11:00:00","Rssi":-70,"Msg":"uplink"},
        {"StationDT":"2026-12-01 08:00:00","Msg":"alarm"},
        {"StationDT":"2026-12-01 12:00:00","Rssi":-100,"Msg":"Uplink"}]})"),
                  columns, *table);
    return table;
}

int Col(const LogTableView& v, const char* name) {
    for (int c = 0; c < v.model()->columnCount(); ++c)
        if (v.model()->headerData(c, Qt::Horizontal).toString() == QLatin1String(name))
            return c;
    return -1;
}

// A column's cells as the view shows them, top to bottom.
QStringList Shown(const LogTableView& v, const char* name) {
    QStringList cells;
    for (int r = 0; r < v.model()->rowCount(); ++r)
        cells << v.model()->index(r, Col(v, name)).data().toString();
    return cells;
}

QStringList ShownColumnNames(const LogTableView& v) {
    QStringList names;
    for (int c : v.shownColumns())
        names << v.model()->headerData(c, Qt::Horizontal).toString();
    return names;
}

void ClickHeader(LogTableView& v, int column) {
    QHeaderView* h = v.horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
}

QAction* MenuItem(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
}

struct ShownPage {
    TablePage page;
    LogTableView& view = *page.view();
    ShownPage() {
        page.resize(900, 400);
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
};

} // namespace

TEST(TablePage, HeaderClicksSortAscendingDescendingAndBackWithTheArrow) {
    ShownPage p;
    p.view.SetTable(Messages());
    const QString tsf = p.view.table().GetTSFText();
    const int rssi = Col(p.view, "Rssi");
    QHeaderView* h = p.view.horizontalHeader();
    struct Step {
        QStringList rssi;
        int indicator;
        Qt::SortOrder order;
    };
    // Numbers by value (a text sort would put -100 before -70), the empty cell last either way.
    const Step steps[] = {
        {{"-110", "-100", "-90", "-70", ""}, rssi, Qt::AscendingOrder},
        {{"-70", "-90", "-100", "-110", ""}, rssi, Qt::DescendingOrder},
        {{"-90", "-110", "-70", "", "-100"}, -1, Qt::AscendingOrder},
    };
    for (const Step& s : steps) {
        ClickHeader(p.view, rssi);
        EXPECT_EQ(Shown(p.view, "Rssi"), s.rssi);
        EXPECT_EQ(h->sortIndicatorSection(), s.indicator);
        if (s.indicator >= 0) {
            EXPECT_EQ(h->sortIndicatorOrder(), s.order);
        }
        EXPECT_FALSE(p.view.selectionModel()->hasSelection()); // a header click selects nothing
    }
    // Date-times by time; another column starts ascending.
    ClickHeader(p.view, Col(p.view, "StationDT"));
    ClickHeader(p.view, Col(p.view, "StationDT"));
    EXPECT_EQ(Shown(p.view, "Msg"), QStringList({"Uplink", "uplink", "boot", "Uplink", "alarm"}));
    EXPECT_EQ(p.view.table().GetTSFText(), tsf); // exports read the table, not the view

    // The sort goes by name and stays for the next table; Clear shows no count.
    p.view.SetTable(Messages());
    EXPECT_EQ(Shown(p.view, "Msg").first(), "Uplink");
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(p.page.countLabel()->text(), "5 of 5 messages");
    p.view.clearAll();
    EXPECT_EQ(p.page.countLabel()->text(), "");
}

TEST(TablePage, SearchAndValueFiltersKeepTheMatchingRowsAndCountThem) {
    ShownPage p;
    p.view.SetTable(Messages());
    const QString tsf = p.view.table().GetTSFText();
    QTest::keyClick(&p.view, Qt::Key_F, Qt::ControlModifier); // Ctrl+F from the rows
    ASSERT_TRUE(p.page.searchEdit()->hasFocus());
    QTest::keyClicks(p.page.searchEdit(), "upl");
    EXPECT_EQ(Shown(p.view, "Msg"), QStringList({"Uplink", "uplink", "Uplink"}));
    EXPECT_EQ(p.page.countLabel()->text(), "3 of 5 messages");
    // Hidden columns are not searched.
    p.page.searchEdit()->setText("12:00");
    EXPECT_EQ(p.view.visibleRowCount(), 1);
    p.view.setColumnShown(Col(p.view, "StationDT"), false);
    EXPECT_EQ(p.view.visibleRowCount(), 0);
    EXPECT_EQ(p.page.countLabel()->text(), "0 of 5 messages");
    p.view.setColumnShown(Col(p.view, "StationDT"), true);
    QTest::keyClick(p.page.searchEdit(), Qt::Key_Escape);
    EXPECT_EQ(p.page.searchEdit()->text(), "");
    EXPECT_EQ(p.view.visibleRowCount(), 5);

    // The value list: distinct values, the empty one too; unticking hides their rows at once.
    ValueFilterPopup* popup = p.view.openValueFilter(Col(p.view, "Rssi"));
    ASSERT_NE(popup, nullptr);
    QListWidget* list = popup->list();
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    EXPECT_EQ(items, QStringList({"(empty)", "-110", "-100", "-90", "-70"}));
    // A click on a value's text toggles it.
    for (int i : {0, 1})
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
    EXPECT_EQ(Shown(p.view, "Rssi"), QStringList({"-90", "-70", "-100"}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(p.view.hiddenValues(Col(p.view, "Rssi")), QStringList({"", "-110"}));
    EXPECT_TRUE(p.view.model()->headerData(Col(p.view, "Rssi"), Qt::Horizontal, Qt::FontRole).value<QFont>().italic());
    // Sort and filter together, then the search on top.
    p.view.sortBy(Col(p.view, "Rssi"), ViewSortDir::Ascending);
    EXPECT_EQ(Shown(p.view, "Rssi"), QStringList({"-100", "-90", "-70"}));
    p.page.searchEdit()->setText("UPLINK");
    EXPECT_EQ(Shown(p.view, "Rssi"), QStringList({"-100", "-70"}));
    EXPECT_EQ(p.page.countLabel()->text(), "2 of 5 messages");
    popup->checkAll(true);
    EXPECT_EQ(p.view.visibleRowCount(), 3);
    popup->checkAll(false);
    EXPECT_EQ(p.view.visibleRowCount(), 0);
    EXPECT_EQ(p.view.table().GetTSFText(), tsf);
}

TEST(TablePage, TheColumnLayoutIsKeptInTheSettingsAndResetForgetsEarlierColumns) {
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("b.ini")));
    SettingsSaver settings(ini);
    // The column list of an earlier reply brings an empty "Old" column.
    auto table = std::make_shared<LogTable>();
    ColumnList hdr = ColumnList::fromHdrText(QStringLiteral("Old|"));
    buildLogTable(QStringLiteral(R"({"Logs":[{"StationDT":"2026-12-01 10:00:00","Rssi":-90,"Msg":"boot"}]})"), hdr,
                  *table);
    {
        ShownPage p;
        p.view.setSettings(&settings);
        p.view.SetTable(table);
        EXPECT_EQ(ShownColumnNames(p.view), QStringList({"StationDT", "Cnt", "Msg", "Old", "Rssi"}));
        // Drag: Rssi to the second place; hide Cnt from the header's menu.
        QHeaderView* h = p.view.horizontalHeader();
        h->moveSection(h->visualIndex(Col(p.view, "Rssi")), 1);
        QMenu* menu = p.view.headerMenu(Col(p.view, "Msg"));
        MenuItem(menu, "Cnt")->trigger();
        delete menu;
        EXPECT_EQ(ini.readString("Form7", "TableColumnOrder", ""), "StationDT|Rssi|Cnt|Msg|Old|");
        EXPECT_EQ(ini.readString("Form7", "TableColumnHidden", ""), "cnt|");
    }
    ShownPage p;
    p.view.setSettings(&settings);
    p.view.SetTable(table);
    EXPECT_EQ(ShownColumnNames(p.view), QStringList({"StationDT", "Rssi", "Msg", "Old"}));
    // The only column left shown cannot be hidden.
    for (const char* name : {"Rssi", "Msg", "Old"})
        p.view.setColumnShown(Col(p.view, name), false);
    QMenu* menu = p.view.headerMenu(-1);
    EXPECT_FALSE(MenuItem(menu, "StationDT")->isEnabled());
    EXPECT_TRUE(MenuItem(menu, "Old")->isEnabled());
    // Reset: default order, everything this table uses shown, "Old" gone from the column list.
    QSignalSpy reset(&p.view, &LogTableView::columnListReset);
    MenuItem(menu, "Reset columns")->trigger();
    delete menu;
    ASSERT_EQ(reset.count(), 1);
    EXPECT_EQ(reset.at(0).at(0).value<ColumnList>().names(), QStringList({"Cnt", "Msg", "Rssi", "StationDT"}));
    EXPECT_EQ(ShownColumnNames(p.view), QStringList({"StationDT", "Cnt", "Msg", "Rssi"}));
    EXPECT_EQ(ini.readString("Form7", "TableColumnOrder", "x"), "");
    EXPECT_EQ(ini.readString("Form7", "TableColumnHidden", "x"), "");
    EXPECT_EQ(p.view.table().colCount(), 5); // the table itself keeps its columns
}

TEST(TablePage, CopiesFollowTheViewAndTheTsfTextStaysWhole) {
    ShownPage p;
    p.view.SetTable(Messages());
    const QString tsf = p.view.table().GetTSFText();
    p.view.sortBy(Col(p.view, "Rssi"), ViewSortDir::Descending);
    p.view.setColumnShown(Col(p.view, "Cnt"), false);
    p.page.searchEdit()->setText("link");
    // View: StationDT, Msg, Rssi; rows -70 uplink, -100 Uplink, -110 Uplink.
    EXPECT_EQ(p.view.visibleRowsText(), "StationDT\tMsg\tRssi\t\r\n"
                                        "2026-12-01 11:00:00\tuplink\t-70\t\r\n"
                                        "2026-12-01 12:00:00\tUplink\t-100\t\r\n"
                                        "2026-12-01 09:00:00\tUplink\t-110\t\r\n");
    QApplication::clipboard()->clear();
    QMenu* menu = p.view.tableMenu();
    MenuItem(menu, "Copy visible rows")->trigger();
    delete menu;
    EXPECT_EQ(QApplication::clipboard()->text(), p.view.visibleRowsText());

    // Ctrl+C: the selected block in view order (StationDT was moved first).
    QAbstractItemModel& m = *p.view.model();
    p.view.selectionModel()->select(
        QItemSelection(m.index(1, Col(p.view, "Msg")), m.index(2, Col(p.view, "StationDT"))),
        QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(&p.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "2026-12-01 12:00:00\tUplink\t-100\t\r\n"
                                                 "2026-12-01 09:00:00\tUplink\t-110\t\r\n");
    EXPECT_EQ(p.view.table().GetTSFText(), tsf);
}

TEST(TablePage, SelectionGoesOutAsTableRowsAndComesInWithoutAnEcho) {
    ShownPage p;
    p.view.SetTable(Messages());
    p.view.sortBy(Col(p.view, "Rssi"), ViewSortDir::Ascending); // rows 2, 5, 1, 3, 4
    QSignalSpy changed(&p.view, &LogTableView::selectedRowsChanged);
    QAbstractItemModel& m = *p.view.model();
    // The user selects view rows 0 and 1 (a click, then shift+click).
    const auto cellCentre = [&](int row) { return p.view.visualRect(m.index(row, 1)).center(); };
    QTest::mouseClick(p.view.viewport(), Qt::LeftButton, {}, cellCentre(0));
    QTest::mouseClick(p.view.viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(1));
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).value<QList<int>>(), QList<int>({2, 5}));
    EXPECT_EQ(p.view.selectedRows(), QList<int>({2, 5}));

    // A filter that hides one of them tells the other side; a sort keeps the selection.
    changed.clear();
    p.view.setHiddenValues(Col(p.view, "Rssi"), {"-110"});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QList<int>>(), QList<int>({5}));
    p.view.sortBy(Col(p.view, "Rssi"), ViewSortDir::Descending);
    EXPECT_EQ(p.view.selectedRows(), QList<int>({5}));
    EXPECT_EQ(changed.count(), 1);

    // From the map: whole rows, the hidden one ignored, no echo, the first in view made current.
    p.view.selectRows({2, 4, 1});
    EXPECT_EQ(p.view.selectedRows(), QList<int>({1, 4}));
    EXPECT_EQ(p.view.tableModel()->tableRow(p.view.currentIndex().row()), 4);
    EXPECT_TRUE(p.view.selectionModel()->isRowSelected(p.view.tableModel()->modelRow(1), QModelIndex()));
    p.view.selectRows({});
    EXPECT_FALSE(p.view.selectionModel()->hasSelection());
    EXPECT_EQ(changed.count(), 1);

    // Rows selected from the map come into view; the columns stay where they were scrolled to.
    p.page.resize(160, 400);
    QCoreApplication::processEvents();
    QScrollBar* across = p.view.horizontalScrollBar();
    ASSERT_GT(across->maximum(), 0);
    p.view.selectionModel()->setCurrentIndex(m.index(0, m.columnCount() - 1), QItemSelectionModel::NoUpdate);
    across->setValue(0);
    p.view.selectRows({3});
    EXPECT_EQ(across->value(), 0);

    // A new table clears the selection.
    p.view.selectRows({3});
    p.view.SetTable(Messages());
    EXPECT_TRUE(p.view.selectedRows().isEmpty());
}

TEST(TablePage, ALargeTableSortsAndSearchesOnAWorkerThread) {
    // More rows than are sorted at once: the rows follow when the worker is done.
    LogTable::Parts parts;
    parts.header = {"Msg", "Rssi"};
    const int rows = LogTableView::kSyncRows + 5000;
    const auto add = [&](std::uint32_t col, const std::string& text) {
        parts.entries.push_back({col, std::uint32_t(parts.buffer.size()), std::uint32_t(text.size())});
        parts.buffer.append(text.data(), qsizetype(text.size()));
    };
    for (int r = 0; r < rows; ++r) {
        parts.rowStart.push_back(std::uint32_t(parts.entries.size()));
        parts.touched.push_back(true);
        add(0, "m" + std::to_string(r));
        add(1, std::to_string((r * 7919) % rows));
    }
    parts.rowStart.push_back(std::uint32_t(parts.entries.size()));
    auto table = std::make_shared<LogTable>();
    table->assign(std::move(parts));

    ShownPage p;
    p.view.SetTable(table);
    p.view.sortBy(1, ViewSortDir::Descending);
    EXPECT_TRUE(p.view.busy());
    EXPECT_TRUE(p.page.countLabel()->text().startsWith("Sorting"));
    QTRY_VERIFY_WITH_TIMEOUT(!p.view.busy(), 10000);
    EXPECT_EQ(p.view.model()->index(0, 1).data().toString(), QString::number(rows - 1));
    EXPECT_EQ(p.view.model()->index(rows - 1, 1).data().toString(), "0");
    // Typing waits for a pause, then one search runs.
    QTest::keyClicks(p.page.searchEdit(), "m1234");
    EXPECT_EQ(p.view.visibleRowCount(), rows);
    QTRY_COMPARE_WITH_TIMEOUT(p.view.visibleRowCount(), 11, 10000); // m1234 and m12340..m12349
    EXPECT_EQ(p.page.countLabel()->text(), QStringLiteral("11 of %1 messages").arg(QLocale().toString(rows)));
    // Which columns hold numbers is read there too.
    QTRY_COMPARE_WITH_TIMEOUT(p.view.model()->index(0, 1).data(Qt::TextAlignmentRole),
                              QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter), 10000);
    EXPECT_FALSE(p.view.model()->index(0, 0).data(Qt::TextAlignmentRole).isValid());
}

// Before any reply a note covers the grid, which keeps its two empty columns and rows underneath.
TEST(TablePage, BeforeAnyReplyANoteCoversTheEmptyGrid) {
    ShownPage p;
    QLabel* note = p.page.emptyNote();
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "Download or open a reply to see its messages.");
    EXPECT_EQ(note->geometry(), p.view.contentsRect());
    EXPECT_EQ(p.view.table().colCount(), 2);
    EXPECT_EQ(p.view.table().rowCount(), 2);
    p.view.SetTable(Messages());
    EXPECT_FALSE(note->isVisible());
    p.view.clearAll();
    EXPECT_TRUE(note->isVisible());
}

// A column of numbers (empty cells and nulls aside) is aligned to the right, every other to the left.
TEST(TablePage, NumbersAreAlignedToTheRight) {
    ShownPage p;
    p.view.SetTable(Messages());
    const auto alignment = [&](const char* name) {
        return p.view.model()->index(0, Col(p.view, name)).data(Qt::TextAlignmentRole);
    };
    EXPECT_EQ(alignment("Rssi"), QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(alignment("Cnt"), QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_FALSE(alignment("Msg").isValid());
    EXPECT_FALSE(alignment("StationDT").isValid());
}

// A sort with a row selected shows the top of the new order; the selection stays.
TEST(TablePage, ASortShowsTheTopOfTheNewOrderAndKeepsTheSelection) {
    QString logs;
    for (int i = 0; i < 200; ++i)
        logs += QStringLiteral("%1{\"Rssi\":%2,\"Msg\":\"m%3\"}").arg(i ? "," : "").arg(-i).arg(i);
    auto table = std::make_shared<LogTable>();
    ColumnList columns;
    buildLogTable(QStringLiteral("{\"Logs\":[%1]}").arg(logs), columns, *table);
    ShownPage p;
    p.view.SetTable(table);
    p.view.selectRows({150});
    QScrollBar* down = p.view.verticalScrollBar();
    ASSERT_GT(down->value(), 0);
    p.view.sortBy(Col(p.view, "Rssi"), ViewSortDir::Descending); // row 150 stays in the middle
    QApplication::processEvents();
    EXPECT_EQ(down->value(), 0);
    EXPECT_EQ(p.view.selectedRows(), QList<int>({150}));
    // A filter keeps the selected row in view, as before.
    p.page.searchEdit()->setText("m1");
    QApplication::processEvents();
    EXPECT_TRUE(p.view.viewport()->rect().intersects(
        p.view.visualRect(p.view.model()->index(p.view.tableModel()->modelRow(150), 0))));
}

// The reply's own characters: shown on request (and kept in the settings), from the reply itself on a
// worker thread; the table, its TSF text and its clipboard keep "_".
TEST(TablePage, TheReplysOwnCharactersAreShownOnRequestAndTheTsfKeepsItsUnderscores) {
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("b.ini")));
    SettingsSaver settings(ini);
    const QByteArray reply = R"({"DevName":"Brimfold d)"
                             "\xC3\xA9"
                             R"(mo tracker","Logs":[{"Log)"
                             "\xC3\xAD"
                             R"(stica":"\"B\"","Rssi":-90},{"Rssi":-80}]})";
    QByteArray replaced = reply;
    replaceNonAsciiUtf8(replaced);
    auto table = std::make_shared<LogTable>();
    ColumnList columns;
    buildLogTableUtf8(replaced, columns, *table);
    const QString tsf = table->GetTSFText();

    ShownPage p;
    p.view.setSettings(&settings);
    p.view.setReplySource([&] { return ReplyText::fromUtf8(reply); });
    p.view.SetTable(table);
    EXPECT_EQ(Shown(p.view, "DevName"), QStringList({"Brimfold d_mo tracker", "Brimfold d_mo tracker"}));
    const int logistica = Col(p.view, "Log_stica");
    EXPECT_EQ(Shown(p.view, "Log_stica"), QStringList({"\\\"B\\\"", ""}));
    QSignalSpy shownChanged(&p.view, &LogTableView::shownTableChanged);
    QMenu* menu = p.view.tableMenu();
    MenuItem(menu, "Show the reply's own characters")->trigger();
    delete menu;
    QTRY_VERIFY_WITH_TIMEOUT(!p.view.ownCharactersPending(), 10000);
    EXPECT_EQ(Shown(p.view, "DevName"), QStringList({"Brimfold d\u00E9mo tracker", "Brimfold d\u00E9mo tracker"}));
    EXPECT_EQ(p.view.model()->headerData(logistica, Qt::Horizontal).toString(), QStringLiteral(u"Log\u00EDstica"));
    EXPECT_EQ(p.view.model()->index(0, logistica).data().toString(), "\"B\"");
    EXPECT_EQ(Shown(p.view, "Rssi"), QStringList({"-90", "-80"}));
    ASSERT_EQ(shownChanged.count(), 1);
    EXPECT_EQ(shownChanged.at(0).at(0).value<std::shared_ptr<const LogTable>>()->Cell(Col(p.view, "DevName"), 1),
              "Brimfold d\u00E9mo tracker");
    EXPECT_TRUE(ini.readBool("Form7", "ShowOwnCharacters", false));
    // The search goes by what is shown.
    p.page.searchEdit()->setText(QStringLiteral(u"D\u00C9MO"));
    EXPECT_EQ(p.view.visibleRowCount(), 2);
    p.page.searchEdit()->setText("d_mo");
    EXPECT_EQ(p.view.visibleRowCount(), 0);
    p.page.searchEdit()->clear();
    // Copies are as shown; the table and its TSF text keep "_".
    p.view.selectRows({1});
    QTest::keyClick(&p.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text().contains("Brimfold d\u00E9mo tracker"));
    EXPECT_EQ(p.view.table().GetTSFText(), tsf);
    EXPECT_TRUE(tsf.contains("Brimfold d_mo tracker\t"));

    // The next page reads the choice; off again shows the table's own cells.
    ShownPage next;
    next.view.setSettings(&settings);
    next.view.setReplySource([&] { return ReplyText::fromUtf8(reply); });
    EXPECT_TRUE(next.view.showOwnCharacters());
    next.view.SetTable(table);
    QTRY_VERIFY_WITH_TIMEOUT(!next.view.ownCharactersPending(), 10000);
    EXPECT_EQ(Shown(next.view, "DevName").first(), "Brimfold d\u00E9mo tracker");
    next.view.setShowOwnCharacters(false);
    EXPECT_EQ(Shown(next.view, "DevName").first(), "Brimfold d_mo tracker");
    EXPECT_FALSE(ini.readBool("Form7", "ShowOwnCharacters", true));
}
