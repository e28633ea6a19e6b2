/*
 * Exercises the action lists, the base window class, style patching and termination-signal
 * handling. ActionList tests run one table of insert/exec lambda pairs across every list, so each
 * list is held to the same ordering and error-box rules. Window tests use a fixture that gives
 * each test a fresh global action list and a SettingsSandbox that records message boxes and owns
 * the settings file. RecordingForm appends its steps to a caller-owned QStringList that tests
 * compare against the expected order. ColourForm lays out fixed child controls whose colours are
 * checked through palettes and rendered pixels.
 */
#include "ActionList.h"
#include "KavuForm.h"
#include "Styles.h"
#include "TerminationSignals.h"
#include "VersionInfo.h"
#include "common/WindowTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTimer>
#include <csignal>
#include <functional>
#include <stdexcept>

namespace {
using Insert = std::function<void(TActionList&, TObjProc)>;
using Exec = std::function<void(TActionList&)>;

// One row per action list: insert and exec are bound to that list's pair of TActionList methods,
// failureText is the prefix expected in the error box before the exception's message, and reversed
// marks a list that runs its entries last-inserted first.
struct ListCase {
    const char* name;
    Insert insert;
    Exec exec;
    QString failureText;
    bool reversed;
};

// Only the close list is reversed, and the init prefix differs from the others by "()", so each
// string must match exactly what TActionList puts in its box.
std::vector<ListCase> listCases() {
    return {
        {"maint50", [](TActionList& l, TObjProc p) { l.InsertOnMaint50(p, "a"); },
         [](TActionList& l) { l.ExecOnMaint50Arr(); }, QStringLiteral("Unhandled exception in OnMaint50\r\n"), false},
        {"maint1000", [](TActionList& l, TObjProc p) { l.InsertOnMaint1000(p, "a"); },
         [](TActionList& l) { l.ExecOnMaint1000Arr(); }, QStringLiteral("Unhandled exception in OnMaint1000\r\n"),
         false},
        {"idle", [](TActionList& l, TObjProc p) { l.InsertOnIdle(p, "a"); }, [](TActionList& l) { l.ExecOnIdleArr(); },
         QStringLiteral("Unhandled exception in OnIdle\r\n"), false},
        {"close", [](TActionList& l, TObjProc p) { l.InsertOnClose(p, "a"); },
         [](TActionList& l) { l.ExecOnCloseArr(); }, QStringLiteral("Unhandled exception in OnClose\r\n"), true},
        {"init", [](TActionList& l, TObjProc p) { l.InsertOnInit(p, "a"); }, [](TActionList& l) { l.ExecOnInitArr(); },
         QStringLiteral("Unhandled exception in OnInit()\r\n"), false},
    };
}
} // namespace

// Three entries go in, and the middle one throws Exception. All three must still run, and exactly
// one box must appear. For close, ran is 3,2,1 and the box reads "Unhandled exception in
// OnClose\r\n" followed by "boom".
TEST(ActionList, RunsEveryListInItsOrderAndGuardsEachEntry) {
    for (const ListCase& c : listCases()) {
        SCOPED_TRACE(c.name);
        // A fresh sandbox per case restarts the box count, so the size check of 1 holds on every
        // iteration.
        SettingsSandbox sandbox;
        TActionList list;
        QStringList ran;
        c.insert(list, [&] { ran << "1"; });
        c.insert(list, [&] {
            ran << "2";
            throw Exception(QStringLiteral("boom"));
        });
        c.insert(list, [&] { ran << "3"; });
        c.exec(list);
        EXPECT_EQ(ran, c.reversed ? QStringList({"3", "2", "1"}) : QStringList({"1", "2", "3"}));
        ASSERT_EQ(sandbox.boxes.size(), 1u);
        EXPECT_EQ(sandbox.boxes[0].text, c.failureText + QStringLiteral("boom"));

        // An error outside the exception family is not caught.
        c.insert(list, [] { throw std::logic_error("not ours"); });
        // The appended std::logic_error entry must escape exec. The list is local to the
        // iteration, so the leftover entries do not affect the next case.
        EXPECT_THROW(c.exec(list), std::logic_error);
    }
}

// The first entry inserts a second one while the pass is running. added stays 0 after that pass
// and becomes 1 only on the next, so the pass walks a fixed set of entries.
TEST(ActionList, EntriesAddedDuringAPassWaitForTheNextPass) {
    TActionList list;
    int added = 0;
    list.InsertOnMaint50([&] { list.InsertOnMaint50([&] { ++added; }, "late"); }, "first");
    list.ExecOnMaint50Arr();
    EXPECT_EQ(added, 0);
    list.ExecOnMaint50Arr();
    EXPECT_EQ(added, 1);
}

// Init actions are consumed rather than kept. An idle pass first drains the pending init list,
// including "nested", which was added during the drain and lands after "b", and only then runs
// idle entries.
TEST(ActionList, InitActionsRunOnceAndThoseTheyInsertRunInTheSameCall) {
    TActionList list;
    QStringList ran;
    list.InsertOnInit(
        [&] {
            ran << "a";
            list.InsertOnInit([&] { ran << "nested"; }, "nested");
        },
        "a");
    list.InsertOnInit([&] { ran << "b"; }, "b");
    list.InsertOnIdle([&] { ran << "idle"; }, "idle");
    list.ExecOnIdleArr(); // pending init actions come before the idle entries
    EXPECT_EQ(ran, QStringList({"a", "b", "nested", "idle"}));
    // initCount of 0 shows the drain emptied the list, so the explicit ExecOnInitArr below finds
    // nothing and ran stays at 4 entries.
    EXPECT_EQ(list.initCount(), 0u);
    list.ExecOnInitArr();
    EXPECT_EQ(ran.size(), 4);
}

namespace {
// A base window that records its steps.
class RecordingForm : public TKAVUForm {
public:
    // log_ is a reference, so every test declares its QStringList before the form to keep it alive
    // past the form's destruction. A non-empty failure makes Initialize throw after the base
    // Initialize has run.
    RecordingForm(const QString& name, QStringList& log, QString failure = {})
        : TKAVUForm(name), log_(log), failure_(std::move(failure)) {}
    ~RecordingForm() override { beforeDestruction(); }

    void Initialize() override {
        // The "+timers" suffix is added only if the 50 ms timer already exists. The first-show
        // test expects no suffix, which pins timer creation to after Initialize.
        log_ << objectName() + QStringLiteral(".Initialize") + (Tmr50() ? QStringLiteral("+timers") : QString());
        TKAVUForm::Initialize();
        if (!failure_.isEmpty())
            throw Exception(failure_);
    }
    void OnClose() override { log_ << objectName() + QStringLiteral(".OnClose"); }
    void SetLabels() override { log_ << objectName() + QStringLiteral(".SetLabels"); }

private:
    QStringList& log_;
    QString failure_;
};

// The sandbox member is built before SetUp and destroyed after TearDown, so it brackets the global
// action list's whole lifetime in every test.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override { createActionList(); }
    void TearDown() override { freeActionList(); }
    SettingsSandbox sandbox;
};
} // namespace

// The first form constructed becomes MainForm. Its first show initialises the other window, then
// itself, then runs the init actions; the init action logs plain "init", so the timers start last.
// Only the main window gets timers, which is why other.Tmr50() is null.
TEST_F(FormTest, FirstShowInitialisesOtherWindowsThenItselfThenInitActionsThenStartsTimers) {
    QStringList log;
    RecordingForm main(QStringLiteral("Main"), log);
    RecordingForm other(QStringLiteral("Other"), log);
    ActionList().InsertOnInit([&] { log << (main.Tmr50() ? "init+timers" : "init"); }, "init");

    EXPECT_EQ(TKAVUForm::MainForm(), &main);
    EXPECT_FALSE(main.FormRunning);
    main.show();
    EXPECT_EQ(log, QStringList({"Other.Initialize", "Main.Initialize", "init"})); // SetLabels is left to descendants
    EXPECT_TRUE(main.FormRunning);
    EXPECT_TRUE(other.FormRunning);
    ASSERT_NE(main.Tmr50(), nullptr);
    EXPECT_TRUE(main.Tmr50()->isActive());
    EXPECT_EQ(main.Tmr50()->interval(), 50);
    EXPECT_TRUE(main.Tmr1000()->isActive());
    EXPECT_EQ(main.Tmr1000()->interval(), 1000);
    EXPECT_TRUE(main.idleHooked());
    EXPECT_EQ(other.Tmr50(), nullptr);

    // Later shows do not run the one-time block again.
    main.hide();
    main.show();
    // The count stays at the three entries from the first show, so hide/show does not repeat
    // Initialize or the init actions.
    EXPECT_EQ(log.size(), 3);
    EXPECT_TRUE(sandbox.boxes.empty());
}

// Both windows fail. The boxes arrive in initialisation order, other window first, with its name
// and a CRLF before the message. The main window's box carries the message and the settings path.
// Timers, the idle hook and visibility must survive both failures.
TEST_F(FormTest, FailingInitializeShowsOneBoxAndTheTimersStillRun) {
    QStringList log;
    RecordingForm main(QStringLiteral("Main"), log, QStringLiteral("Key not usable"));
    RecordingForm other(QStringLiteral("Other"), log, QStringLiteral("Broken"));
    main.show();
    ASSERT_EQ(sandbox.boxes.size(), 2u);
    EXPECT_EQ(sandbox.boxes[0].caption, QStringLiteral("Error in initialize"));
    EXPECT_EQ(sandbox.boxes[0].text, QStringLiteral("Other\r\nBroken"));
    EXPECT_EQ(sandbox.boxes[1].caption, QStringLiteral("Error in initialize"));
    // The main window's box names the settings file it works on.
    EXPECT_EQ(sandbox.boxes[1].text,
              QStringLiteral("Key not usable\r\nSettings file: \"%1\"").arg(sandbox.ini().fileName()));
    ASSERT_NE(main.Tmr50(), nullptr);
    EXPECT_TRUE(main.Tmr50()->isActive());
    EXPECT_TRUE(main.Tmr1000()->isActive());
    EXPECT_TRUE(main.idleHooked());
    EXPECT_TRUE(main.isVisible());
}

TEST_F(FormTest, TheFirstWindowsCaptionCarriesTheFileVersion) {
    // The title must be set before the forms are built, because the caption is fixed at
    // construction. It is cleared at the end, and EXPECT failures do not abort, so the reset still
    // runs.
    setApplicationTitle(QStringLiteral("Teko Brimfold Client"));
    QStringList log;
    RecordingForm main(QStringLiteral("Main"), log);
    RecordingForm other(QStringLiteral("Other"), log);
    const QString version = TVersionInfo().FileVersion();
    EXPECT_EQ(main.windowTitle(), QStringLiteral("Teko Brimfold Client (V ") + version + QStringLiteral(")"));
    EXPECT_EQ(main.Versionname, version);
    // Only the first window gets the version suffix and Versionname; the second keeps an empty
    // one.
    EXPECT_TRUE(other.Versionname.isEmpty());
    setApplicationTitle(QString());
}

// The window's own actions run before the global list, and each setOnIdle call adds an entry
// instead of replacing the previous one.
TEST_F(FormTest, TimerTicksAndIdlePassesRunTheWindowsActionsThenTheGlobalOnes) {
    QStringList log;
    RecordingForm main(QStringLiteral("Main"), log);
    QStringList ran;
    main.setOnIdle([&] { ran << "own idle 1"; });
    main.setOnIdle([&] { ran << "own idle 2"; }); // assigning again appends
    ActionList().InsertOnIdle([&] { ran << "global idle"; }, "g");
    main.MyOnIdle();
    EXPECT_EQ(ran, QStringList({"own idle 1", "own idle 2", "global idle"}));

    // A failing own action ends the pass: the rest and the global list wait for the next pass.
    ran.clear();
    // A throwing own action shows a box with the bare message and no list prefix, and the global
    // one-second entry is skipped for that pass.
    main.InsertOnMaint1000([&] { throw Exception(QStringLiteral("tick failed")); }, "f");
    ActionList().InsertOnMaint1000([&] { ran << "global tick"; }, "g");
    main.MyOnTmr1000();
    EXPECT_TRUE(ran.isEmpty());
    ASSERT_EQ(sandbox.boxes.size(), 1u);
    EXPECT_EQ(sandbox.boxes[0].text, QStringLiteral("tick failed"));

    // Through the real event loop once the window has shown.
    int ticks = 0;
    int idles = 0;
    main.setOnMaint50([&] { ++ticks; });
    ActionList().InsertOnIdle([&] { ++idles; }, "count");
    main.show();
    // 300 ms of real event loop allows several 50 ms ticks and idle passes after show; the checks
    // ask only for at least one of each.
    runEventLoopFor(300);
    EXPECT_GT(ticks, 0);
    EXPECT_GT(idles, 0);
}

// Own one-second actions again come before global ones. A 50 ms pass touches neither list, so ran
// stays empty.
TEST_F(FormTest, AssigningOnMaint1000AppendsToTheWindowsOneSecondList) {
    QStringList log;
    RecordingForm main(QStringLiteral("Main"), log);
    QStringList ran;
    ActionList().InsertOnMaint1000([&] { ran << "global"; }, "g");
    main.setOnMaint1000([&] { ran << "own 1"; });
    main.setOnMaint1000([&] { ran << "own 2"; });
    main.MyOnTmr1000();
    EXPECT_EQ(ran, QStringList({"own 1", "own 2", "global"}));
    ran.clear();
    main.MyOnTmr50(); // the 50 ms pass leaves them alone
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(FormTest, ClosingTheMainWindowStopsTheTimersAndRunsCloseActionsLastFirst) {
    QStringList log;
    RecordingForm main(QStringLiteral("Main"), log);
    main.show();
    ActionList().InsertOnClose([&] { log << "close 1"; }, "1");
    ActionList().InsertOnClose([&] { log << "close 2"; }, "2");
    // Clearing drops the Initialize entry logged by show, leaving only what close produces.
    log.clear();
    EXPECT_TRUE(main.close());
    // Close actions run last-inserted first, and the window's OnClose follows them.
    EXPECT_EQ(log, QStringList({"close 2", "close 1", "Main.OnClose"}));
    EXPECT_FALSE(main.Tmr50()->isActive());
    EXPECT_FALSE(main.Tmr1000()->isActive());
}

// Passing false stores under the section named after the window's objectName ("Main"), and true
// stores under "Global". The double must come back equal to full precision.
TEST_F(FormTest, NamedSettingsKeepTheWindowsSectionApartFromGlobal) {
    QStringList log;
    RecordingForm main(QStringLiteral("Main"), log);
    main.SaveRegString(QStringLiteral("Key"), QStringLiteral("window"), false);
    main.SaveRegString(QStringLiteral("Key"), QStringLiteral("global"), true);
    EXPECT_EQ(sandbox.ini().readString(QStringLiteral("Main"), QStringLiteral("Key"), {}), QStringLiteral("window"));
    EXPECT_EQ(sandbox.ini().readString(QStringLiteral("Global"), QStringLiteral("Key"), {}), QStringLiteral("global"));
    EXPECT_EQ(main.LoadRegString(QStringLiteral("Key"), {}, false), QStringLiteral("window"));
    main.SaveRegDouble(QStringLiteral("D"), 42685.4036214815, false);
    EXPECT_DOUBLE_EQ(main.LoadRegDouble(QStringLiteral("D"), 0, false), 42685.4036214815);
}

// A plain file named "blocker" stands where the settings directory would have to be, so the path
// below it cannot be created.
TEST_F(FormTest, AWindowWhoseStateCannotBeSavedReportsItOnceAndStillGoes) {
    // The settings path lies below a plain file, so no write can succeed.
    const QString blocker = QFileInfo(sandbox.path()).absolutePath() + QStringLiteral("/blocker");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The open settings object is released first so that the new path takes effect.
    releaseAppIni();
    setIniPath(blocker + QStringLiteral("/brimfold.ini"));
    {
        QStringList log;
        RecordingForm main(QStringLiteral("Main"), log);
        // The form lives only in this scope. Its destruction attempts the save, and the test then
        // expects one box with caption "fout", text beginning "fout in TKAVUForm.SaveIni: ", and
        // MainForm reset to null.
        main.show();
    }
    ASSERT_EQ(sandbox.boxes.size(), 1u);
    EXPECT_EQ(sandbox.boxes[0].caption, QStringLiteral("fout"));
    EXPECT_TRUE(sandbox.boxes[0].text.startsWith(QStringLiteral("fout in TKAVUForm.SaveIni: ")));
    EXPECT_EQ(TKAVUForm::MainForm(), nullptr);
}

namespace {
// Grabs the widget's rendered image and samples its centre, away from the frame, so the colour is
// the painted background.
QColor pixelAtCentre(QWidget* w) {
    const QImage image = w->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Builds an edit, a rich edit, a combo box left at tag 0, a label with tag 4 and a label with tag
// 2, using fixed geometry so centre samples fall inside each control.
class ColourForm : public TKAVUForm {
public:
    ColourForm() : TKAVUForm(QStringLiteral("Colours")) {
        edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edPlain"));
        edit->setGeometry(10, 10, 120, 24);
        rich = new QPlainTextEdit(this);
        rich->setObjectName(QStringLiteral("edRich"));
        rich->setGeometry(10, 40, 120, 60);
        combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("cbAny"));
        label4 = new QLabel(QStringLiteral("four"), this);
        label4->setObjectName(QStringLiteral("lbl4"));
        setControlTag(label4, 4);
        label2 = new QLabel(QStringLiteral("two"), this);
        label2->setObjectName(QStringLiteral("lbl2"));
        setControlTag(label2, 2);
        resize(300, 200);
    }
    ~ColourForm() override { beforeDestruction(); }
    QLineEdit* edit;
    QPlainTextEdit* rich;
    QComboBox* combo;
    QLabel* label4;
    QLabel* label2;
};
} // namespace

// An enabled edit paints clFill with clYellow text. Disabled, it shows onyxBluePalette's disabled
// Base, and re-enabling brings clFill back.
TEST_F(FormTest, EditsShowTheirOwnColoursWhileEnabledAndTheLooksDisabledColoursOtherwise) {
    ColourForm form;
    form.show();
    EXPECT_EQ(qApp->style()->name(), QStringLiteral("fusion"));
    EXPECT_EQ(pixelAtCentre(form.edit), ToQColor(clFill));
    EXPECT_EQ(form.edit->palette().color(QPalette::Active, QPalette::Text), ToQColor(clYellow));
    form.edit->setEnabled(false);
    EXPECT_EQ(pixelAtCentre(form.edit), onyxBluePalette().color(QPalette::Disabled, QPalette::Base));
    form.edit->setEnabled(true);
    EXPECT_EQ(pixelAtCentre(form.edit), ToQColor(clFill));
}

// Setting Base to black on the rich edit still renders the look's active edit background in the
// viewport.
TEST_F(FormTest, ARichEditAskingForBlackShowsTheLooksEditBackground) {
    ColourForm form;
    form.show();
    QPalette black = form.rich->palette();
    black.setColor(QPalette::Base, Qt::black);
    form.rich->setPalette(black);
    EXPECT_EQ(pixelAtCentre(form.rich->viewport()), onyxBluePalette().color(QPalette::Active, QPalette::Base));
}

// The form takes clTag1, the untagged combo clTag3, and the tag-2 label clTag2, which also appears
// in its Window palette. For the tag-4 label, controlColor returns -1.
TEST_F(FormTest, TagColoursGoToTaggedControlsAndEveryComboBox) {
    ColourForm form;
    form.show();
    EXPECT_EQ(controlColor(&form), qint64(clTag1));
    EXPECT_EQ(controlColor(form.combo), qint64(clTag3)); // tag 0
    EXPECT_EQ(controlColor(form.label2), qint64(clTag2));
    EXPECT_EQ(form.label2->palette().color(QPalette::Window), ToQColor(clTag2));
    EXPECT_EQ(controlColor(form.label4), -1); // tag 4 leaves it alone
}

// Constructing the form already patched the styles. A second call with an unknown style name
// raises no box and keeps fusion.
TEST_F(FormTest, PatchingTheStylesASecondTimeChangesNothing) {
    ColourForm form; // the first window patched the styles
    ASSERT_TRUE(StylesPatched());
    patchstyles(QStringLiteral("No Such Style"));
    EXPECT_TRUE(sandbox.boxes.empty());
    EXPECT_EQ(qApp->style()->name(), QStringLiteral("fusion"));
}

// SIGTERM while boxes wait for the user, one opened from within the other and neither a child of the
// main window (so that closing the window would not take them along): both close, the window closes,
// and a box shown afterwards does not wait.
TEST(TerminationSignals, ASignalClosesEveryOpenBoxAndTheMainWindow) {
    QWidget mainWindow;
    mainWindow.show();
    TerminationSignals termination(&mainWindow);
    const ScopedMessageBoxSink modal({});
    QStringList returned;
    bool stuck = false;
    // This fallback ends the boxes after 20 s and sets stuck, so a box that stays open fails the
    // test instead of hanging it.
    QTimer::singleShot(20000, [&stuck] { // rather than hang, should a box stay
        stuck = true;
        endMessageBoxes();
    });
    // Runs inside the outer box's event loop. It opens the inner box, and the signal is raised
    // from within that box's own loop, so both boxes are open when SIGTERM arrives.
    QTimer::singleShot(0, [&returned] {
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        showMessageBox(QStringLiteral("inner"), QStringLiteral("waits"));
        returned << "inner";
    });
    showMessageBox(QStringLiteral("outer"), QStringLiteral("waits"));
    returned << "outer";
    // After the signal this box returns at once; the expected returned list shows only inner then
    // outer actually waited.
    showMessageBox(QStringLiteral("late"), QStringLiteral("does not wait"));
    // Undoes the state that made the late box return immediately, so later boxes wait as usual.
    resumeMessageBoxes();
    EXPECT_FALSE(stuck);
    EXPECT_EQ(returned, QStringList({"inner", "outer"}));
    EXPECT_TRUE(termination.Received());
    EXPECT_FALSE(mainWindow.isVisible());
}
