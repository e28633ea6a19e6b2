/*
 * Tests the day-number conversions and presets of the time window, the reading and writing of the
 * commands file, and the input hints. They also drive MainWindowLogic against a
 * RecordingWindowView. The fixture gives each of those tests its own settings file in a temporary
 * folder and pretends the machine is not a staff machine; its destructor undoes both. Each fixture
 * test starts the logic as the window does: startDefaults, then Initialize, then startFailed if
 * that throws. It then checks what the logic wrote to the view, the settings file and the commands
 * file.
 */
#include "Clock.h"
#include "CommandsFile.h"
#include "Environment.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "InputHints.h"
#include "MainWindowLogic.h"
#include "MsgBuffer.h"
#include "PasswordStore.h"
#include "RecordingWindowView.h"
#include "SettingsSaver.h"
#include "TimeWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>

// A DateTime counts days, and its fraction is the time of day. For now = 46000.75 (18:00), the
// start is midnight ten days back, 45990. The end is one second before the next midnight, 46001 −
// 1/86400, which reads as 23:59:59.
TEST(TimeWindow, DefaultsArePastMidnightTenDaysBackAndOneSecondBeforeTomorrow) {
    struct Case {
        DateTime now;
        DateTime start;
        DateTime end;
    };
    // The last case is 0.99999 of a day, about 23:59:59.1, which still belongs to day 46000.
    const Case cases[] = {
        {46000.75, 45990.0, 46001.0 - 1.0 / 86400},
        {46000.0, 45990.0, 46001.0 - 1.0 / 86400},
        {46000.99999, 45990.0, 46001.0 - 1.0 / 86400},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(defaultStart(c.now), c.start);
        EXPECT_DOUBLE_EQ(defaultEnd(c.now), c.end);
        EXPECT_EQ(toQTime(defaultEnd(c.now)), QTime(23, 59, 59));
    }
}

TEST(TimeWindow, PickersAndDateTimeConvertBothWays) {
    EXPECT_EQ(toQDate(0), QDate(1899, 12, 30));
    // A fraction of 0.25 of a day is 6:00, and combinePickers reverses the split exactly.
    EXPECT_EQ(toQDate(45356.25), QDate(2024, 3, 5));
    EXPECT_EQ(toQTime(45356.25), QTime(6, 0, 0));
    EXPECT_DOUBLE_EQ(combinePickers(QDate(2024, 3, 5), QTime(6, 0, 0)), 45356.25);
    const DateTime t = combinePickers(QDate(2024, 3, 15), QTime(23, 59, 59));
    EXPECT_EQ(toQDate(t), QDate(2024, 3, 15));
    EXPECT_EQ(toQTime(t), QTime(23, 59, 59));
}

TEST(TimeWindow, PresetsReachBackFromNowToTheSecond) {
    // The extra 0.6 second lies below the whole second. The expected times all read 18:00:00, so
    // it never carries over into the window.
    const DateTime now = 46000.75 + 0.6 / 86400; // 09/12/2025 18:00:00.6
    const struct {
        TimePreset preset;
        QDateTime start;
    } cases[] = {
        {TimePreset::Last24Hours, QDateTime(QDate(2025, 12, 8), QTime(18, 0))},
        {TimePreset::Last7Days, QDateTime(QDate(2025, 12, 2), QTime(18, 0))},
        {TimePreset::Last30Days, QDateTime(QDate(2025, 11, 9), QTime(18, 0))},
    };
    for (const auto& c : cases) {
        // Each preset keeps the same end and reaches back 1, 7 or 30 days to the same time of day.
        const auto [start, end] = presetWindow(c.preset, now);
        EXPECT_EQ(QDateTime(toQDate(start), toQTime(start)), c.start);
        EXPECT_EQ(QDateTime(toQDate(end), toQTime(end)), QDateTime(QDate(2025, 12, 9), QTime(18, 0)));
    }
    EXPECT_DOUBLE_EQ(wholeSecond(46000.75), 46000.75); // a whole second stays
}

TEST(ProtocolChoice, FindsItemsWithoutRegardToCase) {
    const QStringList items = {"HTTPS", "Develop"};
    EXPECT_EQ(findItemIgnoringCase(items, "https"), 0);
    EXPECT_EQ(findItemIgnoringCase(items, "DEVELOP"), 1);
    // A prefix such as "HTTP" and the empty text find nothing, so the result is -1.
    EXPECT_EQ(findItemIgnoringCase(items, "HTTP"), -1);
    EXPECT_EQ(findItemIgnoringCase(items, ""), -1);
}

TEST(CommandsFile, RichTextRoundTripsEveryCharacter) {
    // The lines contain the characters that rich text escapes ({, } and \), a tab, non-ASCII
    // letters and an empty line. Each must come back unchanged.
    const QStringList lines = {"https://x.example/json/Op?a=1&b={2}", "back\\slash \ttab", "caf\u00e9 \u20ac \u0142",
                               "", "last"};
    EXPECT_EQ(commandsFromBytes(commandsToRtf(lines)), lines);
    // An empty list gives an empty list, not one empty line.
    EXPECT_EQ(commandsFromBytes(commandsToRtf({})), QStringList());
}

TEST(CommandsFile, ReadsWhatARichEditOnWindowsSaved) {
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1043{\\fonttbl{\\f0\\fnil\\fcharset0 Tahoma;}}\r\n"
        "{\\colortbl ;\\red0\\green0\\blue128;}\r\n"
        "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
        "\\pard\\cf1\\b\\f0\\fs17 https://srv.example:1080/json/GetDeviceLog?Company=Teko\\par\r\n"
        "Caf\\'e9 \\u8364?\\par\r\n"
        "}\r\n";
    EXPECT_EQ(commandsFromBytes(rtf),
              QStringList({"https://srv.example:1080/json/GetDeviceLog?Company=Teko", "Caf\u00e9 \u20ac"}));
}

TEST(CommandsFile, PlainTextIsReadAsUtf8OrWindows1252) {
    // CR LF, LF and a lone CR each end a line, and the final line break adds no empty line.
    EXPECT_EQ(commandsFromBytes("one\r\ntwo\nthree\rfour\n"), QStringList({"one", "two", "three", "four"}));
    EXPECT_EQ(commandsFromBytes("caf\xc3\xa9\n"), QStringList({"caf\u00e9"}));
    // 0xE9 on its own is not valid UTF-8, so the whole text is read as Windows-1252, where 0x80 is
    // the euro sign.
    EXPECT_EQ(commandsFromBytes("caf\xe9 \x80\n"), QStringList({"caf\u00e9 \u20ac"}));
    EXPECT_EQ(commandsFromBytes(""), QStringList());
}

TEST(CommandsFile, AMissingFileReadsNothingAndAnUnwritableOneThrows) {
    QTemporaryDir dir;
    QStringList lines = {"kept"};
    // A missing file returns false and leaves the list as it was.
    EXPECT_FALSE(readCommandsFile(dir.filePath("missing.txt"), lines));
    EXPECT_EQ(lines, QStringList({"kept"}));
    EXPECT_THROW(writeCommandsFile(dir.filePath("no/such/folder/edCommands.txt"), lines), Exception);
    // Writing an empty list still creates the file, which then reads as true with no lines.
    writeCommandsFile(dir.filePath("edCommands.txt"), {});
    EXPECT_TRUE(readCommandsFile(dir.filePath("edCommands.txt"), lines));
    EXPECT_TRUE(lines.isEmpty());
}

// A file-size limit (or a full disk) met while the new content is flushed: the write fails and the old
// file stays, rather than being replaced by what fitted.
TEST(CommandsFile, AWriteThatDoesNotFitKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("edCommands.txt");
    writeCommandsFile(path, {"old"});
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();

    // The limit of 512 bytes is far below what 100 lines of about 50 characters need. SIGXFSZ is
    // ignored so that the write fails with an error instead of the signal's default action ending
    // the test process.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        writeCommandsFile(path, QStringList(100, QStringLiteral("https://srv.example/json/GetDeviceLog?Company=Teko")));
    } catch (const Exception&) {
        failed = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(failed);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The old file must be unchanged, byte for byte.
    EXPECT_EQ(old.readAll(), before);
}

// ---- The window's logic against a window without widgets ------------------------------------------

namespace {
// A serial that is neither of the two staff serials.
std::int32_t otherSerial() {
    // If the second staff serial is the developer serial + 1, then + 2 is used, which matches
    // neither.
    return developerSerial() + 1 == developerSerial2() ? developerSerial() + 2 : developerSerial() + 1;
}

// A settings file and its data folder of their own, the logic on a recording window, and a machine
// that is no staff machine.
class WindowLogicTest : public ::testing::Test {
protected:
    // Points the settings at this test's own file and makes the machine a non-staff one. Both are
    // global, so the destructor undoes them.
    WindowLogicTest() {
        setIniPath(iniPath());
        setHDNameForTesting(otherSerial());
    }
    ~WindowLogicTest() override {
        setIniPath(QString());
        // An empty path drops the test file, and readHDName goes back to the machine's own serial.
        readHDName();
    }

    QString iniPath() const { return dir.filePath(QStringLiteral("brimfold.ini")); }
    QString setting(const QString& key) const { return ini.readString(QStringLiteral("Form7"), key, "<none>"); }
    void setSetting(const QString& key, const QString& value) { ini.writeString(QStringLiteral("Form7"), key, value); }
    void storePassword(const QString& name, const QString& password) { SavePWD(ini, name, password, passwordKey()); }
    QString commandsFile() const { return DataPath() + cCommandsFileName; }
    QStringList storedCommands() const {
        QStringList lines;
        readCommandsFile(commandsFile(), lines);
        return lines;
    }
    // The start as the window runs it.
    void start(MainWindowLogic& started) {
        started.startDefaults();
        // The exception is rethrown after startFailed, so tests can expect it as the window would
        // see it.
        try {
            started.Initialize();
        } catch (...) {
            started.startFailed();
            throw;
        }
    }
    void start() { start(logic); }
    // A reply held and shown, as after a request: one opened from a file.
    void holdReply() {
        // The reply and the opened file are set first, and the counters are reset after them. Only
        // clears caused by the change under test then count.
        logic.SetJsonResp(QStringLiteral("{\"Logs\":[]}"));
        logic.setOpenedFile(QStringLiteral("/saved/reply.json"));
        view.resetClears();
    }
    // Each of the three result views must be emptied exactly once, and the opened file must be
    // gone from both the logic and the title.
    bool resultsCleared() const {
        return logic.jsonResp().isEmpty() && !view.exportEnabled && view.resultViewsClearedOnce() &&
               logic.openedFile().isEmpty() && view.openedFile.isEmpty();
    }
    bool resultsKept() const {
        return !logic.jsonResp().isEmpty() && view.exportEnabled && view.resultViewsUntouched() &&
               view.openedFile == QStringLiteral("/saved/reply.json");
    }

    // The members are built in declaration order. dir must exist before ini takes iniPath(), and
    // view and saver must exist before logic refers to them.
    QTemporaryDir dir;
    IniFile ini{iniPath()};
    SettingsSaver saver{ini};
    RecordingWindowView view;
    MainWindowLogic logic{view, saver, QStringLiteral("Form7")};
};
} // namespace

// Every company gets both its passwords and its user, or empty inputs, never those of the company
// before; the results go.
TEST_F(WindowLogicTest, TheCompanyBringsItsPasswordsAndUser) {
    // Passwords are stored under "Pwd_" and "PwdTeko_" plus the company, and the user under
    // "UserTeko_" plus the company.
    storePassword(QStringLiteral("Pwd_Ab"), QStringLiteral("s3cret"));
    storePassword(QStringLiteral("PwdTeko_Ab"), QStringLiteral("staff"));
    setSetting(QStringLiteral("UserTeko_Ab"), QStringLiteral("anna"));
    storePassword(QStringLiteral("Pwd_Solo"), QStringLiteral("only"));
    // This name contains "=", so it is built with passwordName rather than the plain prefix.
    storePassword(passwordName(QStringLiteral("a=b")), QStringLiteral("equals"));
    storePassword(QStringLiteral("PwdTeko_Staff"), QStringLiteral("second"));
    start();

    struct Case {
        const char* company;
        const char* password;
        const char* passwordTeko;
        const char* user;
    };
    // clang-format off
    const Case cases[] = {
        {"Ab",      "s3cret", "staff",  "anna"},
        {"Solo",    "only",   "",       ""},
        {"Staff",   "",       "second", ""},
        {"a=b",     "equals", "",       ""},
        {"Nobody",  "",       "",       ""},
        {"",        "",       "",       ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.company);
        // "before" in all three inputs makes any value left from an earlier case show up as a
        // failure.
        view.password = view.passwordTeko = view.userTeko = QStringLiteral("before");
        holdReply();
        view.company = QString::fromUtf8(c.company);
        logic.companyChanged();
        EXPECT_EQ(view.password, QString::fromUtf8(c.password));
        EXPECT_EQ(view.passwordTeko, QString::fromUtf8(c.passwordTeko));
        EXPECT_EQ(view.userTeko, QString::fromUtf8(c.user));
        EXPECT_TRUE(resultsCleared());
    }
}

// The base window restores the company before the start has made the key: nothing to decrypt with
// yet, so no password, but the user is known.
TEST_F(WindowLogicTest, BeforeTheKeyACompanyHasItsUserButNoPassword) {
    // No start() here, so no key has been made yet.
    storePassword(QStringLiteral("Pwd_Ab"), QStringLiteral("s3cret"));
    setSetting(QStringLiteral("UserTeko_Ab"), QStringLiteral("anna"));
    view.company = QStringLiteral("Ab");
    view.password = QStringLiteral("typed");
    // Even the password typed by hand is emptied.
    logic.companyChanged();
    EXPECT_EQ(view.password, QString());
    EXPECT_EQ(view.passwordTeko, QString());
    EXPECT_EQ(view.userTeko, QStringLiteral("anna"));
}

// A stored password that is no hexadecimal text is an error; the inputs after it keep their texts.
TEST_F(WindowLogicTest, AnUnreadableStoredPasswordIsNamedAndLeavesNothingOfThePreviousCompany) {
    storePassword(QStringLiteral("Pwd_Second"), QStringLiteral("first"));
    setSetting(QStringLiteral("UserTeko_First"), QStringLiteral("anna"));
    setSetting(QStringLiteral("UserTeko_Second"), QStringLiteral("bert"));
    // "ZZ" is no hexadecimal, so First fails at its first password, and its password input is left
    // empty.
    ini.writeString(QStringLiteral("Passwords"), QStringLiteral("Pwd_First"), QStringLiteral("ZZ"));
    // Second reads its password "first" and then fails on this value. That shows the order of the
    // look-up: the password, then the staff password, then the user, which keeps "before".
    ini.writeString(QStringLiteral("Passwords"), QStringLiteral("PwdTeko_Second"), QStringLiteral("0x12"));
    // Hexadecimal, but no password under this key: it cannot be decrypted.
    ini.writeString(QStringLiteral("Passwords"), QStringLiteral("Pwd_Garbled"),
                    QStringLiteral("0400000000112233445566778899AABBCCDDEEFF"));
    start();

    struct Case {
        const char* company;
        const char* password; // what the look-up filled in before it stopped
    };
    // All three cases throw, yet the results are cleared anyway.
    for (const Case& c : {Case{"First", ""}, Case{"Second", "first"}, Case{"Garbled", ""}}) {
        SCOPED_TRACE(c.company);
        view.password = view.passwordTeko = view.userTeko = QStringLiteral("before");
        holdReply();
        view.company = QString::fromUtf8(c.company);
        try {
            logic.companyChanged();
            ADD_FAILURE() << "no error";
        } catch (const EPasswordError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("of company \"%1\"").arg(view.company)))
                << e.message().toStdString();
        }
        EXPECT_EQ(view.password, QString::fromUtf8(c.password));
        EXPECT_EQ(view.passwordTeko, QString());
        EXPECT_EQ(view.userTeko, QStringLiteral("before"));
        EXPECT_TRUE(resultsCleared());
    }
}

// The console's check box only on a staff machine, the console only while the box is checked; the
// same after a start that ended at an error.
TEST_F(WindowLogicTest, TheConsoleIsOfferedOnStaffMachinesOnly) {
    struct Case {
        const char* machine;
        std::int32_t serial;
        bool restoredChecked;
        bool offered;
        bool shown;
    };
    // clang-format off
    const Case cases[] = {
        {"developer, checked",   developerSerial(),  true,  true,  true},
        {"second staff, checked", developerSerial2(), true,  true,  true},
        {"second staff",         developerSerial2(), false, true,  false},
        {"customer, checked",    otherSerial(),      true,  false, false},
        {"customer",             otherSerial(),      false, false, false},
    };
    // clang-format on
    for (const bool failedStart : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.machine) + (failedStart ? ", failed start" : ""));
            setHDNameForTesting(c.serial);
            view.extraVisible = true;
            view.extraChecked = c.restoredChecked;
            view.consoleVisible = false;
            logic.startDefaults();
            if (failedStart)
                logic.startFailed();
            else
                logic.Initialize();
            // On a customer machine the box is hidden and a restored check is taken off, so the
            // console stays hidden as well.
            EXPECT_EQ(view.extraVisible, c.offered);
            EXPECT_EQ(view.extraChecked, c.restoredChecked && c.offered);
            EXPECT_EQ(view.consoleVisible, c.shown);
        }
    }

    // Once started on a staff machine, each click shows the console exactly when the box is
    // checked.
    setHDNameForTesting(developerSerial());
    view.extraChecked = false;
    logic.extraClicked();
    EXPECT_FALSE(view.consoleVisible);
    view.extraChecked = true;
    logic.extraClicked();
    EXPECT_TRUE(view.consoleVisible);
}

TEST_F(WindowLogicTest, TheStoredProviderIsChosenWithoutRegardToCaseElseTheFirst) {
    struct Case {
        const char* stored; // nullptr: none stored
        int index;
    };
    // The settings persist between cases, so the case with nothing stored must come first. "Gone"
    // matches no item and falls back to index 0.
    for (const Case& c : {Case{nullptr, 0}, Case{"sigfox", 1}, Case{"Gone", 0}}) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        if (c.stored)
            setSetting(QStringLiteral("Provider"), QString::fromUtf8(c.stored));
        logic.startDefaults();
        logic.Initialize();
        EXPECT_EQ(view.providerIndex, c.index);
    }
}

// Every query input empties the results, so a held reply always belongs to the inputs on screen;
// the console and the message buffer leave them. Each change is stored at once.
TEST_F(WindowLogicTest, WhichInputsClearTheResults) {
    start();
    // With index 1 selected, the protocol and the provider store their second items, as the cases
    // below expect.
    view.protocolIndex = 1;
    view.providerIndex = 1;
    struct Case {
        const char* input;
        std::function<void()> change;
        bool clears;
        const char* key; // the setting it writes, or nullptr
        const char* value;
    };
    // The dates stored are day numbers: 0.25 of a day is 6:00 and 0.75 is 18:00. The buffered
    // message comes last, after every case that clears the log.
    const Case cases[] = {
        {"company", [&] { logic.companyChanged(); }, true, nullptr, nullptr},
        {"protocol", [&] { logic.protocolChanged(); }, true, "Protocol", "Develop"},
        {"start", [&] { logic.startChanged(QDate(2025, 1, 2), QTime(6, 0)); }, true, "dtStart", "45659.25"},
        {"end", [&] { logic.endChanged(QDate(2025, 1, 3), QTime(18, 0)); }, true, "dtEnd", "45660.75"},
        {"device, points, user, flags", [&] { logic.queryInputChanged(); }, true, nullptr, nullptr},
        {"console check box", [&] { logic.extraClicked(); }, false, nullptr, nullptr},
        {"provider", [&] { logic.providerChanged(); }, false, "Provider", "Sigfox"},
        {"buffered message",
         [&] {
             TQVMessageRec rec;
             rec.Msg = QStringLiteral("queued");
             msgBufPost(rec);
             logic.drainMessages();
         },
         false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        holdReply();
        c.change();
        EXPECT_TRUE(c.clears ? resultsCleared() : resultsKept());
        if (c.key) {
            EXPECT_EQ(setting(QString::fromUtf8(c.key)), QString::fromUtf8(c.value));
        }
    }
    // Exactly one line remains: the queued message, which no later clear removed.
    ASSERT_EQ(view.log.size(), 1u);
    EXPECT_EQ(view.log[0].text, QStringLiteral("queued"));
    EXPECT_DOUBLE_EQ(logic.dtStart(), 45659.25);
    EXPECT_DOUBLE_EQ(logic.dtEnd(), 45660.75);
}

// The close writes the commands file and the column list only when the start had read them, so a
// start that ended early does not overwrite what is stored with what the window never showed.
TEST_F(WindowLogicTest, TheCloseWritesBackOnlyWhatTheStartRead) {
    // "ZZ" makes the start fail for company Broken while it reads the company's password.
    ini.writeString(QStringLiteral("Passwords"), QStringLiteral("Pwd_Broken"), QStringLiteral("ZZ"));
    struct Case {
        const char* how;
        const char* company;
        std::function<void(MainWindowLogic&)> run;
        bool writes;
    };
    const Case cases[] = {
        {"complete", "Ab", [&](MainWindowLogic& l) { start(l); }, true},
        {"ended at the company's password", "Broken",
         [&](MainWindowLogic& l) { EXPECT_THROW(start(l), EPasswordError); }, false},
        {"ended at the key", "Ab",
         [&](MainWindowLogic& l) {
             // An unusable key in the environment makes the start throw EConvertError. The
             // variable is restored inside the case, so later cases use the real key again.
             const QByteArray saved = qgetenv("BRIMFOLD_PWD_KEY");
             qputenv("BRIMFOLD_PWD_KEY", "not a key");
             EXPECT_THROW(start(l), EConvertError);
             qputenv("BRIMFOLD_PWD_KEY", saved);
         },
         false},
        {"never run", "Ab", [&](MainWindowLogic& l) { l.startDefaults(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Both stored values are reset before each case, so each case is checked on its own.
        setSetting(QStringLiteral("Hdr"), QStringLiteral("A|B|"));
        writeCommandsFile(commandsFile(), {QStringLiteral("stored")});
        view.company = QString::fromUtf8(c.company);

        // A fresh logic per case, so no case inherits another's start.
        MainWindowLogic closing(view, saver, QStringLiteral("Form7"));
        c.run(closing);
        view.commands = {QStringLiteral("edited")};
        ColumnList columns = closing.slHdr();
        columns.add(QStringLiteral("C"));
        closing.setColumns(columns);
        // An empty list means the close met no error.
        EXPECT_EQ(closing.CloseQuery(), QStringList());

        EXPECT_EQ(setting(QStringLiteral("Hdr")), c.writes ? QStringLiteral("A|B|C|") : QStringLiteral("A|B|"));
        EXPECT_EQ(storedCommands(), QStringList(c.writes ? QStringLiteral("edited") : QStringLiteral("stored")));
    }
}

// A commands file that cannot be written is returned for the window to show; the column list is
// still written.
TEST_F(WindowLogicTest, ACommandsFileThatCannotBeWrittenDoesNotStopTheClose) {
    start();
    ColumnList columns;
    columns.add(QStringLiteral("Lat"));
    logic.setColumns(columns);
    // A folder at the file's path makes the write of the commands file fail.
    ASSERT_TRUE(QDir().mkpath(commandsFile())); // a folder where the file should go
    const QStringList errors = logic.CloseQuery();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(cCommandsFileName)) << errors[0].toStdString();
    // The column list is still stored, after the failed write.
    EXPECT_EQ(setting(QStringLiteral("Hdr")), QStringLiteral("Lat|"));
}

namespace {
// A clock the test moves on.
class SettableClock : public Clock {
public:
    DateTime localNow() const override { return now; }
    // Day 46000 at 0.75, which is 18:00.
    DateTime now = 46000.75; // 09/12/2025 18:00:00
};
} // namespace

TEST_F(WindowLogicTest, APresetSetsBothPickersAsAUserChange) {
    SettableClock clock;
    const ScopedClock scope(clock);
    start();
    holdReply();
    // From 46000.75, seven days back gives 45993.75, and the end is now itself. Both are stored as
    // these day numbers.
    logic.applyTimePreset(TimePreset::Last7Days);
    EXPECT_TRUE(resultsCleared());
    EXPECT_EQ(view.pickerStart, QDateTime(QDate(2025, 12, 2), QTime(18, 0)));
    EXPECT_EQ(view.pickerEnd, QDateTime(QDate(2025, 12, 9), QTime(18, 0)));
    EXPECT_EQ(setting(QStringLiteral("dtStart")), QStringLiteral("45993.75"));
    EXPECT_EQ(setting(QStringLiteral("dtEnd")), QStringLiteral("46000.75"));
}

// With "Until now" the end is the time of each Download, also the next day and after a restart;
// without it the kept end stays as the user left it.
TEST_F(WindowLogicTest, UntilNowTakesTheTimeOfEachDownloadAndIsKept) {
    SettableClock clock;
    const ScopedClock scope(clock);
    start();
    EXPECT_FALSE(view.untilNowShown);
    EXPECT_EQ(setting(kUntilNowKey), QStringLiteral("<none>"));
    holdReply();
    // Turning the option on clears the results, stores "1" and sets the end to the clock's time.
    logic.setUntilNow(true);
    EXPECT_TRUE(resultsCleared());
    EXPECT_TRUE(view.untilNowShown);
    EXPECT_EQ(setting(kUntilNowKey), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(logic.dtEnd(), 46000.75);

    // The extra 0.25 second is dropped: the end stored is 46001.5, which is noon.
    clock.now = 46001.5 + 0.25 / 86400; // the next day at noon
    logic.prepareDownload();
    EXPECT_EQ(view.pickerEnd, QDateTime(QDate(2025, 12, 10), QTime(12, 0)));
    EXPECT_EQ(setting(QStringLiteral("dtEnd")), QStringLiteral("46001.5"));

    clock.now = 46003.25;
    // A new view and a new logic on the same settings stand for a restart. The option is restored,
    // and the end follows the clock, 46003.25, which is 6:00.
    RecordingWindowView restartedView;
    MainWindowLogic restarted{restartedView, saver, QStringLiteral("Form7")};
    start(restarted);
    EXPECT_TRUE(restartedView.untilNowShown);
    EXPECT_EQ(restartedView.pickerEnd, QDateTime(QDate(2025, 12, 12), QTime(6, 0)));

    restarted.setUntilNow(false);
    EXPECT_EQ(setting(kUntilNowKey), QStringLiteral("0"));
    EXPECT_FALSE(restartedView.untilNowShown);
    // With the option off, a later Download leaves the end at 46003.25.
    clock.now = 46004.0;
    restarted.prepareDownload();
    EXPECT_DOUBLE_EQ(restarted.dtEnd(), 46003.25);
}

TEST(InputHints, OnlyATextThatCannotBeRightGetsAHint) {
    struct Case {
        const char* text;
        bool devEuiOk;
        bool maxPointsOk;
    };
    // A DevEUI needs exactly 16 hexadecimal digits, in either case, with no spaces. MaxPoints
    // accepts only ASCII digits, "0" included. A sign, a decimal point, a space, Arabic-Indic
    // digits and the empty text all get a hint.
    const Case cases[] = {
        {"0004A30B001C2D3E", true, false},
        {"0004a30b001c2d3e", true, false},
        {"0004A30B001C2D3", false, false},
        {"0004A30B001C2D3E0", false, false},
        {"0004A30B001C2D3G", false, false},
        {" 004A30B001C2D3E", false, false},
        {"100", false, true},
        {"0", false, true},
        {"100d", false, false},
        {"", false, false},
        {" 100", false, false},
        {"-5", false, false},
        {"1.5", false, false},
        {"\u0661\u0662", false, false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(devEuiHint(text), c.devEuiOk ? QString() : QStringLiteral("A DevEUI has 16 hexadecimal digits"))
            << c.text;
        EXPECT_EQ(maxPointsHint(text), c.maxPointsOk ? QString() : QStringLiteral("MaxPoints is a whole number"))
            << c.text;
    }
}
