// The command-line client against the local demo service, as a user would run them.

#include "Clock.h"
#include "IniFile.h"
#include "LocalTime.h"
#include "LogTable.h"
#include "ServiceClient.h"
#include "Signing.h"
#include "common/CliProcess.h"
#include "common/DemoServiceProcess.h"
#include "common/FileSizeLimit.h"
#include "common/LocalServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The device identifier sent in every request: 16 hex digits. Dropping the last digit gives the
// unknown device of the no-device-log test.
const QString kDev = QStringLiteral("0004A30B001C2F5A");
// The password holds a euro sign and an a-umlaut, so the token is checked over non-ASCII text; the
// refusal cases change just one of its characters.
const QString kPassword = QStringLiteral("s\u20ACcret \u00E4");
// Passed as BRIMFOLD_PWD_KEY to every client run; the byte-exact stored values in the test data
// file belong to this key.
const QString kKey = QStringLiteral("000102030405060708090a0b0c0d0e0f");
// A company name with every kind of character that a query cannot hold as it is.
const QString kOddCompany = QStringLiteral("Te#k%41o+\u00FC \u20AC");

// A service client of this process on the settings file ini that shows nothing.
struct QuietClient {
    // ini is the path of the settings file that the client reads and writes.
    explicit QuietClient(const QString& ini) : settingsFile(ini) {}
    class View : public RequestView {
    public:
        // Drops every log line and reply, so requests made in this process print nothing.
        void log(const QString&, TColor, int) override {}
        void appendReply(const ReplyText&) override {}
    } view;
    // settings keeps the address of settingsFile, and client is built from view, settings and
    // columns, so these members must stay in this declaration order: C++ constructs them in that
    // order, and moving one would hand the client a member that is not yet built.
    IniFile settingsFile;
    NamedSettings settings{"Form7", &settingsFile};
    ColumnList columns;
    ServiceClient client{view, settings, columns};
};

class EndToEnd : public ::testing::Test {
protected:
    // Every test gets a fresh temporary directory, a fresh demo service, and a settings file whose
    // JsonURLHTTPS1 under Form7 points at that service's base address.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        StartDemo();
        ini = dir.filePath("brimfold.ini");
        IniFile(ini).writeString("Form7", "JsonURLHTTPS1", demo->base());
    }

    // The service (again), with the three accounts and extraArgs.
    void StartDemo(const QStringList& extraArgs = {}) {
        // The earlier service process is destroyed before a new one is made, so the two never run
        // at once.
        demo.reset();
        // Three accounts as company:password: the first uses kPassword, the second has a blank in
        // its name, and the third uses the odd company name.
        demo = std::make_unique<DemoServiceProcess>(
            QStringList{"Teko:" + kPassword, "Teko Demo:demo", kOddCompany + ":odd"}, extraArgs);
        // A failed ASSERT in a helper only returns from the helper, so a test that calls StartDemo
        // itself keeps running after this check fails.
        ASSERT_TRUE(demo->running()) << demo->base().toStdString();
        // Requests from this process trust the service through HttpOptions::extraCaFile alone; the
        // client's runs get $BRIMFOLD_CA_FILE from environment().
        qunsetenv("BRIMFOLD_CA_FILE");
    }

    // Gives the client's runs no password, the demo's certificate as the CA file, the test key,
    // and HOME and XDG_CONFIG_HOME inside the temporary directory. NO_PROXY is set in both letter
    // cases so that a proxy in the system environment does not take the local requests.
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

    // --ini is always appended, so each run reads and writes the fixture's own settings file.
    CliRun cli(const QStringList& args, QProcessEnvironment env, const QByteArray& input = QByteArray()) const {
        return RunCli(args + QStringList{"--ini", ini}, input, env);
    }
    // The plain form runs with the right password for the first account.
    CliRun cli(const QStringList& args) const { return cli(args, withPassword(kPassword)); }

    QProcessEnvironment withPassword(const QString& password) const {
        QProcessEnvironment env = environment();
        env.insert("BRIMFOLD_PASSWORD", password);
        return env;
    }

    // The time window is given in the typed form with a blank; the Getting line shows it as 14
    // digits, with the blank and colons dropped.
    static QStringList getLog(const QString& company = QStringLiteral("Teko")) {
        // clang-format off
        return {"get-log", "--company", company, "--dev", kDev, "--from", "2026-12-15 00:00:00",
                "--to", "2026-12-15 02:00:00", "--pcnt", "3"};
        // clang-format on
    }

    // Reads Pwd_<company> from the Passwords section; an empty string means nothing is stored.
    QString stored(const QString& company) const {
        return IniFile(ini).readString("Passwords", "Pwd_" + company, QString());
    }

    // Holds the settings file and every output file, and is removed when the fixture ends.
    QTemporaryDir dir;
    std::unique_ptr<DemoServiceProcess> demo;
    QString ini;
};

} // namespace

TEST_F(EndToEnd, TokenIsAcceptedAndRejectedAfterAOneCharacterChange) {
    struct Case {
        QString password;
        int exitCode;
        const char* lastLines;
    };
    // The last three lines of stderr on a refused token: the status line, the service's reason and
    // the client's hint.
    const char* refused = "HTTP/1.1 403 Forbidden\nInvalid token\nThe password or the computer's clock is wrong.";
    const Case cases[] = {
        {kPassword, 0, "\nReady."},
        {QStringLiteral("s\u20ACcret a"), 1, refused},      // last character
        {QStringLiteral("S\u20ACcret \u00E4"), 1, refused}, // letter case of the first
        {QStringLiteral("s?cret \u00E4"), 1, refused},      // the euro sign's byte matters
    };
    // A run with exit code 0 prints the reply on stdout; a refused run prints nothing there.
    for (const Case& c : cases) {
        const CliRun run = cli(getLog(), withPassword(c.password));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QLatin1String(c.lastLines) + '\n')) << run.err.toStdString();
        EXPECT_EQ(run.out.isEmpty(), c.exitCode != 0);
    }
}

TEST_F(EndToEnd, GetLogSendsTheDownloadQueryAndPrintsEachFormat) {
    const CliRun json = cli(getLog() + QStringList{"--gps-only"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    // The query keeps the arguments' order. The window becomes yyyyMMddhhmmss, --gps-only becomes
    // gpsonly=1, and Time is written in UTC. The 64-hex-digit token comes last.
    const QRegularExpression getting(QStringLiteral(
        R"(^Getting: https://127\.0\.0\.1:\d+/services/GetDeviceLog\?Company=Teko&dev=0004A30B001C2F5A&from=20261215000000)"
        R"(&to=20261215020000&pcnt=3&gpsonly=1&dbg=0&Time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dUTC&Token=[0-9a-f]{64}$)"));
    EXPECT_TRUE(getting.match(json.gettingLine()).hasMatch()) << json.gettingLine().toStdString();
    EXPECT_TRUE(json.err.contains(QLatin1String("\n200:HTTP/1.1 200 OK\n")));
    EXPECT_TRUE(json.out.startsWith("{\"_DevEUI\":\"0004A30B001C2F5A\""));
    // The JSON output keeps the UTF-8 bytes of the e-acute, while the TSF row below shows the same
    // text as "d_mo", with the character replaced by an underscore.
    EXPECT_TRUE(json.out.contains("d\xC3\xA9mo")); // as received

    const CliRun tsf = cli(getLog() + QStringList{"--format", "tsf"});
    ASSERT_EQ(tsf.exitCode, 0);
    const QList<QByteArray> rows = tsf.out.split('\n');
    // A header and three records, each ending in CR LF, split on LF into five parts: four ending
    // in CR and an empty last one.
    ASSERT_EQ(rows.size(), 5); // header, three records, and the empty rest after the last CR LF
    EXPECT_TRUE(rows[0].startsWith("_DevEUI\t"));
    EXPECT_TRUE(rows[1].contains("\tBrimfold d_mo tracker\t"));
    // A record whose last field is empty still ends with the tab in front of its CR.
    EXPECT_TRUE(rows[3].endsWith("\t\r"));

    // With --out the reply goes to the file and stdout stays empty.
    const CliRun flat = cli(getLog() + QStringList{"--format", "flat", "--out", dir.filePath("flat.txt")});
    ASSERT_EQ(flat.exitCode, 0);
    EXPECT_TRUE(flat.out.isEmpty());
    QFile file(dir.filePath("flat.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray lines = file.readAll();
    // The flat format opens with the count of the top object's members, then one name=value line
    // per field.
    EXPECT_TRUE(lines.startsWith("{}.Cnt=8\n_DevEUI=\"0004A30B001C2F5A\"\n")) << lines.left(80).toStdString();
    EXPECT_TRUE(lines.contains("\nLogs[].Cnt=3\n"));

    // The export formats keep the reply's own characters.
    const CliRun csv = cli(getLog() + QStringList{"--format", "csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    EXPECT_TRUE(csv.out.startsWith("StationDT,")) << csv.out.left(80).toStdString();
    EXPECT_TRUE(csv.out.contains(",Brimfold d\xC3\xA9mo tracker,"));
    // The CSV ends every line with CR LF: one header line and three records make 4.
    EXPECT_EQ(csv.out.count("\r\n"), 4); // header and three records
    const CliRun gpx = cli(getLog() + QStringList{"--format", "gpx"});
    ASSERT_EQ(gpx.exitCode, 0) << gpx.err.toStdString();
    EXPECT_TRUE(gpx.out.contains("<trkpt lat=\"")) << gpx.out.left(400).toStdString();
}

// The second account's name holds a blank; the token covers it as a blank, but the address sends
// it as %20.
TEST_F(EndToEnd, ABlankInAValueIsSignedAsABlankAndSentAsPercent20) {
    const CliRun run = cli(getLog(QStringLiteral("Teko Demo")), withPassword(QStringLiteral("demo")));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.gettingLine().contains(QLatin1String("?Company=Teko%20Demo&dev=")));
    // Any other blank in the Getting line would be a blank sent unencoded.
    EXPECT_EQ(run.gettingLine().count(QLatin1Char(' ')), 1); // only the one after "Getting:"
}

TEST_F(EndToEnd, AnErrorStatusReportsItsStatusLineAndTheReasonTheServiceGives) {
    struct Case {
        QStringList args;
        const char* statusLine;
        const char* reason;
    };
    // An unknown operation gives 404, an unknown company 403, and an unsigned request 403 with
    // "Missing token".
    const Case cases[] = {
        {{"send-url", demo->base() + "NoSuchOperation?x=1"},
         "HTTP/1.1 404 Not Found",
         "Unknown operation NoSuchOperation"},
        {getLog(QStringLiteral("Nobody")), "HTTP/1.1 403 Forbidden", "Unknown company"},
        {{"send-url", demo->base() + "GetDownlinkStatus?Company=Teko&DevEUI=" + kDev},
         "HTTP/1.1 403 Forbidden",
         "Missing token"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.statusLine;
        // The status line and the service's reason must be the last two lines of stderr.
        EXPECT_TRUE(run.err.endsWith(QStringLiteral("\n%1\n%2\n").arg(c.statusLine, c.reason)))
            << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QLatin1String("brimfold-cli"))) << "one red line, not a second message";
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// The service reports an unknown device inside a reply with status 200: get-log names it and fails,
// whatever the format; an empty log is no failure.
TEST_F(EndToEnd, AReplyThatIsNoDeviceLogEndsGetLogWithItsMessage) {
    // A 15-digit device is unknown to the service, which still answers 200; both formats must fail
    // with the same message after "Ready.".
    for (const char* format : {"json", "tsf"}) {
        SCOPED_TRACE(format);
        QStringList args = getLog();
        args[args.indexOf(QStringLiteral("--dev")) + 1] = QStringLiteral("0004A30B001C2F5");
        const CliRun run = cli(args + QStringList{"--format", format});
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QStringLiteral("Ready.\nNo table: the reply is JSON, but not a device log (it has "
                                                    "no \"Logs\" list): Unknown device \"0004A30B001C2F5\"\n")))
            << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // A window that starts and ends at the same moment gives an empty log, which must not count as
    // a failure.
    QStringList empty = getLog();
    empty[empty.indexOf(QStringLiteral("--to")) + 1] = QStringLiteral("2026-12-15 00:00:00");
    empty[empty.indexOf(QStringLiteral("--from")) + 1] = QStringLiteral("2026-12-15 00:00:00");
    const CliRun run = cli(empty);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
}

TEST_F(EndToEnd, TextFromTheServiceReachesTheTerminalWithItsControlCharactersShown) {
    // A status line that would retitle the terminal, clear it and start a colour (ESC, BEL and the
    // 8-bit CSI), and a body that would fake the red line and "Ready.".
    const QByteArray body = "\x1b[31mfake\x1b[0m\r\nReady.\x7f";
    // The status line carries an OSC title change ended by BEL, a clear-screen sequence and an
    // 8-bit CSI. The body carries ESC sequences, a CR LF and a DEL.
    const QByteArray response = "HTTP/1.1 403 \x1b]0;PWNED\x07\x1b[2J\x9b"
                                "31m\r\nContent-Length: " +
                                QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // A plain-HTTP server that answers with this fixed response, so the client gets bytes the demo
    // service never sends.
    LocalServer server(response);
    const CliRun run = cli({"send-url", server.url("http", QStringLiteral("/x"))});

    EXPECT_EQ(run.exitCode, 1);
    // None of ESC, BEL, DEL or the 8-bit CSI may reach the terminal.
    for (const char16_t c : {u'\x1b', u'\x07', u'\x7f', u'\x9b'})
        EXPECT_FALSE(run.err.contains(QChar(c))) << int(c);
    // Each control character is shown as '|': "\x1b]0;" becomes "|]0;", BEL becomes '|', and the
    // body's CR and LF become "||" before "Ready.", so the fake "Ready." cannot stand on a line of
    // its own.
    EXPECT_TRUE(run.err.endsWith(QStringLiteral("\nHTTP/1.1 403 |]0;PWNED||[2J|31m\n|[31mfake|[0m||Ready.|\n")))
        << run.err.toStdString();
}

TEST_F(EndToEnd, AReplyIsPrintedWhenItsPasswordCannotBeStored) {
    // A settings file of 2 KB that needs no write but the password's.
    IniFile(ini).writeString("Form7", "StallTimeoutSeconds", "60");
    IniFile(ini).writeString("Form7", "Note", QString(2000, QLatin1Char('x')));
    // The file-size limit would keep the archive from growing too (its own red line, last).
    IniFile(ini).writeString("Archive", "Enabled", "0");
    // fileSizeLimit applies to the client's run only. A limit of 1024 bytes is below the roughly 2
    // KB settings file, so the rewrite that stores the password fails.
    struct Case {
        const char* name;
        bool readOnly;
        rlim_t fileSizeLimit; // RLIM_INFINITY: none
        const char* reason;
    };
    const Case cases[] = {
        {"a read-only file", true, RLIM_INFINITY, "the file is read-only"},
        {"a file-size limit below the file's size", false, 1024, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnly) {
            // Only the owner may read the file now, so storing the password must fail with
            // "read-only".
            ASSERT_TRUE(QFile(ini).setPermissions(QFileDevice::ReadOwner));
        }
        const rlim_t limit = c.fileSizeLimit;
        // The lambda restores the default action of SIGXFSZ, under which writing past the limit
        // would end the process, and then sets the limit. Exit code 0 shows the run outlives the
        // failed write and still prints the reply.
        const CliRun run = RunCli(getLog() + QStringList{"--ini", ini}, QByteArray(), withPassword(kPassword), [limit] {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit fileSize{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
        });
        // Write permission comes back after every case, so the next case and the fixture's cleanup
        // can write the file.
        QFile(ini).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("{\"_DevEUI\":\"0004A30B001C2F5A\""));
        // The storing failure is the last line, after "Ready.", and names the settings file and
        // the reason for each case.
        EXPECT_TRUE(run.err.endsWith(
            QStringLiteral("\nReady.\nThe password could not be stored: Cannot write settings file \"%1\": %2\n")
                .arg(ini, QLatin1String(c.reason))))
            << run.err.toStdString();
        // A failed write leaves no stored password behind.
        EXPECT_TRUE(stored("Teko").isEmpty());
    }
}

TEST_F(EndToEnd, ACompanyWithAnEqualsSignHasItsPasswordStoredAndUsed) {
    // The new service may listen at a new address, so the settings file is pointed at it again on
    // the next line.
    StartDemo({"--account", "Teko=B:b pass"});
    IniFile(ini).writeString("Form7", "JsonURLHTTPS1", demo->base());
    const CliRun first = cli(getLog(QStringLiteral("Teko=B")), withPassword(QStringLiteral("b pass")));
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.lastErrLine(), QStringLiteral("Ready."));
    // This run gives no password, so its success shows the password stored on the first run is
    // found under the name with '='.
    const CliRun again = cli(getLog(QStringLiteral("Teko=B")), environment()); // no password given
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    // Nothing is stored under the part of the name before '='.
    EXPECT_TRUE(stored("Teko").isEmpty());
}

TEST_F(EndToEnd, ASelfSignedServerIsRefusedWithoutTheCaFileAndAcceptedWithIt) {
    // Without the CA file the self-signed certificate of the demo service is not trusted.
    QProcessEnvironment without = withPassword(kPassword);
    without.remove("BRIMFOLD_CA_FILE");
    const CliRun refused = cli(getLog(), without);
    EXPECT_EQ(refused.exitCode, 1);
    // The last line names the certificate, and no password is stored after the refused connection.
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
    // Each line holds a password, a TAB and its stored value; lines starting with '#' and lines
    // without a TAB are skipped.
    for (const QByteArray& line : vectors.readAll().split('\n'))
        if (!line.startsWith('#') && line.contains('\t'))
            expected[QString::fromUtf8(line.split('\t')[0])] = QString::fromUtf8(line.split('\t')[1]);
    ASSERT_EQ(expected.size(), 2);

    ASSERT_EQ(cli(getLog()).exitCode, 0);
    // A successful get-log stores the password it was given, and the stored value matches the
    // precomputed one byte for byte.
    EXPECT_EQ(stored("Teko"), expected[kPassword]);

    // password set stores a password that later requests use without being given one.
    const QString other = QStringLiteral("n\u20ACw pass");
    // password set reads the new password as a line on stdin and stores it.
    const CliRun set = cli({"password", "set", "--company", "Teko"}, environment(), other.toUtf8() + "\n");
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_EQ(stored("Teko"), expected[other]);
    // With no password given, the run signs with the newly stored one, which the service does not
    // know, so it is refused.
    const CliRun withStored = cli(getLog(), environment());
    EXPECT_TRUE(withStored.err.endsWith(
        QLatin1String("\nHTTP/1.1 403 Forbidden\nInvalid token\nThe password or the computer's clock is wrong.\n")))
        << "the service knows the first one";

    // --password-stdin reads the right password from stdin; its success stores it again in place
    // of the other one.
    const CliRun fromStdin = cli(getLog() + QStringList{"--password-stdin"}, environment(), kPassword.toUtf8() + "\n");
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err.toStdString();
    EXPECT_EQ(stored("Teko"), expected[kPassword]);
    EXPECT_EQ(cli(getLog(), environment()).exitCode, 0) << "the stored password now signs";

    QFile settings(ini);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // The file never holds "cret", which both passwords contain in plain text.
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
        IniFile(ini).writeString("Passwords", "Pwd_Teko", c.value);
        QProcessEnvironment env = environment();
        env.insert("BRIMFOLD_PWD_KEY", c.key);
        const CliRun run = cli(getLog(), env);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        // The message names the company and the settings file, and the run ends with exit code 1
        // instead of sending anything.
        EXPECT_TRUE(
            run.err.contains(QStringLiteral("The stored password of company \"Teko\" in %1 cannot be read (").arg(ini)))
            << run.err.toStdString();
        // A value that cannot be read is left untouched.
        EXPECT_EQ(stored("Teko"), c.value) << "left as it was";
    }
}

TEST_F(EndToEnd, AFileSizeLimitFailsTheWriteWithAMessageAndLeavesNoTemporaryFile) {
    // About 30 KB of padding makes any rewrite of the settings file go past the limit that ulimit
    // -f 16 sets in the shell.
    IniFile(ini).writeString("Form7", "Hdr", QString(30000, QLatin1Char('h')));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    QProcess sh;
    sh.setProcessEnvironment(environment());
    // $0 and $1 of the sh -c script are the client's path and the ini path. exec puts the client
    // in the shell's place, so the exit status seen here is the client's.
    sh.start("/bin/sh", {"-c", "ulimit -f 16; echo secret | exec \"$0\" password set --company Teko --ini \"$1\"",
                         BRIMFOLD_CLI, ini});
    ASSERT_TRUE(sh.waitForFinished(60000));
    // A normal exit with code 1 means the client reported the failed write instead of being killed
    // by SIGXFSZ.
    EXPECT_EQ(sh.exitStatus(), QProcess::NormalExit) << "not ended by SIGXFSZ";
    EXPECT_EQ(sh.exitCode(), 1);
    EXPECT_TRUE(sh.readAllStandardError().contains("Cannot write settings file"));
    file.seek(0);
    // The settings file is byte for byte what it was before the run.
    EXPECT_EQ(file.readAll(), before);
    // Among the hidden entries next to the settings file, only the lock file remains; no temporary
    // file is left over.
    EXPECT_EQ(QDir(dir.path()).entryList({".brimfold.ini.*"}, QDir::Files | QDir::Hidden),
              QStringList({".brimfold.ini.lock"}));
}

// The zones include offsets of half an hour, three quarters of an hour and a half-hour daylight
// shift, so a wrong conversion to UTC moves the time part by a fraction of an hour.
TEST_F(EndToEnd, UtcIsRightInEveryZone) {
    // The service refuses a time part more than 5 minutes off, so a wrong zone offset fails here.
    // clang-format off
    const char* zones[] = {"UTC", "Europe/Amsterdam", "America/New_York", "Asia/Kolkata",
                           "America/St_Johns", "Asia/Kathmandu", "Australia/Lord_Howe", "Pacific/Chatham"};
    // clang-format on
    for (const char* zone : zones) {
        QProcessEnvironment env = withPassword(kPassword);
        env.insert("TZ", QString::fromLatin1(zone));
        // One second of slack on each side covers the time between taking the bounds and the
        // client reading its clock.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const CliRun run = cli(getLog(), env);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        EXPECT_EQ(run.exitCode, 0) << zone << ": " << run.err.toStdString();
        const auto m = QRegularExpression(QStringLiteral("&Time=(\\S{19})UTC&")).match(run.gettingLine());
        ASSERT_TRUE(m.hasMatch()) << zone;
        QDateTime sent = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        // The captured text is already UTC, so it is marked as UTC instead of being converted from
        // local time.
        sent.setTimeSpec(Qt::UTC);
        // The sent time has no milliseconds, so the lower bound drops its own before comparing.
        EXPECT_TRUE(sent >= before.addMSecs(-before.time().msec()) && sent <= after)
            << zone << ": " << m.captured(1).toStdString();
    }
}

TEST_F(EndToEnd, ADownlinkIsQueuedAndItsStatusReported) {
    // Before any downlink is sent, the status of the device is "None".
    const CliRun none = cli({"dl-status", "--company", "Teko", "--dev", kDev});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_TRUE(none.out.contains("\"Status\":\"None\""));

    const CliRun send =
        cli({"send-downlink", "--company", "Teko", "--dev", kDev, "--payload", "0a1b!", "--provider", "Sigfox"});
    EXPECT_EQ(send.exitCode, 0) << send.err.toStdString();
    // The payload "0a1b!" is sent as "0A1B": upper case, with the non-hex character left out.
    EXPECT_TRUE(send.gettingLine().contains(
        QLatin1String("SendDownlink?Company=Teko&DevEUI=0004A30B001C2F5A&Payload=0A1B&Provider=Sigfox&Time=")));

    const CliRun status = cli({"dl-status", "--company", "Teko", "--dev", kDev});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.out.contains("\"Payload\":\"0A1B\",\"Provider\":\"Sigfox\"")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("\"Status\":\"Queued\""));

    const CliRun signedUrl =
        cli({"send-url", demo->base() + "GetDownlinkStatus?Company=Teko&DevEUI=" + kDev, "--sign"});
    EXPECT_EQ(signedUrl.exitCode, 0) << signedUrl.err.toStdString();
    // Signing the status address with send-url --sign gives the same reply as dl-status.
    EXPECT_EQ(signedUrl.out, status.out);
}

TEST_F(EndToEnd, AReplyThatIsNotJsonIsHeldAndPrintedWithNoDataRow) {
    const QByteArray page = "<html><body>Maintenance \xE2\x80\x94 back soon</body></html>\n";
    QFile file(dir.filePath("page.html"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(page);
    file.close();
    // The service started with --reply sends this HTML page as its reply.
    StartDemo({"--reply", file.fileName()});
    IniFile(ini).writeString("Form7", "JsonURLHTTPS1", demo->base());

    const CliRun run = cli(getLog());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The CLI prints a reply that is not JSON exactly as received.
    EXPECT_EQ(run.out, page);

    // What the window gets: the reply held, a table with its header row alone.
    class View : public RequestView {
    public:
        void log(const QString&, TColor, int) override {}
        // These three overrides record what the client hands to its view, and rows starts at -1 so
        // that a missing showTable call is seen.
        void SetJsonResp(const ReplyText& reply) override { held = reply.toString(); }
        void showTable(LogTable& table) override { rows = table.rowCount(); }
        void appendReply(const ReplyText& reply) override { shown = reply.toString(); }
        QString held, shown;
        int rows = -1;
    } view;
    IniFile settingsFile(ini);
    NamedSettings settings("Form7", &settingsFile);
    ColumnList columns;
    ServiceClient client(view, settings, columns);
    client.httpOptions().extraCaFile = demo->certificate();
    client.setStorePassword(false);
    // The same request made in this process: ok, with the reply held but marked as not JSON.
    const RequestOutcome outcome = client.SendJSON("GetDeviceLog?Company=Teko&dev=" + kDev, QString(),
                                                   {"HTTPS", "Teko", kPassword, QByteArray(16, '\0')});
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.replyHeld);
    EXPECT_FALSE(outcome.replyIsJson);
    EXPECT_EQ(view.held, QString::fromUtf8(page));
    EXPECT_EQ(view.shown, QString::fromUtf8(page));
    // One row is the header row alone, with no data row.
    EXPECT_EQ(view.rows, 1);
}

TEST_F(EndToEnd, TheServiceRefusesATimePartMoreThanFiveMinutesOff) {
    // The system clock shifted by a number of seconds.
    class ShiftedClock : public Clock {
    public:
        explicit ShiftedClock(int seconds) : seconds_(seconds) {}
        // DateTime counts days, so a shift in seconds is added as seconds divided by 86400; 250
        // seconds adds about 0.0029 days.
        DateTime localNow() const override { return Clock::localNow() + seconds_ / 86400.0; }

    private:
        int seconds_;
    };
    QuietClient quiet(ini);
    ServiceClient& client = quiet.client;
    client.httpOptions().extraCaFile = demo->certificate();
    client.setStorePassword(false);
    struct Case {
        int shift;
        bool accepted;
    };
    // 250 seconds either way is inside the service's five minutes and is accepted; 330 seconds
    // either way is outside and is refused.
    for (const Case c : {Case{-250, true}, Case{250, true}, Case{-330, false}, Case{330, false}}) {
        const ShiftedClock clock(c.shift);
        // The shifted clock is used for as long as scope lives, which is this one request.
        const ScopedClock scope(clock);
        const RequestOutcome outcome = client.SendJSON("GetDownlinkStatus?Company=Teko&DevEUI=" + kDev, QString(),
                                                       {"HTTPS", "Teko", kPassword, QByteArray(16, '\0')});
        EXPECT_EQ(outcome.ok, c.accepted) << c.shift;
        if (!c.accepted) {
            // A refusal over the time part reports only the status line as the error.
            EXPECT_EQ(outcome.error, QStringLiteral("HTTP/1.1 403 Forbidden")) << c.shift;
        }
    }
}

TEST_F(EndToEnd, TheServiceRefusesADayBeyondTheEndOfItsMonth) {
    struct Case {
        const char* from;
        bool accepted;
    };
    // A leap day in a leap year and the last second of a year pass. The same day in a non-leap
    // year, day 31 of February and day 31 of a 30-day month are refused.
    const Case cases[] = {
        {"20260228000000", true},  {"20240229000000", true},  {"20260229000000", false},
        {"20260231000000", false}, {"20260431120000", false}, {"20261231235959", true},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(
            {"send-url", "--sign", "--company", "Teko",
             demo->base() + "GetDeviceLog?Company=Teko&dev=" + kDev + "&from=" + c.from + "&to=20270101000000&pcnt=3"});
        // The service reports a bad date inside a successful reply, so the exit code is 0 either
        // way and only the body tells the cases apart.
        EXPECT_EQ(run.exitCode, 0) << c.from << ": " << run.err.toStdString();
        EXPECT_EQ(run.out.contains("from and to must be yyyyMMddhhmmss"), !c.accepted) << c.from;
    }
}

TEST_F(EndToEnd, AnOutFileThatCannotBeWrittenStopsTheRequestBeforeItIsSent) {
    const QString locked = dir.filePath("locked.json");
    {
        QFile file(locked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    // Mode 0444 makes the existing output file read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0444), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    struct Case {
        QString out;
        const char* reason;
    };
    const Case cases[] = {
        {dir.filePath("missing/log.json"), "does not exist"},
        {dir.filePath("sub"), "it is a folder"},
        {locked, "the file is read-only"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(getLog() + QStringList{"--out", c.out});
        // Exit code 2 and no Getting line show that the out file was checked before anything was
        // sent; the message names the path and its reason.
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.out) && run.err.contains(QLatin1String(c.reason))) << run.err.toStdString();
        EXPECT_TRUE(run.gettingLine().isEmpty()) << "sent";
        EXPECT_TRUE(stored("Teko").isEmpty());
    }
    // The client does not create the missing folder of an out path.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

TEST_F(EndToEnd, AnOutFileThatCannotBeWrittenWhollyKeepsItsOldContent) {
    const QString out = dir.filePath("log.json");
    {
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    // A day of records is far more than the limit; the settings file stays below it.
    // clang-format off
    const QStringList args = {"get-log", "--company", "Teko", "--dev", kDev, "--from", "2026-12-15 00:00:00",
                              "--to", "2026-12-15 23:59:59", "--out", out, "--ini", ini};
    // clang-format on
    const CliRun run = RunCli(args, {}, withPassword(kPassword), [] { LimitFileSize(4096); });
    // The failure ends the run with code 1, and its last line names the out file and "File too
    // large".
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.lastErrLine().contains(out) && run.lastErrLine().contains(QLatin1String("File too large")))
        << run.err.toStdString();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old content of the out file survives the failed write, and no temporary file is left
    // next to it.
    EXPECT_EQ(file.readAll(), "old");
    EXPECT_TRUE(QDir(dir.path()).entryList({".log.json*", "log.json.*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(EndToEnd, EveryCharacterOfACompanyNameReachesTheServiceAsSigned) {
    const QProcessEnvironment env = withPassword(QStringLiteral("odd"));
    const CliRun download = cli(getLog(kOddCompany), env);
    EXPECT_EQ(download.exitCode, 0) << download.err.toStdString();
    // Each character a query cannot hold is percent-encoded: '#' as %23, '%' as %25, '+' as %2B,
    // u-umlaut as its UTF-8 bytes %C3%BC, the blank as %20 and the euro sign as %E2%82%AC; the 'A'
    // and other letters stay as they are.
    EXPECT_TRUE(download.gettingLine().contains(QLatin1String("?Company=Te%23k%2541o%2B%C3%BC%20%E2%82%AC&dev=")))
        << download.gettingLine().toStdString();
    // The service echoes the owner name, which must match the UTF-8 of the name as typed.
    EXPECT_TRUE(download.out.contains("\"DevOwnerName\":\"" + kOddCompany.toUtf8() + "\""));

    // The name typed raw into the address of send-url --sign must reach the service just as well.
    const CliRun typed = cli({"send-url", "--sign", "--company", kOddCompany,
                              demo->base() + "GetDownlinkStatus?Company=" + kOddCompany + "&DevEUI=" + kDev},
                             env);
    EXPECT_EQ(typed.exitCode, 0) << typed.err.toStdString();
    EXPECT_TRUE(typed.out.contains("\"Status\":\"None\"")) << typed.out.toStdString();
}

// A server that reads the query as most frameworks do (percent-decoding, "+" as a blank) must get back
// the very text the token covers, and the values as typed.
TEST_F(EndToEnd, AServerThatDecodesTheQueryGetsBackTheSignedText) {
    httplib::Server server;
    std::string company; // the last value of Company the server read
    server.Get("/services/Op", [&](const httplib::Request& req, httplib::Response& res) {
        // Everything after the first '?' is the query as sent, before any decoding.
        const std::string query = req.target.substr(req.target.find('?') + 1);
        // The token is expected as the last parameter, so the signed text is everything in front
        // of its "&Token=".
        const size_t tokenAt = query.rfind("&Token=");
        // The second argument of decode_url turns '+' into a blank, as form decoding does, before
        // the token is checked over the decoded text.
        const QString decoded = QString::fromUtf8(httplib::detail::decode_url(query.substr(0, tokenAt), true));
        const bool ok = tokenAt != std::string::npos &&
                        tokenPart(decoded, kPassword) == QString::fromStdString(query.substr(tokenAt));
        // get_param_value gives the company as the server decodes it, which must equal the value
        // as typed.
        company = req.get_param_value("Company");
        res.status = ok ? 200 : 403;
        res.set_content("{}", "application/json");
    });
    // The server binds to any free port on the loopback address, and listens on a thread of its
    // own until stop.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    const QString base = QStringLiteral("http://127.0.0.1:%1/services/").arg(port);
    IniFile(ini).writeString("Form7", "JsonURLHTTPS1", base);

    QuietClient quiet(ini);
    ServiceClient& client = quiet.client;
    client.setStorePassword(false);
    const RequestInputs inputs{"HTTPS", "Teko", kPassword, QByteArray(16, '\0')};
    const QString values[] = {
        QStringLiteral("Te#ko"),
        QStringLiteral("%41 100%"),
        QStringLiteral("a+b"),
        QStringLiteral("a\x7F"),
        QStringLiteral("M\u00FCller \u20AC \u0141"),
        // Printable ASCII goes as it is ("?" too, which a query may hold, but this server refuses).
        QStringLiteral("/:@!$'()*,;~[]{}|\\^`\"<>"),
    };
    for (const QString& value : values) {
        const QString query = QStringLiteral("Op?Company=") + value + QStringLiteral("&DevEUI=1");
        // The query is sent relative to the base address from the settings file.
        const RequestOutcome viaQuery = client.SendJSON(query, QString(), inputs);
        EXPECT_TRUE(viaQuery.ok) << value.toStdString() << ": " << viaQuery.error.toStdString();
        EXPECT_EQ(QString::fromStdString(company), value);
        // company is cleared between the two requests, so the second check cannot pass on the
        // first request's value.
        company.clear();
        const RequestOutcome viaAddress = client.SendJSONTest(base + query, true, inputs);
        EXPECT_TRUE(viaAddress.ok) << value.toStdString() << ": " << viaAddress.error.toStdString();
        EXPECT_EQ(QString::fromStdString(company), value);
    }
    // stop ends listen_after_bind, so the join that follows can return.
    server.stop();
    serving.join();
}

TEST_F(EndToEnd, TheServiceChecksTheTokenOverTheDecodedQuery) {
    // "Te%6Bo" reads as "Teko": a token over the undecoded text must not pass for the company Teko.
    const QString sent = QStringLiteral("Company=Te%6Bo&DevEUI=") + kDev + timePart(UTC());
    struct Case {
        QString signedText;
        int status;
    };
    // A token over the decoded text passes with 200; a token over the text as sent is refused with
    // 403.
    const Case cases[] = {
        {QStringLiteral("Company=Teko&DevEUI=") + kDev + sent.mid(sent.indexOf(QLatin1String("&Time="))), 200},
        {sent, 403},
    };
    HttpOptions options;
    options.extraCaFile = demo->certificate();
    for (const Case& c : cases) {
        int status = 200;
        try {
            httpGet(demo->base() + QStringLiteral("GetDownlinkStatus?") + sent + tokenPart(c.signedText, kPassword),
                    options);
        } catch (const EHttpError& e) {
            // Any error other than a 403 turns into -1, which neither case expects.
            status = e.message() == QLatin1String("HTTP/1.1 403 Forbidden") ? 403 : -1;
        }
        EXPECT_EQ(status, c.status) << c.signedText.toStdString();
    }
}

// A reply above the cap is refused with a message that says how to raise it: --max-reply-mb, or else
// the setting MaxReplyMB; within the cap it is turned into a table, and the TSF streamed out equals "table"'s.
TEST_F(EndToEnd, GetLogHoldsTheReplyToTheCapAndSaysHowToRaiseIt) {
    // 15,000 records of about a hundred bytes each make a reply of well over 1 MB.
    QByteArray reply = R"({"_DevEUI":"0004A30B001C2F5A","Logs":[)";
    for (int i = 0; i < 15'000; ++i)
        reply += (i ? "," : "") + QByteArray(R"({"Rssi":-)") + QByteArray::number(i % 120) + R"(,"Msg":")" +
                 QByteArray(80, 'm') + "\"}";
    reply += "]}";
    ASSERT_GT(reply.size(), 1 << 20);
    const QString replyFile = dir.filePath("big.json");
    QFile file(replyFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reply);
    file.close();
    StartDemo({"--reply", replyFile});
    IniFile(ini).writeString("Form7", "JsonURLHTTPS1", demo->base());

    const QString refused =
        QStringLiteral("The reply is larger than 1 MB, the most this program accepts. Raise it with --max-reply-mb N "
                       "(N in MB) to accept it.");
    struct Case {
        const char* setting; // MaxReplyMB, none: missing
        QStringList options;
        int exitCode;
    };
    // An option of 1 refuses the reply, and so does a setting of 1. An option of 2 overrides a
    // setting of 1, while an option of 0 leaves the setting's cap in force. With neither, the
    // reply is accepted.
    const Case cases[] = {
        {nullptr, {"--max-reply-mb", "1"}, 1},
        {"1", {}, 1},
        {"1", {"--max-reply-mb=2"}, 0},
        {"1", {"--max-reply-mb", "0"}, 1}, // no cap of its own: the setting's
        {nullptr, {}, 0},
    };
    // The table command's output for the same reply is the TSF that an accepted get-log must
    // print.
    const CliRun table = RunCli({"table", replyFile});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE((c.options.join(' ') + " setting " + (c.setting ? c.setting : "none")).toStdString());
        // The settings file carries over between cases, so each case writes or deletes MaxReplyMB
        // itself.
        if (c.setting)
            IniFile(ini).writeString("Form7", "MaxReplyMB", c.setting);
        else
            IniFile(ini).deleteKey("Form7", "MaxReplyMB");
        const CliRun run = cli(getLog() + QStringList{"--format", "tsf"} + c.options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_EQ(run.out, table.out);
        } else {
            // A refused reply ends with one line that names the cap and the option that raises it.
            EXPECT_EQ(run.lastErrLine(), refused);
        }
    }
}
