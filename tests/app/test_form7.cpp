#include "ActionList.h"
#include "CommandsFile.h"
#include "Conversions.h"
#include "Environment.h"
#include "Form7.h"
#include "FrmSplash1.h"
#include "InputHintLabels.h"
#include "LogPane.h"
#include "LogTableView.h"
#include "MsgBuffer.h"
#include "PasswordStore.h"
#include "ReplyTable.h"
#include "TerminationSignals.h"
#include "TimePresets.h"
#include "TimeWindow.h"
#include "WindowKeys.h"
#include "common/MouseWheel.h"
#include "common/WindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <memory>

namespace {
// 09/12/2025 18:00:00
constexpr DateTime now = 46000.75;

class Form7Test : public ::testing::Test {
protected:
    void SetUp() override {
        createActionList();
        setHDNameForTesting(NonStaffSerial());
    }
    void TearDown() override {
        window.reset();
        freeActionList();
        readHDName();
    }

    // Starts the window as the program does: created, then shown (which initialises it).
    TForm7& start() {
        window = std::make_unique<TForm7>();
        window->show();
        return *window;
    }
    // Closes the window as the user does and destroys it.
    void stop() {
        window->close();
        window.reset();
    }
    TForm7& restart() {
        stop();
        return start();
    }
    QString setting(const QString& key) { return sandbox.ini().readString(QStringLiteral("Form7"), key, "<none>"); }
    ByteArray key() {
        ByteArray k;
        HexStrToByteArr(cPwdKey(), k);
        return k;
    }
    // The four buttons always go together.
    bool exportEnabled() {
        const bool all = ::exportEnabled(*window);
        EXPECT_TRUE(all || ::exportDisabled(*window));
        return all;
    }
    // A held reply, as after a request.
    void holdReply() {
        window->SetJsonResp(QStringLiteral("{\"Logs\":[]}"));
        window->log(0, QStringLiteral("Ready."), rgbColor(128, 255, 128));
        ASSERT_TRUE(exportEnabled());
    }
    bool resultsCleared() {
        return window->logic().jsonResp().isEmpty() && !exportEnabled() && window->edLog->lineCount() == 0;
    }

    QByteArray settingsFile() {
        QFile f(sandbox.path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    SettingsSandbox sandbox;
    FixedClock clock{now};
    ScopedClock clockScope{clock};
    std::unique_ptr<TForm7> window;
};
} // namespace

TEST_F(Form7Test, FirstStartWithAnEmptyFile) {
    TForm7& w = start();
    EXPECT_EQ(w.dteStart->date(), QDate(2025, 11, 29));
    EXPECT_EQ(w.tmeStart->time(), QTime(0, 0, 0));
    EXPECT_EQ(w.dteEnd->date(), QDate(2025, 12, 9));
    EXPECT_EQ(w.tmeEnd->time(), QTime(23, 59, 59));
    EXPECT_DOUBLE_EQ(sandbox.ini().readFloat(QStringLiteral("Form7"), QStringLiteral("dtStart"), 0), 45990.0);
    EXPECT_NEAR(sandbox.ini().readFloat(QStringLiteral("Form7"), QStringLiteral("dtEnd"), 0), 46001.0 - 1.0 / 86400,
                1e-9);
    EXPECT_EQ(setting(QStringLiteral("Protocol")), QStringLiteral("HTTPS"));
    EXPECT_EQ(w.cbProtocol->currentText(), QStringLiteral("HTTPS"));
    EXPECT_EQ(w.edCompany->text(), QStringLiteral("Teko"));
    EXPECT_EQ(w.edPassword->text(), QString());
    EXPECT_TRUE(w.edPassword->isVisibleTo(&w));
    EXPECT_FALSE(w.edPasswordTeko->isVisibleTo(&w));
    EXPECT_FALSE(w.edUserTeko->isEnabled());
    EXPECT_FALSE(exportEnabled());
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    EXPECT_EQ(w.size(), QSize(1307, 654));
    EXPECT_TRUE(sandbox.boxes.empty());
}

TEST_F(Form7Test, ARestartFindsTheWindowAsItWasLeft) {
    TForm7& w = start();
    w.move(12, 14);
    w.resize(760, 520);
    w.edDevEUI->setText(QStringLiteral("70B3D5E75E001234"));
    w.edPCnt->setText(QStringLiteral("250"));
    w.cbOnlyGPS->click();
    w.PageControl1->setCurrentIndex(2);
    // The user picks a start and an end.
    w.dteStart->setDate(QDate(2024, 3, 5));
    w.tmeStart->setTime(QTime(7, 8, 9));
    w.dteEnd->setDate(QDate(2024, 3, 15));
    w.tmeEnd->setTime(QTime(23, 59, 58));
    const QSize size = w.size();

    TForm7& again = restart();
    EXPECT_EQ(again.pos(), QPoint(12, 14));
    EXPECT_EQ(again.size(), size);
    EXPECT_EQ(again.edDevEUI->text(), QStringLiteral("70B3D5E75E001234"));
    EXPECT_EQ(again.edPCnt->text(), QStringLiteral("250"));
    EXPECT_TRUE(again.cbOnlyGPS->isChecked());
    EXPECT_FALSE(again.cbExtraInfo->isChecked());
    EXPECT_EQ(again.PageControl1->currentIndex(), 2);
    EXPECT_EQ(again.dteStart->date(), QDate(2024, 3, 5));
    EXPECT_EQ(again.tmeStart->time(), QTime(7, 8, 9));
    EXPECT_EQ(again.dteEnd->date(), QDate(2024, 3, 15));
    EXPECT_EQ(again.tmeEnd->time(), QTime(23, 59, 58));
    // The file keeps 15 significant digits: far below a second.
    EXPECT_NEAR(again.logic().dtStart(), combinePickers(QDate(2024, 3, 5), QTime(7, 8, 9)), 1e-9);
    EXPECT_NEAR(again.logic().dtEnd(), combinePickers(QDate(2024, 3, 15), QTime(23, 59, 58)), 1e-9);
    EXPECT_FALSE(sandbox.ini().valueExists(QStringLiteral("Form7"), QStringLiteral("ED_edPassword")));
}

TEST_F(Form7Test, TheStoredProtocolIsMatchedWithoutRegardToCase) {
    struct Case {
        const char* stored;
        int index;
        const char* writtenBack;
    };
    const Case cases[] = {{"https", 0, "HTTPS"}, {"DEVELOP", 1, "Develop"}, {"Sftp", -1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        sandbox.write(QByteArray("[Form7]\r\nProtocol=") + c.stored + "\r\n");
        TForm7& w = start();
        EXPECT_EQ(w.cbProtocol->currentIndex(), c.index);
        EXPECT_EQ(setting(QStringLiteral("Protocol")), QLatin1String(c.writtenBack));
        stop();
    }
}

TEST_F(Form7Test, TheColumnListKeepsItsRoundTrip) {
    sandbox.write("[Form7]\r\nHdr=Lon|DevName|Lat|\r\n");
    TForm7& w = start();
    EXPECT_EQ(w.logic().slHdr().names(), QStringList({"DevName", "Lat", "Lon"}));
    stop();
    EXPECT_EQ(setting(QStringLiteral("Hdr")), QStringLiteral("DevName|Lat|Lon|"));

    sandbox.write("[Form7]\r\n");
    start();
    stop();
    EXPECT_EQ(setting(QStringLiteral("Hdr")), QString());
}

TEST_F(Form7Test, TheTableViewLeavesTheTsfTextWholeAndResetColumnsForgetsEarlierOnes) {
    sandbox.write("[Form7]\r\nHdr=Old|\r\n");
    TForm7& w = start();
    auto* sg = w.findChild<LogTableView*>(QStringLiteral("sg"));
    ASSERT_NE(sg, nullptr);
    ColumnList columns = w.logic().slHdr();
    auto table = std::make_shared<LogTable>();
    buildLogTable(QStringLiteral(R"({"Logs":[{"Rssi":-70,"Msg":"a"},{"Rssi":-110,"Msg":"b"}]})"), columns, *table);
    sg->SetTable(table);
    const QString tsf = w.GetTSFText();
    sg->sortBy(columns.indexOf(QStringLiteral("Rssi")), ViewSortDir::Ascending);
    sg->setSearchText(QStringLiteral("b"));
    ASSERT_EQ(sg->visibleRowCount(), 1);
    EXPECT_EQ(w.GetTSFText(), tsf);

    std::unique_ptr<QMenu> menu(sg->headerMenu(0));
    for (QAction* a : menu->actions())
        if (a->text() == QLatin1String("Reset columns"))
            a->trigger();
    menu.reset();
    EXPECT_EQ(w.logic().slHdr().names(), QStringList({"Cnt", "Msg", "Rssi"}));
    stop();
    EXPECT_EQ(setting(QStringLiteral("Hdr")), QStringLiteral("Cnt|Msg|Rssi|"));
}

TEST_F(Form7Test, TypingACompanyLooksUpItsPasswordsAndUserAtEveryLetterAndClearsTheResults) {
    SavePWD(sandbox.ini(), QStringLiteral("Pwd_Ab"), QStringLiteral("s3cret"), key());
    SavePWD(sandbox.ini(), QStringLiteral("PwdTeko_Ab"), QStringLiteral("staff"), key());
    sandbox.ini().writeString(QStringLiteral("Form7"), QStringLiteral("UserTeko_Ab"), QStringLiteral("anna"));
    TForm7& w = start();
    holdReply();
    w.edCompany->setText(QStringLiteral("A"));
    EXPECT_TRUE(resultsCleared());
    EXPECT_EQ(w.edPassword->text(), QString());
    holdReply();
    w.edCompany->setText(QStringLiteral("Ab"));
    EXPECT_TRUE(resultsCleared());
    EXPECT_EQ(w.edPassword->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(w.edPasswordTeko->text(), QStringLiteral("staff"));
    EXPECT_EQ(w.edUserTeko->text(), QStringLiteral("anna"));

    // The next start restores the company before the key exists; the start's own look-up then
    // fills the password in.
    TForm7& again = restart();
    EXPECT_EQ(again.edCompany->text(), QStringLiteral("Ab"));
    EXPECT_EQ(again.edPassword->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(again.edUserTeko->text(), QStringLiteral("anna"));
    EXPECT_TRUE(sandbox.boxes.empty());
}

TEST_F(Form7Test, ACompanyWhoseStoredPasswordCannotBeReadKeepsNothingOfThePreviousOne) {
    sandbox.ini().writeString(QStringLiteral("Passwords"), QStringLiteral("Pwd_Bad"),
                              QStringLiteral("0E00000ZZZ00000000000000000000"));
    TForm7& w = start();
    w.edPassword->setText(QStringLiteral("teko's"));
    holdReply();
    w.edCompany->setText(QStringLiteral("Bad"));
    EXPECT_EQ(sandbox.boxes.size(), 1u);
    EXPECT_EQ(w.edPassword->text(), QString());
    EXPECT_TRUE(resultsCleared());
}

TEST_F(Form7Test, EveryQueryInputClearsTheResultsButThePasswordDoesNot) {
    TForm7& w = start();
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"device", [&] { w.edDevEUI->setText(QStringLiteral("0011")); }},
        {"points", [&] { w.edPCnt->setText(QStringLiteral("5")); }},
        {"only gps", [&] { w.cbOnlyGPS->click(); }},
        {"extra info", [&] { w.cbExtraInfo->click(); }},
        {"start date", [&] { w.dteStart->setDate(QDate(2025, 1, 2)); }},
        {"end time", [&] { w.tmeEnd->setTime(QTime(12, 0, 0)); }},
        {"protocol",
         [&] {
             w.cbProtocol->setCurrentIndex(1);
             emit w.cbProtocol->activated(1);
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        holdReply();
        change();
        EXPECT_TRUE(resultsCleared());
    }
    EXPECT_EQ(setting(QStringLiteral("Protocol")), QStringLiteral("Develop"));

    holdReply();
    w.edPassword->setText(QStringLiteral("typed"));
    EXPECT_FALSE(resultsCleared());
    EXPECT_TRUE(exportEnabled());
}

TEST_F(Form7Test, ChangingOnlyTheStartTimeKeepsTheStartDate) {
    TForm7& w = start();
    w.tmeStart->setTime(QTime(6, 30, 0));
    const DateTime expected = 45990.0 + 6.5 / 24;
    EXPECT_NEAR(w.logic().dtStart(), expected, 1e-9);
    EXPECT_NEAR(sandbox.ini().readFloat(QStringLiteral("Form7"), QStringLiteral("dtStart"), 0), expected, 1e-9);
    w.dteEnd->setDate(QDate(2025, 12, 31));
    EXPECT_NEAR(w.logic().dtEnd(), fromQDate(QDate(2025, 12, 31)) + 1 - 1.0 / 86400, 1e-9);
}

TEST_F(Form7Test, TheConsoleIsOfferedOnStaffMachinesOnly) {
    sandbox.write("[Form7]\r\nCB_cbExtra=1\r\nProvider=sigfox\r\n");
    {
        TForm7& w = start();
        EXPECT_FALSE(w.cbExtra->isVisibleTo(&w));
        EXPECT_FALSE(w.cbExtra->isChecked());
        EXPECT_FALSE(w.Panel2->isVisibleTo(&w));
        stop();
    }
    EXPECT_EQ(setting(QStringLiteral("CB_cbExtra")), QStringLiteral("0"));

    setHDNameForTesting(developerSerial2());
    sandbox.ini().writeBool(QStringLiteral("Form7"), QStringLiteral("CB_cbExtra"), true);
    TForm7& w = start();
    EXPECT_TRUE(w.cbExtra->isVisibleTo(&w));
    EXPECT_TRUE(w.Panel2->isVisibleTo(&w));
    EXPECT_EQ(w.cbProvider->currentText(), QStringLiteral("Sigfox"));
    w.cbExtra->click();
    EXPECT_FALSE(w.Panel2->isVisibleTo(&w));
    w.cbExtra->click();
    EXPECT_TRUE(w.Panel2->isVisibleTo(&w));
}

TEST_F(Form7Test, TheCommandsListIsReadAtStartAndWrittenAtClose) {
    const QString path = DataPath() + QStringLiteral("edCommands.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("https://a.example/json/GetDeviceLog?x=1\r\nhttps://b.example/json/Status\r\n");
    }
    TForm7& w = start();
    EXPECT_EQ(w.edCommands->toPlainText(),
              QStringLiteral("https://a.example/json/GetDeviceLog?x=1\nhttps://b.example/json/Status"));
    w.edCommands->setPlainText(QStringLiteral("https://c.example/{x}\n"));
    stop();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    EXPECT_TRUE(looksLikeRtf(content));
    EXPECT_EQ(commandsFromBytes(content), QStringList({"https://c.example/{x}"}));
}

TEST_F(Form7Test, AFailingStartShowsOneBoxKeepsTheTimersAndLosesNoStoredList) {
    sandbox.write("[Form7]\r\nHdr=A|B|\r\n[Passwords]\r\nPwd_Teko=ZZ\r\n");
    TForm7& w = start();
    ASSERT_EQ(sandbox.boxes.size(), 1u);
    EXPECT_EQ(sandbox.boxes[0].caption, QStringLiteral("Error in initialize"));
    ASSERT_NE(w.Tmr50(), nullptr);
    EXPECT_TRUE(w.Tmr50()->isActive());
    EXPECT_TRUE(w.Tmr1000()->isActive());
    EXPECT_TRUE(w.isVisible());
    stop();
    EXPECT_EQ(setting(QStringLiteral("Hdr")), QStringLiteral("A|B|"));
    EXPECT_EQ(sandbox.boxes.size(), 1u);
}

TEST_F(Form7Test, BufferedMessagesReachTheLogPaneWhenTheQueueIsEmpty) {
    TForm7& w = start();
    TQVMessageRec rec;
    rec.Msg = QStringLiteral("from the buffer\r\n");
    rec.Color = rgbColor(0, 0, 255);
    msgBufPost(rec);
    runEventLoopFor(50);
    ASSERT_EQ(w.edLog->lineCount(), 1);
    EXPECT_EQ(w.edLog->Line(0), QStringLiteral("from the buffer||"));
    EXPECT_EQ(w.edLog->lineColor(0), QColor(0, 255, 255));
}

namespace {
// The stored state of a machine that is used to the console, with a list of columns, a protocol and
// a time window of its own.
const QByteArray keptState = "[Form7]\r\nCB_cbExtra=1\r\nHdr=A|B|\r\nProtocol=Develop\r\n"
                             "dtStart=45900.25\r\ndtEnd=45910.5\r\n";

struct FailedStartCase {
    const char* name;
    QByteArray content;
    // Turns the sandbox's file into the case's; false when it cannot here.
    std::function<bool(const QString& path)> spoil;
    const char* reason;    // in the box's text; the password store words its own message
    bool storedTimeWindow; // whether the stored time window could be read
    bool fileUnchanged;    // a file that cannot be written keeps its bytes
};

bool keepFile(const QString&) {
    return true;
}
bool makeReadOnly(const QString& path) {
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
}
// The settings file cannot be read (a folder stands where it should be).
bool makeUnreadable(const QString& path) {
    return QFile::remove(path) && QDir().mkdir(path);
}

class Form7FailedStartTest : public Form7Test, public ::testing::WithParamInterface<FailedStartCase> {};

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
} // namespace

// Whatever step fails, the window is usable as it shows: one box names the file and the reason, the
// pickers show the time window that a Download sends, no password is entered, no reply is held, and
// the console stays hidden on a non-staff machine. Nothing the start did not read is overwritten.
TEST_P(Form7FailedStartTest, LeavesAConsistentWindowAndTheFileAsItWas) {
    const FailedStartCase& c = GetParam();
    sandbox.write(c.content);
    ASSERT_TRUE(c.spoil(sandbox.path()));
    const QByteArray before = fileBytes(sandbox.path());

    TForm7& w = start();
    ASSERT_EQ(sandbox.boxes.size(), 1u);
    EXPECT_EQ(sandbox.boxes[0].caption, QStringLiteral("Error in initialize"));
    EXPECT_TRUE(sandbox.boxes[0].text.contains(sandbox.path())) << sandbox.boxes[0].text.toStdString();
    EXPECT_TRUE(sandbox.boxes[0].text.contains(QLatin1String(c.reason))) << sandbox.boxes[0].text.toStdString();

    EXPECT_NEAR(combinePickers(w.dteStart->date(), w.tmeStart->time()), w.logic().dtStart(), 1e-6);
    EXPECT_NEAR(combinePickers(w.dteEnd->date(), w.tmeEnd->time()), w.logic().dtEnd(), 1e-6);
    EXPECT_DOUBLE_EQ(w.logic().dtStart(), c.storedTimeWindow ? 45900.25 : 45990.0);
    EXPECT_TRUE(w.edPassword->text().isEmpty());
    EXPECT_TRUE(w.edPassword->isVisibleTo(&w));
    EXPECT_FALSE(w.edPasswordTeko->isVisibleTo(&w));
    EXPECT_FALSE(w.cbExtra->isVisibleTo(&w));
    EXPECT_FALSE(w.Panel2->isVisibleTo(&w));
    EXPECT_FALSE(w.cbProtocol->currentText().isEmpty());
    EXPECT_TRUE(w.logic().jsonResp().isEmpty());
    EXPECT_FALSE(exportEnabled());
    // The message buffer is open, even where its counter could not be stored.
    TQVMessageRec rec;
    rec.Msg = QStringLiteral("from the buffer\r\n");
    msgBufPost(rec);
    runEventLoopFor(50);
    EXPECT_EQ(w.edLog->lineCount(), 1);

    // Using the window and closing it brings no further box.
    w.tmeStart->setTime(QTime(7, 0, 0));
    w.cbProtocol->setCurrentIndex(0);
    emit w.cbProtocol->activated(0);
    w.move(40, 50);
    stop();
    EXPECT_EQ(sandbox.boxes.size(), 1u);
    if (c.fileUnchanged) {
        EXPECT_EQ(fileBytes(sandbox.path()), before);
    }
    EXPECT_EQ(setting(QStringLiteral("Hdr")), QFileInfo(sandbox.path()).isDir() ? "<none>" : "A|B|");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Form7FailedStartTest,
    ::testing::Values(FailedStartCase{"readOnlyFile", keptState, makeReadOnly, "read-only", true, true},
                      FailedStartCase{"unreadableFile", keptState, makeUnreadable, "Cannot read", false, true},
                      FailedStartCase{"nonHexPassword",
                                      keptState + "[Passwords]\r\nPwd_Teko=0E00000ZZZ00000000000000000000\r\n",
                                      keepFile, "", true, false}),
    [](const ::testing::TestParamInfo<FailedStartCase>& info) { return std::string(info.param.name); });

// A file that stops being writable while the window runs is reported at the first save, and only then.
TEST_F(Form7Test, ASettingsFileThatBecomesReadOnlyIsReportedOnce) {
    TForm7& w = start();
    ASSERT_TRUE(sandbox.boxes.empty());
    ASSERT_TRUE(makeReadOnly(sandbox.path()));
    const QByteArray before = fileBytes(sandbox.path());
    w.tmeStart->setTime(QTime(7, 0, 0));
    ASSERT_EQ(sandbox.boxes.size(), 1u);
    EXPECT_TRUE(sandbox.boxes[0].text.contains(sandbox.path()));
    EXPECT_TRUE(sandbox.boxes[0].text.contains(QStringLiteral("read-only")));
    w.tmeEnd->setTime(QTime(8, 0, 0));
    stop();
    EXPECT_EQ(sandbox.boxes.size(), 1u);
    EXPECT_EQ(fileBytes(sandbox.path()), before);
}

// SIGTERM while the start's error box waits for the user: the box closes, the window closes as the
// user would close it, and the state it keeps is saved.
TEST_F(Form7Test, ASignalClosesTheStartBoxAndTheWindowAndSaves) {
    sandbox.write("[Form7]\r\n[Passwords]\r\nPwd_Teko=0E00000ZZZ00000000000000000000\r\n");
    window = std::make_unique<TForm7>();
    TerminationSignals termination(window.get());
    bool stuck = false;
    {
        const ScopedMessageBoxSink modal({}); // the real, modal box
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        // Should the box stay, the test ends it rather than hang.
        QTimer::singleShot(20000, [&stuck] {
            stuck = true;
            endMessageBoxes();
        });
        window->edDevEUI->setText(QStringLiteral("70B3D5E75E00ABCD"));
        window->show();
    }
    EXPECT_FALSE(stuck);
    EXPECT_TRUE(termination.Received());
    EXPECT_FALSE(window->isVisible());
    // A box after the signal does not wait for the user.
    {
        const ScopedMessageBoxSink modal({});
        showMessageBox(QStringLiteral("late"), QStringLiteral("not waited for"));
    }
    window.reset();
    resumeMessageBoxes();
    EXPECT_EQ(setting(QStringLiteral("ED_edDevEUI")), QStringLiteral("70B3D5E75E00ABCD"));
    EXPECT_NE(setting(QStringLiteral("FormWidth")), QStringLiteral("<none>"));
}

namespace {
QString shownValue(const QWidget* input) {
    if (auto* combo = qobject_cast<const QComboBox*>(input))
        return combo->currentText();
    return static_cast<const QAbstractSpinBox*>(input)->text();
}
} // namespace

TEST_F(Form7Test, TheWheelChangesADateTimeOrChoiceOnlyWhileItHasTheFocus) {
    setHDNameForTesting(developerSerial2()); // the console's network choice too
    sandbox.write("[Form7]\r\nCB_cbExtra=1\r\n");
    TForm7& w = start();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Each turned the way that changes its value (the start time stands at its lowest, 00:00:00).
    const std::pair<QWidget*, int> inputs[] = {{w.dteStart, -1}, {w.tmeStart, 1},    {w.dteEnd, -1},
                                               {w.tmeEnd, -1},   {w.cbProtocol, -1}, {w.cbProvider, -1}};
    for (auto [input, notch] : inputs) {
        SCOPED_TRACE(qPrintable(input->objectName()));
        ASSERT_TRUE(input->isVisible());
        w.edDevEUI->setFocus();
        holdReply();
        const QString before = shownValue(input);
        const QByteArray stored = settingsFile();
        TurnWheelOver(input, notch);
        EXPECT_EQ(shownValue(input), before);
        EXPECT_FALSE(input->hasFocus());
        EXPECT_TRUE(exportEnabled());
        EXPECT_EQ(settingsFile(), stored);

        input->setFocus();
        TurnWheelOver(input, notch);
        EXPECT_NE(shownValue(input), before);
    }
}

TEST_F(Form7Test, AClickOnTheCaptionOfAFlagTogglesItAndClearsTheResults) {
    TForm7& w = start();
    for (auto [caption, box] : {std::pair<QLabel*, QCheckBox*>{w.Label1, w.cbOnlyGPS}, {w.Label8, w.cbExtraInfo}}) {
        SCOPED_TRACE(qPrintable(caption->text()));
        holdReply();
        QTest::mouseClick(caption, Qt::LeftButton);
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(resultsCleared());
        QTest::mouseClick(caption, Qt::LeftButton);
        EXPECT_FALSE(box->isChecked());
    }
}

TEST_F(Form7Test, MaxPointsShowsSevenDigitsWhole) {
    TForm7& w = start();
    w.edPCnt->setText(QStringLiteral("1000000"));
    // Scrolled text would bring the caret at the end nearer to the start than the text is wide.
    const auto caretX = [&](int position) {
        w.edPCnt->setCursorPosition(position);
        w.edPCnt->grab(); // the edit scrolls its text when it paints
        return w.edPCnt->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const int start = caretX(0);
    const int end = caretX(7);
    EXPECT_GE(end - start, w.edPCnt->fontMetrics().horizontalAdvance(QStringLiteral("1000000")));
    EXPECT_TRUE(w.edPCnt->font().bold());
}

// The presets set both pickers as the user would; "Until now" locks the end pickers, and a restart
// reads it back and ends at the time of the start, not at the stale end of the file.
TEST_F(Form7Test, PresetsSetThePickersAndUntilNowIsKept) {
    TForm7& w = start();
    holdReply();
    w.timePresets->presetButton(TimePreset::Last24Hours)->click();
    EXPECT_TRUE(resultsCleared());
    EXPECT_EQ(QDateTime(w.dteStart->date(), w.tmeStart->time()), QDateTime(QDate(2025, 12, 8), QTime(18, 0)));
    EXPECT_EQ(QDateTime(w.dteEnd->date(), w.tmeEnd->time()), QDateTime(QDate(2025, 12, 9), QTime(18, 0)));
    EXPECT_EQ(setting(QStringLiteral("dtStart")), QStringLiteral("45999.75"));
    EXPECT_EQ(setting(QStringLiteral("dtEnd")), QStringLiteral("46000.75"));

    w.timePresets->untilNow()->click();
    EXPECT_EQ(setting(QStringLiteral("UntilNow")), QStringLiteral("1"));
    EXPECT_FALSE(w.dteEnd->isEnabled());
    EXPECT_FALSE(w.tmeEnd->isEnabled());
    stop();
    sandbox.ini().writeString(QStringLiteral("Form7"), QStringLiteral("dtEnd"), QStringLiteral("45990.5"));

    TForm7& again = start();
    EXPECT_TRUE(again.timePresets->untilNow()->isChecked());
    EXPECT_FALSE(again.dteEnd->isEnabled());
    EXPECT_EQ(QDateTime(again.dteEnd->date(), again.tmeEnd->time()), QDateTime(QDate(2025, 12, 9), QTime(18, 0)));
    again.timePresets->untilNow()->click();
    EXPECT_TRUE(again.dteEnd->isEnabled());
    EXPECT_EQ(setting(QStringLiteral("UntilNow")), QStringLiteral("0"));
    stop();
    // The check box is kept under its one key only.
    const QString file = QString::fromUtf8(settingsFile());
    EXPECT_EQ(file.count(QStringLiteral("UntilNow")), 1) << file.toStdString();
}

// The window opens at any size it could be made, the narrowest too: the start hides the console only
// after the size is read, and the size is not held to the wider window that the console needs.
TEST_F(Form7Test, ANarrowWindowIsRestoredAtItsWidth) {
    TForm7& w = start();
    const QSize narrowest = w.minimumSizeHint();
    ASSERT_LT(narrowest.width(), 1000);
    w.layout()->activate(); // as the event loop does once the console is hidden
    w.resize(narrowest.width(), 520);
    ASSERT_EQ(w.width(), narrowest.width());
    TForm7& again = restart();
    EXPECT_EQ(again.size(), QSize(narrowest.width(), 520));
    EXPECT_EQ(setting(QStringLiteral("FormWidth")).toInt(), narrowest.width());
}

// A DevEUI or MaxPoints that cannot be right gets a hint beside it for as long as it stays so; the
// text is left as typed and Download stays open.
TEST_F(Form7Test, InputsThatCannotBeRightShowAHintWithoutBlockingDownload) {
    TForm7& w = start();
    QLabel* devHint = w.inputHints().devEuiHint();
    QLabel* pointsHint = w.inputHints().maxPointsHint();
    EXPECT_FALSE(devHint->isVisible());
    EXPECT_FALSE(pointsHint->isVisible());
    const int pagesTop = w.PageControl1->y();
    w.edDevEUI->setText(QStringLiteral("0004A30B001C2D3"));
    w.edPCnt->setText(QStringLiteral("100d"));
    EXPECT_TRUE(devHint->isVisible());
    EXPECT_EQ(devHint->text(), QStringLiteral("A DevEUI has 16 hexadecimal digits"));
    EXPECT_TRUE(pointsHint->isVisible());
    EXPECT_EQ(pointsHint->text(), QStringLiteral("MaxPoints is a whole number"));
    EXPECT_EQ(devHint->palette().color(QPalette::WindowText), QColor(255, 100, 100));
    EXPECT_EQ(w.edDevEUI->text(), QStringLiteral("0004A30B001C2D3"));
    EXPECT_EQ(w.edPCnt->text(), QStringLiteral("100d"));
    EXPECT_TRUE(w.btnDownload->isEnabled());
    // Beside its input, and nothing moves when it shows.
    EXPECT_GT(devHint->mapTo(&w, QPoint(0, 0)).x(), w.edDevEUI->mapTo(&w, QPoint(w.edDevEUI->width(), 0)).x());
    EXPECT_LE(qAbs(devHint->mapTo(&w, QPoint(0, 0)).y() - w.edDevEUI->mapTo(&w, QPoint(0, 0)).y()), 4);
    EXPECT_EQ(w.PageControl1->y(), pagesTop);
    w.edDevEUI->setText(QStringLiteral("0004a30b001c2d3e"));
    w.edPCnt->setText(QStringLiteral("250"));
    EXPECT_FALSE(devHint->isVisible());
    EXPECT_FALSE(pointsHint->isVisible());
    // The start reads the kept texts: a kept wrong one shows its hint at once.
    w.edPCnt->setText(QStringLiteral(""));
    TForm7& again = restart();
    EXPECT_TRUE(again.inputHints().maxPointsHint()->isVisible());
}

// The page keys work from any input; Ctrl+Q closes; F1 opens the README.
TEST_F(Form7Test, KeysSwitchPagesCloseAndOpenTheGuide) {
    TForm7& w = start();
    QApplication::setActiveWindow(&w);
    w.edDevEUI->setFocus();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
    };
    const Case cases[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, 2},
        {Qt::Key_Tab, Qt::ControlModifier, 3},
        {Qt::Key_Tab, Qt::ControlModifier, 4},
        {Qt::Key_Tab, Qt::ControlModifier, 0}, // round to the first
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 4},
        {Qt::Key_PageUp, Qt::ControlModifier, 3},
        {Qt::Key_PageUp, Qt::ControlModifier, 2},
    };
    for (const Case& c : cases) {
        QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
        EXPECT_EQ(w.PageControl1->currentIndex(), c.page) << c.key;
    }
    w.PageControl1->setFocus(); // the page tabs themselves
    QTest::keyClick(w.PageControl1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(w.PageControl1->currentIndex(), 3);

    QStringList opened;
    w.keys().setGuideOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    QTest::keyClick(w.edDevEUI, Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().endsWith(QStringLiteral("/README.md")));
    EXPECT_TRUE(QFileInfo(opened.first()).isFile());
    EXPECT_TRUE(sandbox.boxes.empty());

    QTest::keyClick(w.edDevEUI, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(w.isVisible());
    window.reset();
    EXPECT_EQ(setting(QStringLiteral("PC_PageControl1")), QStringLiteral("3")); // closed as the user closes
}

// Enter in a query input, F5 and Ctrl+R press Download.
TEST_F(Form7Test, EnterF5AndCtrlRStartDownload) {
    sandbox.ini().writeString(QStringLiteral("Form7"), QStringLiteral("JsonURLHTTPS1"),
                              QStringLiteral("https://127.0.0.1:1/services/")); // refused at once
    TForm7& w = start();
    QApplication::setActiveWindow(&w);
    QSignalSpy pressed(w.btnDownload, &QPushButton::clicked);
    struct Case {
        QWidget* at;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {w.edDevEUI, Qt::Key_Return, Qt::NoModifier}, {w.edPCnt, Qt::Key_Enter, Qt::KeypadModifier},
        {w.dteStart, Qt::Key_Return, Qt::NoModifier}, {w.cbOnlyGPS, Qt::Key_Return, Qt::NoModifier},
        {w.edLog, Qt::Key_F5, Qt::NoModifier},        {w.edCompany, Qt::Key_R, Qt::ControlModifier},
    };
    int expected = 0;
    for (const Case& c : cases) {
        c.at->setFocus();
        QTest::keyClick(c.at, c.key, c.modifiers);
        EXPECT_EQ(pressed.count(), ++expected) << c.at->objectName().toStdString();
        QTRY_VERIFY_WITH_TIMEOUT(!w.requestRunning(), 30000);
    }
}

// Tab follows the screen: the inputs, the time presets, the buttons in their row; a date or time
// picker is one stop.
TEST_F(Form7Test, TabFollowsTheScreen) {
    TForm7& w = start();
    holdReply(); // the export buttons take the keyboard while they are enabled
    QApplication::setActiveWindow(&w);
    w.edCompany->setFocus();
    const QList<QWidget*> expected = {w.edPassword,
                                      w.cbProtocol,
                                      w.edDevEUI,
                                      w.dteStart,
                                      w.tmeStart,
                                      w.dteEnd,
                                      w.tmeEnd,
                                      w.edPCnt,
                                      w.cbOnlyGPS,
                                      w.cbExtraInfo,
                                      w.timePresets->presetButton(TimePreset::Last24Hours),
                                      w.timePresets->presetButton(TimePreset::Last7Days),
                                      w.timePresets->presetButton(TimePreset::Last30Days),
                                      w.timePresets->untilNow(),
                                      w.btnDownload,
                                      w.btnOpen,
                                      w.btnExportJson,
                                      w.btnClpBrdJSON,
                                      w.btnExportTSF,
                                      w.btnClpBrdTSF,
                                      w.btnExportAs};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << "expected " << next->objectName().toStdString() << ", at "
                                                     << QApplication::focusWidget()->objectName().toStdString();
    }
    w.tmeEnd->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.tmeEnd, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.dteEnd);
}

// The clipboard notice is a note at the mouse: no title bar, and the keyboard stays where it was; it
// shows for one and a half seconds.
TEST_F(Form7Test, TheClipboardNoticeIsAFramelessNote) {
    TForm7& w = start();
    TfrmSplash1 notice(&w);
    EXPECT_TRUE(notice.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(notice.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(notice.Label1->text(), QStringLiteral("Data is placed on clipboard."));
    EXPECT_EQ(notice.Label2->text(), QStringLiteral("Ready to copy in Excel or a text editor."));
    // Shown, it counts its one and a half seconds.
    notice.show();
    EXPECT_TRUE(notice.Timer1->isActive());
    EXPECT_EQ(notice.Timer1->interval(), 1500);
    notice.hide();
}
