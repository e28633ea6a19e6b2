// The command-line client against the local demo service, as a user would run them.

#include "Clock.h"
#include "IniFile.h"
#include "LogTable.h"
#include "ServiceClient.h"
#include "common/CliProcess.h"
#include "common/DemoServiceProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kDev = QStringLiteral("0004A30B001C2F5A");
const QString kPassword = QStringLiteral("s\u20ACcret \u00E4");
const QString kKey = QStringLiteral("000102030405060708090a0b0c0d0e0f");

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        StartDemo();
        ini = dir.filePath("brimfold.ini");
        IniFile(ini).WriteString("Form7", "JsonURLHTTPS1", demo->base());
    }

    // The service (again), with the two accounts and extraArgs.
    void StartDemo(const QStringList& extraArgs = {}) {
        demo.reset();
        demo = std::make_unique<DemoServiceProcess>(QStringList{"Teko:" + kPassword, "Teko Demo:demo"}, extraArgs);
        ASSERT_TRUE(demo->running()) << demo->base().toStdString();
        // Requests from this process trust the service through HttpOptions::extraCaFile alone; the
        // client's runs get $BRIMFOLD_CA_FILE from environment().
        qunsetenv("BRIMFOLD_CA_FILE");
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("BRIMFOLD_PASSWORD");
        env.insert("BRIMFOLD_CA_FILE", demo->certificate());
        env.insert("BRIMFOLD_PWD_KEY", kKey);
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("NO_PROXY", "127.0.0.1,localhost");
        env.insert("no_proxy", "127.0.0.1,localhost");
        return env;
    }

    CliRun cli(const QStringList& args, QProcessEnvironment env, const QByteArray& input = QByteArray()) const {
        return RunCli(args + QStringList{"--ini", ini}, input, env);
    }
    CliRun cli(const QStringList& args) const { return cli(args, withPassword(kPassword)); }

    QProcessEnvironment withPassword(const QString& password) const {
        QProcessEnvironment env = environment();
        env.insert("BRIMFOLD_PASSWORD", password);
        return env;
    }

    static QStringList getLog(const QString& company = QStringLiteral("Teko")) {
        return {"get-log", "--company", company, "--dev", kDev, "--from", "2026-12-15 00:00:00",
                "--to", "2026-12-15 02:00:00", "--pcnt", "3"};
    }

    QString stored(const QString& company) const {
        return IniFile(ini).ReadString("Passwords", "Pwd_" + company, QString());
    }

    QTemporaryDir dir;
    std::unique_ptr<DemoServiceProcess> demo;
    QString ini;
};

} // namespace

TEST_F(EndToEnd, TokenIsAcceptedAndRejectedAfterAOneCharacterChange) {
    struct Case {
        QString password;
        int exitCode;
        const char* lastLine;
    };
    const Case cases[] = {
        {kPassword, 0, "Ready."},
        {QStringLiteral("s\u20ACcret a"), 1, "HTTP/1.1 403 Forbidden"}, // last character
        {QStringLiteral("S\u20ACcret \u00E4"), 1, "HTTP/1.1 403 Forbidden"}, // letter case of the first
        {QStringLiteral("s?cret \u00E4"), 1, "HTTP/1.1 403 Forbidden"},     // the euro sign's byte matters
    };
    for (const Case& c : cases) {
        const CliRun run = cli(getLog(), withPassword(c.password));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.lastErrLine(), QLatin1String(c.lastLine));
        EXPECT_EQ(run.out.isEmpty(), c.exitCode != 0);
    }
}

TEST_F(EndToEnd, GetLogSendsTheDownloadQueryAndPrintsEachFormat) {
    const CliRun json = cli(getLog() + QStringList{"--gps-only"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QRegularExpression getting(QStringLiteral(
        R"(^Getting: https://127\.0\.0\.1:\d+/services/GetDeviceLog\?Company=Teko&dev=0004A30B001C2F5A&from=20261215000000)"
        R"(&to=20261215020000&pcnt=3&gpsonly=1&dbg=0&Time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dUTC&Token=[0-9a-f]{64}$)"));
    EXPECT_TRUE(getting.match(json.gettingLine()).hasMatch()) << json.gettingLine().toStdString();
    EXPECT_TRUE(json.err.contains(QLatin1String("\n200:HTTP/1.1 200 OK\n")));
    EXPECT_TRUE(json.out.startsWith("{\"_DevEUI\":\"0004A30B001C2F5A\""));
    EXPECT_TRUE(json.out.contains("d\xC3\xA9mo")); // as received

    const CliRun tsf = cli(getLog() + QStringList{"--format", "tsf"});
    ASSERT_EQ(tsf.exitCode, 0);
    const QList<QByteArray> rows = tsf.out.split('\n');
    ASSERT_EQ(rows.size(), 5); // header, three records, and the empty rest after the last CR LF
    EXPECT_TRUE(rows[0].startsWith("_DevEUI\t"));
    EXPECT_TRUE(rows[1].contains("\tBrimfold d_mo tracker\t"));
    EXPECT_TRUE(rows[3].endsWith("\t\r"));

    const CliRun flat = cli(getLog() + QStringList{"--format", "flat", "--out", dir.filePath("flat.txt")});
    ASSERT_EQ(flat.exitCode, 0);
    EXPECT_TRUE(flat.out.isEmpty());
    QFile file(dir.filePath("flat.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray lines = file.readAll();
    EXPECT_TRUE(lines.startsWith("{}.Cnt=8\n_DevEUI=\"0004A30B001C2F5A\"\n")) << lines.left(80).toStdString();
    EXPECT_TRUE(lines.contains("\nLogs[].Cnt=3\n"));
}

TEST_F(EndToEnd, ABlankInAValueIsSignedAsABlankAndSentAsPercent20) {
    const CliRun run = cli(getLog(QStringLiteral("Teko Demo")), withPassword(QStringLiteral("demo")));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.gettingLine().contains(QLatin1String("?Company=Teko%20Demo&dev=")));
    EXPECT_EQ(run.gettingLine().count(QLatin1Char(' ')), 1); // only the one after "Getting:"
}

TEST_F(EndToEnd, AnErrorStatusReportsItsStatusLine) {
    struct Case {
        QStringList args;
        const char* statusLine;
    };
    const Case cases[] = {
        {{"send-url", demo->base() + "NoSuchOperation?x=1"}, "HTTP/1.1 404 Not Found"},
        {getLog(QStringLiteral("Nobody")), "HTTP/1.1 403 Forbidden"},
        {{"send-url", demo->base() + "GetDownlinkStatus?Company=Teko&DevEUI=" + kDev}, "HTTP/1.1 403 Forbidden"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.statusLine;
        EXPECT_EQ(run.lastErrLine(), QLatin1String(c.statusLine));
        EXPECT_FALSE(run.err.contains(QLatin1String("brimfold-cli"))) << "one red line, not a second message";
    }
}

TEST_F(EndToEnd, ASelfSignedServerIsRefusedWithoutTheCaFileAndAcceptedWithIt) {
    QProcessEnvironment without = withPassword(kPassword);
    without.remove("BRIMFOLD_CA_FILE");
    const CliRun refused = cli(getLog(), without);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.lastErrLine().contains(QLatin1String("certificate"))) << refused.lastErrLine().toStdString();
    EXPECT_TRUE(stored("Teko").isEmpty());

    const CliRun accepted = cli(getLog());
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err.toStdString();
}

TEST_F(EndToEnd, TheStoredPasswordIsByteExact) {
    // Values computed outside the program for the key 000102...0F.
    QFile vectors(QStringLiteral(BRIMFOLD_TEST_DATA "/service/stored_passwords.tsv"));
    ASSERT_TRUE(vectors.open(QIODevice::ReadOnly));
    QMap<QString, QString> expected;
    for (const QByteArray& line : vectors.readAll().split('\n'))
        if (!line.startsWith('#') && line.contains('\t'))
            expected[QString::fromUtf8(line.split('\t')[0])] = QString::fromUtf8(line.split('\t')[1]);
    ASSERT_EQ(expected.size(), 2);

    ASSERT_EQ(cli(getLog()).exitCode, 0);
    EXPECT_EQ(stored("Teko"), expected[kPassword]);

    // password set stores a password that later requests use without being given one.
    const QString other = QStringLiteral("n\u20ACw pass");
    const CliRun set = cli({"password", "set", "--company", "Teko"}, environment(), other.toUtf8() + "\n");
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_EQ(stored("Teko"), expected[other]);
    const CliRun withStored = cli(getLog(), environment());
    EXPECT_EQ(withStored.lastErrLine(), QStringLiteral("HTTP/1.1 403 Forbidden")) << "the service knows the first one";

    const CliRun fromStdin = cli(getLog() + QStringList{"--password-stdin"}, environment(), kPassword.toUtf8() + "\n");
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err.toStdString();
    EXPECT_EQ(stored("Teko"), expected[kPassword]);
    EXPECT_EQ(cli(getLog(), environment()).exitCode, 0) << "the stored password now signs";

    QFile settings(ini);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains("cret"));
}

TEST_F(EndToEnd, AStoredPasswordThatCannotBeReadIsNamedWithItsFile) {
    ASSERT_EQ(cli(getLog()).exitCode, 0);
    const QString good = stored("Teko");
    const struct {
        const char* what;
        QString value;
        QString key;
    } cases[] = {
        {"stored under another key", good, "ffffffffffffffffffffffffffffffff"},
        {"not hexadecimal", "$0Z" + good.mid(3), kKey},
    };
    for (const auto& c : cases) {
        IniFile(ini).WriteString("Passwords", "Pwd_Teko", c.value);
        QProcessEnvironment env = environment();
        env.insert("BRIMFOLD_PWD_KEY", c.key);
        const CliRun run = cli(getLog(), env);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_TRUE(
            run.err.contains(QStringLiteral("The stored password of company \"Teko\" in %1 cannot be read (").arg(ini)))
            << run.err.toStdString();
        EXPECT_EQ(stored("Teko"), c.value) << "left as it was";
    }
}

TEST_F(EndToEnd, AFileSizeLimitFailsTheWriteWithAMessageAndLeavesNoTemporaryFile) {
    IniFile(ini).WriteString("Form7", "Hdr", QString(30000, QLatin1Char('h')));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    QProcess sh;
    sh.setProcessEnvironment(environment());
    sh.start("/bin/sh", {"-c", "ulimit -f 16; echo secret | exec \"$0\" password set --company Teko --ini \"$1\"",
                         BRIMFOLD_CLI, ini});
    ASSERT_TRUE(sh.waitForFinished(60000));
    EXPECT_EQ(sh.exitStatus(), QProcess::NormalExit) << "not ended by SIGXFSZ";
    EXPECT_EQ(sh.exitCode(), 1);
    EXPECT_TRUE(sh.readAllStandardError().contains("Cannot write settings file"));
    file.seek(0);
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList({".brimfold.ini.*"}, QDir::Files | QDir::Hidden),
              QStringList({".brimfold.ini.lock"}));
}

TEST_F(EndToEnd, UtcIsRightInEveryZone) {
    // The service refuses a time part more than 5 minutes off, so a wrong zone offset fails here.
    const char* zones[] = {"UTC", "Europe/Amsterdam", "America/New_York", "Asia/Kolkata",
                           "America/St_Johns", "Asia/Kathmandu", "Australia/Lord_Howe", "Pacific/Chatham"};
    for (const char* zone : zones) {
        QProcessEnvironment env = withPassword(kPassword);
        env.insert("TZ", QString::fromLatin1(zone));
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const CliRun run = cli(getLog(), env);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        EXPECT_EQ(run.exitCode, 0) << zone << ": " << run.err.toStdString();
        const auto m = QRegularExpression(QStringLiteral("&Time=(\\S{19})UTC&")).match(run.gettingLine());
        ASSERT_TRUE(m.hasMatch()) << zone;
        QDateTime sent = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        sent.setTimeSpec(Qt::UTC);
        EXPECT_TRUE(sent >= before.addMSecs(-before.time().msec()) && sent <= after) << zone << ": " << m.captured(1).toStdString();
    }
}

TEST_F(EndToEnd, ADownlinkIsQueuedAndItsStatusReported) {
    const CliRun none = cli({"dl-status", "--company", "Teko", "--dev", kDev});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.out.contains("\"Status\":\"None\""));

    const CliRun send = cli({"send-downlink", "--company", "Teko", "--dev", kDev, "--payload", "0a1b!", "--provider", "Sigfox"});
    EXPECT_EQ(send.exitCode, 0) << send.err.toStdString();
    EXPECT_TRUE(send.gettingLine().contains(QLatin1String("SendDownlink?Company=Teko&DevEUI=0004A30B001C2F5A&Payload=0A1B&Provider=Sigfox&Time=")));

    const CliRun status = cli({"dl-status", "--company", "Teko", "--dev", kDev});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.out.contains("\"Payload\":\"0A1B\",\"Provider\":\"Sigfox\"")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("\"Status\":\"Queued\""));

    const CliRun signedUrl = cli({"send-url", demo->base() + "GetDownlinkStatus?Company=Teko&DevEUI=" + kDev, "--sign"});
    EXPECT_EQ(signedUrl.exitCode, 0) << signedUrl.err.toStdString();
    EXPECT_EQ(signedUrl.out, status.out);
}

TEST_F(EndToEnd, AReplyThatIsNotJsonIsHeldAndPrintedWithNoDataRow) {
    const QByteArray page = "<html><body>Maintenance \xE2\x80\x94 back soon</body></html>\n";
    QFile file(dir.filePath("page.html"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(page);
    file.close();
    StartDemo({"--reply", file.fileName()});
    IniFile(ini).WriteString("Form7", "JsonURLHTTPS1", demo->base());

    const CliRun run = cli(getLog());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, page);

    // What the window gets: the reply held, a table with its header row alone.
    class View : public RequestView {
    public:
        void Log(const QString&, TColor, int) override {}
        void SetJsonResp(const QString& reply) override { held = reply; }
        void ShowTable(LogTable& table) override { rows = table.RowCount(); }
        void AppendReply(const QString& reply) override { shown = reply; }
        QString held, shown;
        int rows = -1;
    } view;
    IniFile settingsFile(ini);
    NamedSettings settings("Form7", &settingsFile);
    ColumnList columns;
    ServiceClient client(view, settings, columns);
    client.httpOptions().extraCaFile = demo->certificate();
    client.setStorePassword(false);
    const RequestOutcome outcome = client.SendJSON("GetDeviceLog?Company=Teko&dev=" + kDev, QString(),
                                                   {"HTTPS", "Teko", kPassword, QByteArray(16, '\0')});
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.replyHeld);
    EXPECT_FALSE(outcome.replyIsJson);
    EXPECT_EQ(view.held, QString::fromUtf8(page));
    EXPECT_EQ(view.shown, QString::fromUtf8(page));
    EXPECT_EQ(view.rows, 1);
}

TEST_F(EndToEnd, TheServiceRefusesATimePartMoreThanFiveMinutesOff) {
    // The system clock shifted by a number of seconds.
    class ShiftedClock : public Clock {
    public:
        explicit ShiftedClock(int seconds) : seconds_(seconds) {}
        TDateTime localNow() const override { return Clock::localNow() + seconds_ / 86400.0; }

    private:
        int seconds_;
    };
    class View : public RequestView {
    public:
        void Log(const QString&, TColor, int) override {}
        void AppendReply(const QString&) override {}
    } view;
    IniFile settingsFile(ini);
    NamedSettings settings("Form7", &settingsFile);
    ColumnList columns;
    ServiceClient client(view, settings, columns);
    client.httpOptions().extraCaFile = demo->certificate();
    client.setStorePassword(false);
    struct Case {
        int shift;
        bool accepted;
    };
    for (const Case c : {Case{-250, true}, Case{250, true}, Case{-330, false}, Case{330, false}}) {
        const ShiftedClock clock(c.shift);
        const ScopedClock scope(clock);
        const RequestOutcome outcome = client.SendJSON("GetDownlinkStatus?Company=Teko&DevEUI=" + kDev, QString(),
                                                       {"HTTPS", "Teko", kPassword, QByteArray(16, '\0')});
        EXPECT_EQ(outcome.ok, c.accepted) << c.shift;
        if (!c.accepted) {
            EXPECT_EQ(outcome.error, QStringLiteral("HTTP/1.1 403 Forbidden")) << c.shift;
        }
    }
}

TEST_F(EndToEnd, TheServiceRefusesADayBeyondTheEndOfItsMonth) {
    struct Case {
        const char* from;
        bool accepted;
    };
    const Case cases[] = {
        {"20260228000000", true},  {"20240229000000", true},  {"20260229000000", false},
        {"20260231000000", false}, {"20260431120000", false}, {"20261231235959", true},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(
            {"send-url", "--sign", "--company", "Teko",
             demo->base() + "GetDeviceLog?Company=Teko&dev=" + kDev + "&from=" + c.from + "&to=20270101000000&pcnt=3"});
        EXPECT_EQ(run.exitCode, 0) << c.from << ": " << run.err.toStdString();
        EXPECT_EQ(run.out.contains("from and to must be yyyyMMddhhmmss"), !c.accepted) << c.from;
    }
}
