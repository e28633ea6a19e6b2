/*
 * Tests that SaveIni writes one value per kept control of a window into an IniFile section, and
 * that LoadIni puts those values back. Each save or load works on a freshly built KeptWindow, and
 * SettingsSandbox supplies the ini file. Keys are a kind prefix plus the control's object name
 * (CB_cbFlag, or HC_hcCols_W1 for a header section width), and the window's place is kept as
 * FormLeft and its siblings. Other tests cover password edits being skipped on save but still read
 * on load, page indexes out of range, hidden tabs, a first run with no file, and placeOnScreens
 * moving a window that is off the screens to 100,100.
 */
#include "WidgetIni.h"
#include "common/WindowTestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {
// Every save and load uses this section; it matches the [Kept] header of the hand-written files,
// so LoadIni finds their values.
const QString section = QStringLiteral("Kept");

// A window with one control of every kept kind; handlers count what they see.
struct KeptWindow {
    // The values set here are the designed state: text "design", first group button checked,
    // geometry 20,30 400x500. AFirstRunKeepsTheDesignedValues expects a load with no file to leave
    // them as they are.
    KeptWindow() {
        form = std::make_unique<QWidget>();
        form->setObjectName(QStringLiteral("Kept"));
        auto* layout = new QVBoxLayout(form.get());
        check = add<QCheckBox>(layout, "cbFlag");
        radio = add<QRadioButton>(layout, "rbAlone");
        auto* groupBox = new QWidget(form.get());
        layout->addWidget(groupBox);
        auto* groupLayout = new QVBoxLayout(groupBox);
        // A QButtonGroup is not a widget, so it is parented to form and named on its own; the
        // saved key RG_rgChoice comes from that name.
        group = new QButtonGroup(form.get());
        group->setObjectName(QStringLiteral("rgChoice"));
        for (int i = 0; i < 3; ++i) {
            auto* b = new QRadioButton(QString::number(i), groupBox);
            groupLayout->addWidget(b);
            group->addButton(b);
        }
        group->buttons()[0]->setChecked(true);
        edit = add<QLineEdit>(layout, "edName");
        edit->setText(QStringLiteral("design"));
        secret = add<QLineEdit>(layout, "edSecret");
        // With password echo mode this edit is not saved, and the round-trip test expects no
        // ED_edSecret key.
        secret->setEchoMode(QLineEdit::Password);
        secret->setText(QStringLiteral("hidden"));
        slider = add<QSlider>(layout, "tbLevel");
        slider->setRange(0, 100);
        tabs = add<QTabWidget>(layout, "pcPages");
        for (const char* t : {"A", "B", "C"})
            tabs->addTab(new QWidget, QLatin1String(t));
        tool = add<QToolButton>(layout, "sbPin");
        tool->setCheckable(true);
        table = add<QTableWidget>(layout, "sgTable");
        table->setColumnCount(3);
        // The header gets its own name because saved column widths are keyed by it and the section
        // index, as in HC_hcCols_W1 for section 1.
        table->horizontalHeader()->setObjectName(QStringLiteral("hcCols"));
        picker = add<QDateEdit>(layout, "dtePicker");
        form->setGeometry(20, 30, 400, 500);

        // The handlers are connected last, so the checks made above during construction are not
        // counted and handlerRuns only sees later toggles.
        QObject::connect(check, &QCheckBox::toggled, [this] { ++handlerRuns; });
        QObject::connect(radio, &QRadioButton::toggled, [this] { ++handlerRuns; });
        QObject::connect(group, &QButtonGroup::idToggled, [this] { ++handlerRuns; });
    }

    // Each control is created as a child of form, so deleting form through the unique_ptr deletes
    // it too. Its object name becomes part of its ini key.
    template <typename T> T* add(QVBoxLayout* layout, const char* name) {
        auto* w = new T(form.get());
        w->setObjectName(QLatin1String(name));
        layout->addWidget(w);
        return w;
    }

    // form owns every control through Qt parenting; the raw pointers below are valid only while
    // form lives.
    std::unique_ptr<QWidget> form;
    QCheckBox* check;
    QRadioButton* radio;
    QButtonGroup* group;
    QLineEdit* edit;
    QLineEdit* secret;
    QSlider* slider;
    QTabWidget* tabs;
    QToolButton* tool;
    QTableWidget* table;
    QDateEdit* picker;
    // Counts toggled signals from check, radio and group after construction, so it measures what
    // LoadIni sets off.
    int handlerRuns = 0;
};

// Larger than any stored geometry here, so LoadIni never has to move the window.
const QRect bigDesktop(0, 0, 3000, 2000);
} // namespace

// The first window saves and is destroyed at the end of its scope; a second, freshly designed
// window loads, so every checked value must come from the file.
TEST(WidgetIni, EveryKeptKindRoundTripsAndRestoringChecksRunsNoHandler) {
    SettingsSandbox sandbox;
    {
        KeptWindow w;
        w.form->setGeometry(40, 50, 420, 510);
        w.check->setChecked(true);
        w.radio->setChecked(true);
        w.group->buttons()[2]->setChecked(true);
        // An empty text is stored on purpose: loading must write it back empty instead of keeping
        // the designed "design".
        w.edit->setText(QString());
        w.slider->setValue(37);
        w.tabs->setCurrentIndex(2);
        w.tool->setChecked(true);
        w.table->horizontalHeader()->resizeSection(1, 123);
        SaveIni(w.form.get(), sandbox.ini(), section);
    }
    IniFile& ini = sandbox.ini();
    for (const char* key : {"FormLeft", "CB_cbFlag", "RB_rbAlone", "RG_rgChoice", "ED_edName", "TB_tbLevel",
                            "PC_pcPages", "SB_sbPin", "HC_hcCols_W1"})
        EXPECT_TRUE(ini.valueExists(section, QLatin1String(key))) << key;
    EXPECT_FALSE(ini.valueExists(section, QStringLiteral("ED_edSecret")));
    for (const QString& key : ini.readSection(section))
        EXPECT_FALSE(key.contains(QLatin1String("qt_"))) << qPrintable(key); // no inner parts of pickers

    KeptWindow w;
    LoadIni(w.form.get(), ini, section, bigDesktop);
    EXPECT_EQ(w.form->pos(), QPoint(40, 50));
    EXPECT_EQ(w.form->size(), QSize(420, 510));
    EXPECT_TRUE(w.check->isChecked());
    EXPECT_TRUE(w.radio->isChecked());
    EXPECT_TRUE(w.group->buttons()[2]->isChecked());
    // Three buttons had to change state during the load, yet no handler ran, so LoadIni must set
    // checks without emitting toggled.
    EXPECT_EQ(w.handlerRuns, 0);
    EXPECT_EQ(w.edit->text(), QString()); // a stored empty text restores empty
    // The password was never saved, so this edit keeps its designed text.
    EXPECT_EQ(w.secret->text(), QStringLiteral("hidden"));
    EXPECT_EQ(w.slider->value(), 37);
    EXPECT_EQ(w.tabs->currentIndex(), 2);
    EXPECT_TRUE(w.tool->isChecked());
    EXPECT_EQ(w.table->horizontalHeader()->sectionSize(1), 123);
}

TEST(WidgetIni, APasswordWrittenByHandIsStillRestored) {
    SettingsSandbox sandbox;
    // The key is written by hand because SaveIni never writes it; LoadIni must still fill the
    // password edit from it.
    sandbox.write("[Kept]\r\nED_edSecret=typed by hand\r\n");
    KeptWindow w;
    LoadIni(w.form.get(), sandbox.ini(), section, bigDesktop);
    EXPECT_EQ(w.secret->text(), QStringLiteral("typed by hand"));
}

TEST(WidgetIni, APageIndexOutsideThePagesLeavesTheActivePage) {
    // With three tabs (indexes 0 to 2), "3" is past the end, "-1" is negative and "x" is not a
    // number; each must leave page 1 active.
    for (const char* stored : {"3", "-1", "x"}) {
        SCOPED_TRACE(stored);
        SettingsSandbox sandbox;
        sandbox.write(QByteArray("[Kept]\r\nPC_pcPages=") + stored + "\r\n");
        KeptWindow w;
        w.tabs->setCurrentIndex(1);
        LoadIni(w.form.get(), sandbox.ini(), section, bigDesktop);
        EXPECT_EQ(w.tabs->currentIndex(), 1);
    }
}

TEST(WidgetIni, PagesWithHiddenTabsCountOnlyTheShownOnes) {
    SettingsSandbox sandbox;
    KeptWindow w;
    // With tab 0 hidden, tab 2 is the second shown tab, so it is stored as 1. On load, shown index
    // 1 maps back to tab 2. The default -9 would show up if the key were missing.
    w.tabs->setTabVisible(0, false);
    w.tabs->setCurrentIndex(2);
    SaveIni(w.form.get(), sandbox.ini(), section);
    EXPECT_EQ(sandbox.ini().readInteger(section, QStringLiteral("PC_pcPages"), -9), 1);
    w.tabs->setCurrentIndex(1);
    LoadIni(w.form.get(), sandbox.ini(), section, bigDesktop);
    EXPECT_EQ(w.tabs->currentIndex(), 2);
}

TEST(WidgetIni, AWindowOutsideTheDesktopMovesTo100x100AndKeepsItsSize) {
    struct Case {
        int left, top;
        bool moved;
    };
    // Desktop 0,0 1000x800; the window is 400x300.
    const Case cases[] = {{0, 0, false},   {600, 500, false}, {-1, 10, true},
                          {601, 10, true}, {10, -1, true},    {10, 501, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top);
        SettingsSandbox sandbox;
        sandbox.write(QStringLiteral("[Kept]\r\nFormLeft=%1\r\nFormTop=%2\r\nFormWidth=400\r\nFormHeight=300\r\n")
                          .arg(c.left)
                          .arg(c.top)
                          .toLatin1());
        KeptWindow w;
        LoadIni(w.form.get(), sandbox.ini(), section, QRect(0, 0, 1000, 800));
        EXPECT_EQ(w.form->pos(), c.moved ? QPoint(100, 100) : QPoint(c.left, c.top));
        EXPECT_EQ(w.form->size(), QSize(400, 300));
    }
}

TEST(WidgetIni, AFirstRunKeepsTheDesignedValues) {
    SettingsSandbox sandbox;
    KeptWindow w;
    LoadIni(w.form.get(), sandbox.ini(), section, bigDesktop);
    EXPECT_EQ(w.form->pos(), QPoint(20, 30));
    EXPECT_EQ(w.edit->text(), QStringLiteral("design"));
    EXPECT_TRUE(w.group->buttons()[0]->isChecked());
    // A load with nothing stored writes nothing, so the settings file is never created.
    EXPECT_FALSE(QFile::exists(sandbox.path()));
}

TEST(WidgetIni, AWindowOffTheScreensComesBackOntoThem) {
    // A wide screen and, right of it, a taller one: the rectangle covering both has an empty corner
    // under the first.
    const QList<QRect> screens = {QRect(0, 0, 1600, 900), QRect(1600, 0, 1280, 1400)};
    struct Case {
        const char* name;
        QRect window;
        QPoint placed;
    };
    // The screens together span x 0..2880, and the first is only 900 high. 100,950 lies below the
    // first screen and left of x 1600, in the empty corner. 2500 plus 800 passes 2880, and a width
    // of 3000 is wider than both screens.
    const Case cases[] = {
        {"on the first screen", QRect(50, 60, 800, 600), QPoint(50, 60)},
        {"across both", QRect(1200, 100, 800, 600), QPoint(1200, 100)},
        {"low on the taller screen", QRect(1700, 1000, 800, 300), QPoint(1700, 1000)},
        {"title bar in the empty corner", QRect(100, 950, 800, 300), QPoint(100, 100)},
        {"past the right edge", QRect(2500, 100, 800, 600), QPoint(100, 100)},
        {"above the top", QRect(50, -10, 800, 600), QPoint(100, 100)},
        {"larger than the screens", QRect(0, 0, 3000, 600), QPoint(100, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeOnScreens(c.window, screens), c.placed);
    }
    // When no screen shows 100,100, the window goes there from the primary screen's corner.
    EXPECT_EQ(placeOnScreens(QRect(0, 0, 800, 600), {QRect(1920, 0, 1920, 1080)}), QPoint(2020, 100));
}
