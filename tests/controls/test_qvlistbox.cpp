/*
 * Tests of TQVListBox, a list that holds no cells and asks its OnDrawField callback for each
 * cell's text. ListBoxTest builds each list in a new "Form1" window with the columns Name, Number
 * and Status over a copy of kData, all lists sharing one INI file. A second list therefore starts
 * from what the first stored: widths under "LBx_lbTest", column checks under "LBxCh_lbTest" and
 * filters under "LBx_lbTest.filter.<COLUMN>". The tests cover header sorting, the value filter
 * pop-up, widths and column choice, the search edit, painting only rows in view, colours,
 * selection, mouse events and drawing errors.
 */
#include "IniFile.h"
#include "QVListBox.h"
#include "QVListBoxParts.h"

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Two rows share the name "a|b", and names carry "|" and "," so that filter keys must escape them.
// Sorted by name up, the data order is 1, 0, 3, 2.
const std::vector<std::vector<QString>> kData = {
    {"a|b", "3", "ok"},    // 0
    {"1,5", "1", "ok"},    // 1
    {"plain", "2", "bad"}, // 2
    {"a|b", "4", "bad"},   // 3
};

// A window named "Form1" holding one list box "lbTest" over kData, on its own INI file.
class ListBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ini = std::make_unique<IniFile>(dir.filePath("test.ini"));
    }

    // Every call makes its own window, so a later list reads the settings an earlier one wrote.
    // The test data is hooked in through setOnDrawField, then loaded() runs and the row count is
    // set.
    TQVListBox* MakeList(int count = int(kData.size()), QListWidget* selector = nullptr) {
        windows.push_back(std::make_unique<QWidget>());
        QWidget* window = windows.back().get();
        window->setObjectName("Form1");
        window->resize(400, 300);
        auto* layout = new QVBoxLayout(window);
        auto* box = new TQVListBox(window);
        box->setObjectName("lbTest");
        layout->addWidget(box);
        box->setIniFile(ini.get());
        box->setSections({{"Name", 120}, {"Number", 80}, {"Status", 100}});
        box->setColumnSelector(selector);
        box->setOnDrawField(
            [this](TQVListBox*, int aInx, int aDataInx, int aColumn, const TDrawNextField& next, OwnerDrawState) {
                // Only non-negative row indexes are recorded as drawn rows, while fieldCalls
                // counts every call.
                if (aInx >= 0)
                    drawnRows.insert(aInx);
                ++fieldCalls;
                // The text comes from data at aDataInx, the data index and not the display row.
                // Column 1, Number, is right-aligned.
                next(data[aDataInx][aColumn], aColumn == 1 ? 'R' : 'L', clRowDefault, clRowDefault);
            });
        box->loaded();
        box->setCount(count);
        return box;
    }

    static void Show(TQVListBox* box) {
        box->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box->window()));
    }

    // GetLBInxArr gives the data indexes of the shown rows in display order.
    static std::vector<int> Rows(const TQVListBox* box) {
        std::vector<int> rows;
        box->GetLBInxArr(rows);
        return rows;
    }

    // Finds the value's row in the pop-up and clicks its centre times times. Each click moves the
    // check state on: one click unchecks, and a second makes it partially checked.
    static void ClickPopupValue(TQVListBox* box, const QString& value, int times) {
        FilterPopup* popup = box->filterPopup();
        const int row = popup->values().values().indexOf(value);
        ASSERT_GE(row, 0) << value.toStdString();
        const QPoint at = popup->visualRect(popup->values().index(row)).center();
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, at);
    }

    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;
    std::vector<std::unique_ptr<QWidget>> windows;
    std::vector<std::vector<QString>> data = kData;
    std::set<int> drawnRows;
    long fieldCalls = 0;
};
} // namespace

TEST_F(ListBoxTest, HeaderClicksSortAndTurnTheDirection) {
    TQVListBox* box = MakeList();
    Show(box);
    EXPECT_EQ(Rows(box), (std::vector<int>{1, 0, 3, 2})); // by name: "1,5", "a|b" x2, "plain"
    QWidget* header = box->headerWidget();
    // With Name 120 wide, x 160 lies in the Number column and x 60 in Name.
    const QPoint numberHeader(120 + 40, 10);
    const QPoint nameHeader(60, 10);

    QTest::mouseClick(header, Qt::LeftButton, {}, numberHeader); // another column keeps sdUp
    EXPECT_EQ(box->sortColumn(), 1);
    EXPECT_EQ(box->sortDir(), TSortDir::sdUp);
    // Numbers 3, 1, 2, 4 sorted up give data order 1, 2, 0, 3.
    EXPECT_EQ(Rows(box), (std::vector<int>{1, 2, 0, 3}));
    QTest::mouseClick(header, Qt::LeftButton, {}, numberHeader); // the same column turns round
    EXPECT_EQ(box->sortDir(), TSortDir::sdDown);
    EXPECT_EQ(Rows(box), (std::vector<int>{3, 0, 2, 1}));
    QTest::mouseClick(header, Qt::LeftButton, {}, nameHeader); // and the direction goes along
    EXPECT_EQ(box->sortColumn(), 0);
    EXPECT_EQ(box->sortDir(), TSortDir::sdDown);

    // sdNone leaves the rows in data order.
    box->Sort(2, TSortDir::sdNone);
    EXPECT_EQ(Rows(box), (std::vector<int>{0, 1, 2, 3}));
    box->Sort(7, TSortDir::sdDefault); // neither a column nor a direction: only re-sorts
    EXPECT_EQ(box->sortColumn(), 2);
    EXPECT_EQ(box->sortDir(), TSortDir::sdNone);
    // x 250 is past 120 + 80, in the Status column.
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(250, 10)); // from sdNone a click means sdUp
    EXPECT_EQ(box->sortDir(), TSortDir::sdUp);
}

TEST_F(ListBoxTest, ValueFilterPopupStoresFilterAndReadsItBack) {
    TQVListBox* box = MakeList();
    Show(box);
    QTest::mouseClick(box->headerWidget(), Qt::RightButton, {}, QPoint(30, 10));
    FilterPopup* popup = box->filterPopup();
    ASSERT_TRUE(popup->isVisible());
    // The pop-up lists column 0's distinct values once each: two rows hold "a|b" but it appears
    // once.
    EXPECT_EQ(popup->values().values(), (QStringList{"1,5", "a|b", "plain"}));

    ClickPopupValue(box, "a|b", 1); // checked -> unchecked: hidden
    ClickPopupValue(box, "1,5", 2); // checked -> unchecked -> grayed: shown always
    // "+" marks shown always and "-" hidden, with keys upper-cased and escaped. Hiding "a|b"
    // removes data 0 and 3; data 1 and 2 remain in name order.
    const QString expected = "|+1%2C5|-A%7CB|";
    EXPECT_EQ(box->filterString(0), expected);
    EXPECT_EQ(ini->readString("Form1", "LBx_lbTest.filter.NAME", ""), expected);
    EXPECT_EQ(Rows(box), (std::vector<int>{1, 2}));

    // A right click in the pop-up closes it.
    QTest::mouseClick(popup->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_FALSE(popup->isVisible());

    // A new list on the same settings starts with the same filter and marks.
    TQVListBox* again = MakeList();
    EXPECT_EQ(again->filterString(0), expected);
    EXPECT_EQ(Rows(again), (std::vector<int>{1, 2}));
    again->openFilterPopup(0);
    const auto& states = again->filterPopup()->values().states();
    // The states follow the pop-up order "1,5", "a|b", "plain": grayed, unchecked, checked.
    EXPECT_EQ(states, (std::vector<Qt::CheckState>{Qt::PartiallyChecked, Qt::Unchecked, Qt::Checked}));
}

// 300 hidden values make a filter text longer than 2047 characters. The second list reads it back
// from the INI file and must get all of it.
TEST_F(ListBoxTest, AFilterOfAnyLengthIsReadBackWhole) {
    std::vector<std::pair<QString, FilterMark>> marks;
    for (int i = 0; i < 300; ++i)
        marks.push_back({filterValueKey(QStringLiteral("value %1").arg(i)), FilterMark::Hidden});
    const QString filter = ValueFilter::build(marks);
    ASSERT_GT(filter.size(), 2047);
    MakeList()->setFilterString(0, filter);
    EXPECT_EQ(MakeList()->filterString(0), filter);
}

TEST_F(ListBoxTest, GrayedValueOverridesAnotherColumnsExclusion) {
    TQVListBox* box = MakeList();
    // Hiding BAD in Status leaves data 1 and 0, the "ok" rows, in name order.
    box->setFilterString(2, ValueFilter::build({{"BAD", FilterMark::Hidden}}));
    EXPECT_EQ(Rows(box), (std::vector<int>{1, 0}));
    box->openFilterPopup(0);
    ClickPopupValue(box, "plain", 2);
    // Only the grayed mark is stored for column 0. Row 2 comes back although its status is hidden
    // by column 2's filter.
    EXPECT_EQ(box->filterString(0), "|+PLAIN|");
    EXPECT_EQ(Rows(box), (std::vector<int>{1, 0, 2})); // "plain" is "bad" but shows
}

// With no rows there are no values to offer, so the right click opens no pop-up.
TEST_F(ListBoxTest, FilterPopupNeedsData) {
    TQVListBox* box = MakeList(0);
    Show(box);
    QTest::mouseClick(box->headerWidget(), Qt::RightButton, {}, QPoint(30, 10));
    EXPECT_FALSE(box->filterPopup()->isVisible());
}

TEST_F(ListBoxTest, StoredWidthsAreKeptWithinLimits) {
    // "3" is raised to 8 and "abc" becomes 100. The list then writes the corrected widths back.
    ini->writeString("Form1", "LBx_lbTest", "3,abc,");
    TQVListBox* box = MakeList();
    EXPECT_EQ(box->Sections()[0].width, 8);
    EXPECT_EQ(box->Sections()[1].width, 100);
    EXPECT_EQ(ini->readString("Form1", "LBx_lbTest", ""), "8,100,");
}

TEST_F(ListBoxTest, LastColumnTakesTheRestOfTheWidth) {
    TQVListBox* box = MakeList();
    Show(box);
    const auto sections = box->Sections();
    // The last column fills what the first two leave, so the widths add up to the content width.
    // Only the first two widths are stored.
    EXPECT_EQ(sections[0].width + sections[1].width + sections[2].width, box->contentsRect().width());
    EXPECT_EQ(ini->readString("Form1", "LBx_lbTest", ""), "120,80,");
}

TEST_F(ListBoxTest, DraggingAColumnBorderStoresTheWidthOnRelease) {
    TQVListBox* box = MakeList();
    Show(box);
    ASSERT_EQ(ini->readString("Form1", "LBx_lbTest", ""), "120,80,");
    QWidget* header = box->headerWidget();
    // The press at x 120 catches the border between Name and Number. The width follows each move,
    // but nothing is written until the release.
    QTest::mousePress(header, Qt::LeftButton, {}, QPoint(120, 10)); // the border after "Name"
    for (int x : {125, 135, 150}) {
        QTest::mouseMove(header, QPoint(x, 10));
        EXPECT_EQ(box->Sections()[0].width, x);
        EXPECT_EQ(ini->readString("Form1", "LBx_lbTest", ""), "120,80,") << "written while dragging, at " << x;
    }
    QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(ini->readString("Form1", "LBx_lbTest", ""), "150,80,");
    const auto sections = box->Sections();
    EXPECT_EQ(sections[0].width + sections[1].width + sections[2].width, box->contentsRect().width());
}

TEST_F(ListBoxTest, ColumnSelectorHidesColumnsAndIsKept) {
    // "1,0,1," hides Number from the start. The selector is filled with the section names and
    // these checks, and a hidden column has width 0.
    ini->writeString("Form1", "LBxCh_lbTest", "1,0,1,");
    QListWidget selector;
    TQVListBox* box = MakeList(int(kData.size()), &selector);
    ASSERT_EQ(selector.count(), 3);
    EXPECT_EQ(selector.item(0)->text(), "Name");
    EXPECT_EQ(selector.item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(box->Sections()[1].width, 0);

    // Checking it again brings back its width of 80 and writes the new checks. Unchecking Name
    // keeps 120 in the stored widths.
    selector.item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(box->Sections()[1].width, 80); // its remembered width comes back
    EXPECT_EQ(ini->readString("Form1", "LBxCh_lbTest", ""), "1,1,1,");
    selector.item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(box->Sections()[0].width, 0);
    EXPECT_EQ(ini->readString("Form1", "LBx_lbTest", ""), "120,80,"); // a hidden column keeps its width
}

TEST_F(ListBoxTest, SearchEditAppliesItsTextAtTheNextHeaderPaint) {
    QLineEdit edit("left over");
    TQVListBox* box = MakeList();
    box->setSearchEdit(&edit);
    Show(box);
    box->headerWidget()->repaint();
    // The first header paint clears the text left in the edit and shows the placeholder in
    // italics. Typed text turns the italics off.
    EXPECT_TRUE(edit.text().isEmpty()); // the first header paint clears it
    EXPECT_EQ(edit.placeholderText(), "<Search>");
    EXPECT_TRUE(edit.font().italic());

    QTest::keyClicks(&edit, "BAD");
    EXPECT_FALSE(edit.font().italic());
    // The search is applied only at the next header paint. "BAD" then matches the "bad" rows, data
    // 3 and 2, in name order.
    EXPECT_EQ(box->rowCount(), 4); // not yet
    box->headerWidget()->repaint();
    EXPECT_EQ(box->SearchString(), "BAD");
    EXPECT_EQ(Rows(box), (std::vector<int>{3, 2}));

    edit.clear();
    box->headerWidget()->repaint();
    EXPECT_TRUE(edit.font().italic());
    EXPECT_EQ(box->rowCount(), 4);
}

TEST_F(ListBoxTest, PaintingAsksOnlyForTheRowsInView) {
    data.clear();
    for (int i = 0; i < 100000; ++i)
        data.push_back({QString::number(i).rightJustified(6, '0'), QString::number(i % 7), "x"});
    TQVListBox* box = MakeList(int(data.size()));
    Show(box);
    QImage image(box->size(), QImage::Format_RGB32);
    // capacity is the number of rows that fit in the rows widget, a part row counted as a whole
    // (rounded up).
    const int capacity = (box->rowsWidget()->height() + box->ItemHeight() - 1) / box->ItemHeight();
    ASSERT_GT(capacity, 3);
    // Three scroll positions, including one near the end of the 100000 rows. At each one,
    // rendering must ask only for rows from topRow on: at most capacity rows and three fields
    // each.
    for (int scroll : {0, 5000, 99990 - box->topRow()}) {
        box->Scroll(scroll);
        drawnRows.clear();
        fieldCalls = 0;
        box->render(&image);
        ASSERT_FALSE(drawnRows.empty());
        EXPECT_EQ(*drawnRows.begin(), box->topRow());
        EXPECT_LE(int(drawnRows.size()), capacity);
        EXPECT_LE(fieldCalls, long(capacity) * 3);
    }
}

TEST_F(ListBoxTest, RowsShowTheirColours) {
    TQVListBox* box = MakeList();
    box->setBGColor(rgbColor(10, 20, 30));
    box->setSelectBGColor(rgbColor(200, 0, 0));
    // The frame colour is derived from the background: (10,20,30) gives (15,30,45), while (64,0,0)
    // gives white.
    EXPECT_EQ(box->borderColor(), rgbColor(15, 30, 45)); // dark backgrounds get a lighter frame
    box->setItemIndex(1);
    Show(box);
    const QImage image = box->grab().toImage();
    const QPoint origin = box->rowsWidget()->mapTo(box, QPoint(0, 0));
    const int h = box->ItemHeight();
    // A point inside the name field of row 0, of the selected row 1, and below the rows.
    EXPECT_EQ(QColor(image.pixel(origin + QPoint(100, h / 2))), QColor(10, 20, 30));
    // Row 1 is selected through setItemIndex(1), so its field shows the selection colour
    // (200,0,0).
    EXPECT_EQ(QColor(image.pixel(origin + QPoint(100, h + h / 2))), QColor(200, 0, 0));
    // 6 * h lies below the four rows, where the plain background shows.
    EXPECT_EQ(QColor(image.pixel(origin + QPoint(100, 6 * h))), QColor(10, 20, 30));
    box->setBGColor(rgbColor(64, 0, 0));
    EXPECT_EQ(box->borderColor(), rgbColor(255, 255, 255));
}

TEST_F(ListBoxTest, SelectionFollowsRowsAndReportsDataIndexes) {
    TQVListBox* box = MakeList();
    std::vector<int> selected;
    box->setOnSelect([&](TQVListBox*, int dataInx) { selected.push_back(dataInx); });
    EXPECT_EQ(box->ItemIndexX(), -1);
    // setItemIndexX takes a data index: data 3 is shown at row 2 in name order (1, 0, 3, 2). Data
    // index 42 does not exist, so nothing is selected, and OnSelect reports -1.
    box->setItemIndexX(3);
    EXPECT_EQ(box->ItemIndex(), 2);
    EXPECT_EQ(box->ItemIndexX(), 3);
    box->setItemIndexX(42);
    EXPECT_EQ(box->ItemIndex(), -1);
    EXPECT_EQ(selected, (std::vector<int>{3, -1}));
}

TEST_F(ListBoxTest, MouseEventsNameTheCell) {
    TQVListBox* box = MakeList();
    Show(box);
    struct Hit {
        int x, y, row, col, dataInx;
        QRect rect;
    };
    std::vector<Hit> hits;
    int enters = 0, leaves = 0;
    box->setOnMouseDown([&](TQVListBox*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y, int row, int col,
                            int dataInx, const QRect& rect) {
        hits.push_back({x, y, row, col, dataInx, rect});
    });
    box->setOnMouseEnter([&](TQVListBox*) { ++enters; });
    box->setOnMouseLeave([&](TQVListBox*) { ++leaves; });
    const int h = box->ItemHeight();
    // Number starts at x 120, so x 130 is 10 into the cell. Row 1 shows data 0, the first "a|b",
    // and the cell's rect is given in rows-widget coordinates.
    QTest::mouseClick(box->rowsWidget(), Qt::LeftButton, {}, QPoint(130, h + 3));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].row, 1);
    EXPECT_EQ(hits[0].col, 1);
    EXPECT_EQ(hits[0].dataInx, 0); // row 1 by name is "a|b", data item 0
    EXPECT_EQ(hits[0].rect, QRect(120, h, 80, h));
    EXPECT_EQ(QPoint(hits[0].x, hits[0].y), QPoint(10, 3));
    EXPECT_EQ(enters, 1);
    // A click below the rows gives no mouse-down, and by the expected counts it is reported as a
    // leave.
    QTest::mouseClick(box->rowsWidget(), Qt::LeftButton, {}, QPoint(130, 10 * h)); // below the rows
    EXPECT_EQ(hits.size(), 1u);
    EXPECT_EQ(leaves, 1);
}

TEST_F(ListBoxTest, DrawingErrorsAreReportedWithTheirPrefix) {
    TQVListBox* box = MakeList();
    QString reported;
    box->setOnDrawError([&](const QString& message) { reported = message; });
    // Only real rows (aInx >= 0) throw. The exception's text reaches OnDrawError after the "Error
    // in ListdrawItem" line and a CR LF.
    box->setOnDrawField([](TQVListBox*, int aInx, int, int, const TDrawNextField& next, OwnerDrawState) {
        if (aInx >= 0)
            throw Exception("no such row");
        next("x", 'L', clRowDefault, clRowDefault);
    });
    Show(box);
    box->grab();
    EXPECT_EQ(reported, "Error in ListdrawItem\r\nno such row");
}
