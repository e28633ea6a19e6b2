/*
 * Drives ServiceClient through a fixture that replaces its HTTP getter with a lambda that records
 * each URL and the HttpOptions it was given, then returns a canned HttpReply or throws EHttpError.
 * RecordingView implements RequestView and records each call into events in order, so tests can
 * assert the exact sequence of clear, log lines, held reply, table, appended reply and map update.
 * PinnedClock fixes the time signed into each request, and the settings live in an IniFile in a
 * temporary folder that the password store also writes to. Tests cover addressing and signing,
 * failure lines, settings read and written back, password storage, reply caps, opening saved
 * replies and archiving.
 */
#include "Clock.h"
#include "Conversions.h"
#include "IniFile.h"
#include "LogTable.h"
#include "PasswordStore.h"
#include "ReplyFile.h"
#include "ReplyTable.h"
#include "ReplyText.h"
#include "ServiceClient.h"
#include "Signing.h"

#include <QFile>
#include <QFileDevice>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

// Local 2024-03-05 14:05:09 in a zone one hour ahead of UTC.
class PinnedClock : public Clock {
public:
    // 14:05:09.250 local; local time plus the bias of -60 minutes gives 13:05:09 UTC, the time in
    // kTime, with the 250 ms dropped.
    DateTime localNow() const override { return encodeDate(2024, 3, 5) + encodeTime(14, 5, 9, 250); }
    int utcBiasMinutes() const override { return -60; }
};

// One log call; level -1 is what the expectations below use for a red error line.
struct Line {
    QString text;
    TColor colour;
    int level;
};

// Each override records a tag in events; the reply texts, the table's row count and its TSF bytes
// are kept for comparison.
class RecordingView : public RequestView {
public:
    void ClearResponses() override { events << QStringLiteral("clear"); }
    void log(const QString& line, TColor colour, int level) override {
        lines.push_back({line, colour, level});
        events << QStringLiteral("log:") + line;
    }
    void SetJsonResp(const ReplyText& reply) override {
        held = reply.toString();
        events << QStringLiteral("held");
    }
    void showTable(LogTable& table) override {
        rows = table.rowCount();
        tsf = table.getTSFUtf8();
        events << QStringLiteral("table");
    }
    void appendReply(const ReplyText& reply) override {
        appended = reply.toString();
        events << QStringLiteral("reply");
    }
    void UpdateMap() override { events << QStringLiteral("map"); }

    QStringList texts() const {
        QStringList t;
        for (const Line& l : lines)
            t << l.text;
        return t;
    }

    std::vector<Line> lines;
    QStringList events;
    QString held;
    QString appended;
    // Stays -1 when showTable is never called.
    int rows = -1;
    QByteArray tsf;
};

// Holds a non-ASCII character; its ASCII first three characters are what
// PasswordNeverAppearsInLogOrErrors searches for in URLs and the settings file.
const QString kPassword = QStringLiteral("Zx9!s\u20ACcret");
// The Time part appended to each signed request, at the pinned clock's UTC time.
const QString kTime = QStringLiteral("&Time=2024-03-05T13:05:09UTC");
// The company holds a blank, which the sent address escapes as %20 while the signed text keeps it
// as typed.
const QString kQuery = QStringLiteral("GetDeviceLog?Company=Teko Demo&dev=0004A30B001C2F5A");
// Two log entries, so the table has three rows with its header row.
const QByteArray kLogReply =
    R"({"_DevEUI":"0004A30B001C2F5A","Logs":[{"Rssi":-90,"Lat":52.1,"Lon":5.1},{"Rssi":-80}]})";

// Builds a 200 reply whose text is decoded from body by DecodeBody for the given content type.
HttpReply Ok(const QByteArray& body, const QString& contentType = QStringLiteral("application/json")) {
    HttpReply r;
    r.statusCode = 200;
    r.statusLine = QStringLiteral("HTTP/1.1 200 OK");
    r.body = body;
    r.contentType = contentType;
    r.text = DecodeBody(body, contentType);
    return r;
}

class ServiceClientTest : public ::testing::Test {
protected:
    // Members are built in declaration order: dir exists before ini takes a path inside it,
    // settings reads ini under section Form7, client takes view, settings and columns, and clock
    // is built from pinned, declared before it.
    ServiceClientTest()
        : ini(dir.filePath(QStringLiteral("brimfold.ini"))), settings(QStringLiteral("Form7"), &ini),
          client(view, settings, columns), clock(pinned) {
        setIniPath(ini.fileName()); // the password store writes to the shared settings file
        releaseAppIni();
        // A fixed 16-byte key for the password store.
        key = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");
        // Records each URL and its options, requires a cancel flag on every request, and when
        // failWith is set throws it with failReply as the error body.
        client.setGetter([this](const QString& url, const HttpOptions& options) {
            sent << url;
            stallTimeoutMs = options.stallTimeoutMs;
            lastOptions = options;
            EXPECT_NE(options.cancel, nullptr);
            if (failWith)
                throw EHttpError(*failWith, failReply);
            return reply;
        });
    }
    // Undoes the constructor's setIniPath after releasing the file.
    ~ServiceClientTest() override {
        releaseAppIni();
        setIniPath(QString());
    }

    // HTTPS is the default protocol and selects the setting JsonURLHTTPS1.
    RequestInputs inputs(const QString& protocol = QStringLiteral("HTTPS")) const {
        return {protocol, QStringLiteral("Teko Demo"), kPassword, key};
    }
    // The stored password for the company, read under the key Pwd_ plus the company name.
    QString stored() { return LoadPWD(QStringLiteral("Pwd_Teko Demo"), key); }

    QTemporaryDir dir;
    IniFile ini;
    NamedSettings settings;
    ColumnList columns;
    RecordingView view;
    ServiceClient client;
    PinnedClock pinned;
    ScopedClock clock;
    ByteArray key;
    HttpReply reply = Ok(kLogReply);
    // When set, the getter throws instead of returning reply.
    std::optional<QString> failWith;
    QString failReply; // the body of the error reply failWith stands for
    QStringList sent;
    // -1 until a request has been made.
    int stallTimeoutMs = -1;
    HttpOptions lastOptions;
};

} // namespace

// With JsonURLHTTPS1 absent the default address is used; the query is escaped in the address sent
// but signed as typed, with the Time part appended before the token.
TEST_F(ServiceClientTest, DownloadRunsEveryStepInOrder) {
    const RequestOutcome outcome = client.SendJSON(kQuery, QString(), inputs());
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();

    const QString signedTail = QStringLiteral("GetDeviceLog?Company=Teko%20Demo&dev=0004A30B001C2F5A") + kTime +
                               tokenPart(QStringLiteral("Company=Teko Demo&dev=0004A30B001C2F5A") + kTime, kPassword);
    const QString address = defaultServiceAddress() + signedTail;
    EXPECT_EQ(sent, QStringList{address});
    EXPECT_EQ(view.texts(),
              (QStringList{QString(), QStringLiteral("Getting: ") + address, QStringLiteral("Please wait..."),
                           QStringLiteral("200:HTTP/1.1 200 OK"), QString(), QStringLiteral("Ready.")}));
    const std::vector<TColor> colours = {clLogBlack, clGreen_, clGreen_, clLogAqua, clLogBlack, clGreen_};
    for (size_t i = 0; i < colours.size(); ++i)
        EXPECT_EQ(view.lines[i].colour, colours[i]) << i;
    // The reply is held and tabled before the blank line and appended after it, and Ready. is
    // logged before the map is updated.
    EXPECT_EQ(view.events,
              (QStringList{"clear", "log:", "log:Getting: " + address, "log:Please wait...", "log:200:HTTP/1.1 200 OK",
                           "held", "table", "log:", "reply", "log:Ready.", "map"}));
    EXPECT_EQ(view.held, QString::fromUtf8(kLogReply));
    EXPECT_EQ(view.appended, QString::fromUtf8(kLogReply));
    EXPECT_EQ(view.rows, 3);
    EXPECT_TRUE(outcome.replyIsJson);
    // A request that succeeds stores the password.
    EXPECT_EQ(stored(), kPassword);
    // The default address is written back at once, so the settings file shows it.
    EXPECT_EQ(ini.readString(QStringLiteral("Form7"), QStringLiteral("JsonURLHTTPS1"), QString()),
              defaultServiceAddress());
    // Only the setting of the chosen protocol is written.
    EXPECT_FALSE(ini.valueExists(QStringLiteral("Form7"), QStringLiteral("JsonURLDevelop")));
}

TEST_F(ServiceClientTest, BaseAddressByProtocolAndServer) {
    ini.writeString(QStringLiteral("Form7"), QStringLiteral("JsonURLDevelop"),
                    QStringLiteral("https://dev.example:8443/svc/"));
    struct Case {
        const char* protocol;
        const char* server;
        const char* prefix; // of the address sent; empty: none
        bool gettingLogged;
    };
    const Case cases[] = {
        {"Develop", "", "https://dev.example:8443/svc/GetDeviceLog?", true},
        {"HTTPS", "srv.example", "https://srv.example:1080/json/GetDeviceLog?", true},
        {"Develop", "srv.example", "https://srv.example:1080/json/GetDeviceLog?", true},
        {"", "srv.example", "GetDeviceLog?", false},
        {"https", "", "GetDeviceLog?", false}, // the choice's text must match exactly
    };
    for (const Case& c : cases) {
        // The fixture is shared by all cases, so the recorded URLs and lines are cleared each
        // time.
        sent.clear();
        view.lines.clear();
        const RequestOutcome outcome =
            client.SendJSON(kQuery, QString::fromUtf8(c.server), inputs(QString::fromUtf8(c.protocol)));
        ASSERT_EQ(sent.size(), 1) << c.protocol << " " << c.server;
        EXPECT_TRUE(sent[0].startsWith(QString::fromUtf8(c.prefix))) << sent[0].toStdString();
        EXPECT_EQ(view.texts().join('|').contains(QStringLiteral("Getting: ")), c.gettingLogged) << c.protocol;
        EXPECT_TRUE(outcome.ok);
    }
    // A server name or no protocol leaves the settings alone.
    EXPECT_FALSE(ini.valueExists(QStringLiteral("Form7"), QStringLiteral("JsonURLHTTPS1")));
    EXPECT_EQ(ini.readString(QStringLiteral("Form7"), QStringLiteral("JsonURLDevelop"), QString()),
              QStringLiteral("https://dev.example:8443/svc/"));
}

// An empty value counts as none: the default address is sent and written over the empty value.
TEST_F(ServiceClientTest, AnEmptyAddressSettingFallsBackToTheDefault) {
    for (const char* protocol : {"HTTPS", "Develop"}) {
        // This key shadows the fixture's key member within the loop.
        const QString key =
            QStringLiteral("JsonURL") + QLatin1String(protocol == QLatin1String("HTTPS") ? "HTTPS1" : "Develop");
        ini.writeString(QStringLiteral("Form7"), key, QString());
        sent.clear();
        // A fresh view drops all lines and events recorded by the previous case.
        view = RecordingView();
        ASSERT_TRUE(client.SendJSON(kQuery, QString(), inputs(QString::fromUtf8(protocol))).ok) << protocol;
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(sent[0].startsWith(defaultServiceAddress() + QStringLiteral("GetDeviceLog?")))
            << sent[0].toStdString();
        EXPECT_EQ(view.texts().mid(1, 2),
                  (QStringList{QStringLiteral("Getting: ") + sent[0], QStringLiteral("Please wait...")}));
        EXPECT_EQ(ini.readString(QStringLiteral("Form7"), key, QString()), defaultServiceAddress()) << protocol;
    }
}

// A NUL byte in the settings file comes through as a character of the address; it must not cut the
// request short behind a "Getting:" line that shows the whole address.
TEST_F(ServiceClientTest, AnAddressWithANulFromTheSettingsFileIsRefused) {
    // The file is written by hand to put a NUL inside the address value.
    QFile file(ini.fileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const char content[] = "[Form7]\r\nJsonURLHTTPS1=http://127.0.0.1:1/ok/\0garbage\r\n";
    // sizeof counts the literal's closing NUL, so minus one writes the embedded NUL but not the
    // closing one.
    file.write(content, sizeof content - 1);
    file.close();
    // The real httpGet is used, so it is its refusal of the NUL that ends the request.
    client.setGetter(httpGet);
    const RequestOutcome outcome = client.SendJSON(kQuery, QString(), inputs());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, QStringLiteral("URL using bad/illegal format or missing URL"));
    // Blank line, Getting with the address up to and past the NUL, Please wait, then the red
    // error.
    ASSERT_EQ(view.lines.size(), 4u);
    EXPECT_TRUE(view.lines[1].text.startsWith(QStringLiteral("Getting: http://127.0.0.1:1/ok/") + QChar(0) +
                                              QStringLiteral("garbage")));
    EXPECT_EQ(view.lines[3].colour, clLogRed);
}

// The getter throws the status line as the message; the outcome and the fourth line repeat it,
// while the reply is neither held nor mapped and no password is stored.
TEST_F(ServiceClientTest, HttpFailureEndsWithOneRedLineAndStoresNothing) {
    failWith = QStringLiteral("HTTP/1.1 403 Forbidden");
    const RequestOutcome outcome = client.SendJSON(kQuery, QString(), inputs());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, QStringLiteral("HTTP/1.1 403 Forbidden"));
    ASSERT_EQ(view.lines.size(), 4u);
    EXPECT_EQ(view.lines[3].text, QStringLiteral("HTTP/1.1 403 Forbidden"));
    EXPECT_EQ(view.lines[3].colour, clLogRed);
    EXPECT_EQ(view.lines[3].level, -1);
    EXPECT_FALSE(view.events.contains(QStringLiteral("held")));
    EXPECT_FALSE(view.events.contains(QStringLiteral("map")));
    EXPECT_TRUE(stored().isEmpty());
    // Even a failed request leaves the default address in the settings.
    EXPECT_EQ(ini.readString(QStringLiteral("Form7"), QStringLiteral("JsonURLHTTPS1"), QString()),
              defaultServiceAddress());
}

// With no protocol there is no base address, so the real httpGet gets the bare query and refuses
// it; only the blank line and the error are logged.
TEST_F(ServiceClientTest, NoProtocolIsRefusedByTheHttpClient) {
    client.setGetter(httpGet);
    const RequestOutcome outcome = client.SendJSON(kQuery, QString(), inputs(QString()));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(view.texts(), (QStringList{QString(), outcome.error}));
    EXPECT_FALSE(outcome.error.isEmpty());
}

// A device log's reply that gives no table is shown and held as any reply, and one red line after
// "Ready." says why, in the service's own words when it gives them; a downlink reply has no such line.
TEST_F(ServiceClientTest, RepliesThatFillNoRows) {
    const QString notALog =
        QStringLiteral("No table: the reply is JSON, but not a device log (it has no \"Logs\" list): ");
    // A 70 000-character message is too big to be read for its message, so the red line shows the
    // reply's first 300 bytes instead.
    const QByteArray big = "{\"Result\":\"Error\",\"Message\":\"" + QByteArray(70000, 'x') + "\"}";
    struct Case {
        const char* name;
        QString query;
        QByteArray body;
        bool held;
        QString noTable; // the red line after "Ready."; empty: none
    };
    // Only the empty body is not held. For "neither", the line break inside the reply becomes a
    // blank in the red line, giving {"Result": "Busy"}.
    const Case cases[] = {
        {"empty body", kQuery, QByteArray(), false, QStringLiteral("No table: the reply is empty.")},
        {"an HTML error page", kQuery, "<html><body>Service down</body></html>", true,
         QStringLiteral("No table: the reply is not JSON: ")},
        {"the service's message", kQuery, R"({"Result":"Error","Message":"Unknown device \"0004A30B001C2F5\""})", true,
         notALog + QStringLiteral("Unknown device \"0004A30B001C2F5\"")},
        {"an Error member", kQuery, R"({"Error":"No access"})", true, notALog + QStringLiteral("No access")},
        {"neither: its start", kQuery, "{\"Result\":\n\"Busy\"}", true,
         notALog + QStringLiteral("{\"Result\": \"Busy\"}")},
        {"too big to read: its start", kQuery, big, true, notALog + QString::fromLatin1(big.left(300))},
        {"an empty Logs list is a log without messages", kQuery, R"({"Logs":[]})", true, QString()},
        {"a downlink reply", QStringLiteral("GetDownlinkStatus?Company=Teko Demo&DevEUI=0004A30B001C2F5A"),
         R"({"Result":"OK","Status":"None"})", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // text/html with no charset is decoded as UTF-8.
        reply = Ok(c.body, QStringLiteral("text/html"));
        view = RecordingView();
        const RequestOutcome outcome = client.SendJSON(c.query, QString(), inputs());
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.replyHeld, c.held);
        EXPECT_EQ(view.held, QString::fromUtf8(c.body));
        EXPECT_EQ(view.appended, QString::fromUtf8(c.body));
        EXPECT_EQ(view.rows, 1); // the header row alone
        EXPECT_EQ(stored(), kPassword);
        const QStringList texts = view.texts();
        // With no noTable line the log ends at Ready.; otherwise the red line comes just after
        // Ready. and is also returned as outcome.noTable.
        if (c.noTable.isEmpty()) {
            EXPECT_EQ(texts.last(), QStringLiteral("Ready."));
            EXPECT_TRUE(outcome.noTable.isEmpty());
            continue;
        }
        ASSERT_GE(texts.size(), 2);
        EXPECT_EQ(texts[texts.size() - 2], QStringLiteral("Ready."));
        EXPECT_TRUE(texts.last().startsWith(c.noTable)) << texts.last().toStdString();
        EXPECT_EQ(view.lines.back().colour, clLogRed);
        EXPECT_EQ(outcome.noTable, texts.last());
    }
}

// The UTF-8 body's non-ASCII characters reach the shown and held text unchanged, and the single
// entry gives two rows with the header.
TEST_F(ServiceClientTest, HighCharactersReachTheLogUnchanged) {
    reply = Ok(QStringLiteral(R"({"DevDesc":"d\u00E9mo","Logs":[{"Note":"\u00E9t\u00E9"}]})").toUtf8());
    ASSERT_TRUE(client.SendJSON(kQuery, QString(), inputs()).ok);
    EXPECT_EQ(view.appended, QStringLiteral(R"({"DevDesc":"d\u00E9mo","Logs":[{"Note":"\u00E9t\u00E9"}]})"));
    EXPECT_EQ(view.held, view.appended);
    EXPECT_EQ(view.rows, 2);
}

// SendJSONTest sends the typed URL, and with useHash appends the Time part and a token over the
// unescaped query. It logs and appends the reply but neither holds it nor builds a table, and it
// writes no address setting.
TEST_F(ServiceClientTest, TestPathSendsTheAddressAsTypedAndOnlyLogsTheReply) {
    const QString url = QStringLiteral("https://h.example/services/GetDownlinkStatus?Company=Teko\t&DevEUI=1");
    struct Case {
        bool useHash;
        QString expected;
    };
    // The tab is signed as a tab and sent escaped, as a query cannot hold it.
    const QString sentUrl = QStringLiteral("https://h.example/services/GetDownlinkStatus?Company=Teko%09&DevEUI=1");
    const Case cases[] = {
        {false, sentUrl},
        {true, sentUrl + kTime + tokenPart(QStringLiteral("Company=Teko\t&DevEUI=1") + kTime, kPassword)},
    };
    for (const Case& c : cases) {
        sent.clear();
        view = RecordingView();
        const RequestOutcome outcome = client.SendJSONTest(url, c.useHash, inputs());
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(sent, QStringList{c.expected});
        EXPECT_EQ(view.events, (QStringList{"clear", "log:", "log:Getting: " + c.expected, "log:Please wait...",
                                            "log:200:HTTP/1.1 200 OK", "log:", "reply", "log:Ready.", "map"}));
        EXPECT_EQ(stored(), kPassword);
    }
    EXPECT_FALSE(ini.valueExists(QStringLiteral("Form7"), QStringLiteral("JsonURLHTTPS1")));
}

// A failed request, a successful one and a signed test request, then every log line, every URL
// sent and the settings file are searched for the password.
TEST_F(ServiceClientTest, PasswordNeverAppearsInLogOrErrors) {
    failWith = QStringLiteral("Could not resolve host: nowhere.example");
    client.SendJSON(kQuery, QString(), inputs());
    failWith.reset();
    client.SendJSON(kQuery, QString(), inputs());
    client.SendJSONTest(QStringLiteral("https://h/x?a=1"), true, inputs());
    for (const Line& line : view.lines)
        EXPECT_FALSE(line.text.contains(kPassword)) << line.text.toStdString();
    // URLs are searched for the ASCII start of the password, which percent-escaping would leave as
    // it is.
    for (const QString& url : sent)
        EXPECT_FALSE(url.contains(QStringLiteral("Zx9"))) << url.toStdString();
    const QByteArray file = [&] {
        QFile f(ini.fileName());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_FALSE(file.contains("Zx9"));
}

TEST_F(ServiceClientTest, TheTableIsTheSameFromTheBodyAsFromTheDecodedText) {
    // Built the long way: the decoded text, its characters above 127 replaced, the table.
    ColumnList expectedColumns;
    const QByteArray bom = "\xEF\xBB\xBF";
    // The record holds valid multibyte UTF-8 and invalid bytes; the bodies add one or two
    // byte-order marks, an HTML page and an empty body, each tried under four content types.
    const QByteArray record = "{\"Logs\":[{\"Name\":\"K\xC3\xB6ln \xF0\x9F\x98\x80\",\"Raw\":\"a\xFF\xC3(b\xE9\"}]}";
    const QByteArray bodies[] = {record, bom + record, bom + bom + record, "<html>\xE2\x80\x94</html>", ""};
    const QString contentTypes[] = {QStringLiteral("application/json"), QStringLiteral("text/plain; charset=UTF-8"),
                                    QStringLiteral("text/html; charset=windows-1252"),
                                    QStringLiteral("text/plain; charset=no-such-charset")};
    for (const QString& contentType : contentTypes) {
        for (const QByteArray& body : bodies) {
            reply = Ok(body, contentType);
            const RequestOutcome outcome = client.SendJSON(kQuery, QString(), inputs());
            ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
            LogTable expected;
            // buildLogTable fills expectedColumns as the client fills columns, so the column
            // headers must match as well as the rows.
            const bool isJson =
                buildLogTable(replaceNonAscii(DecodeBody(body, contentType)), expectedColumns, expected);
            EXPECT_EQ(outcome.replyIsJson, isJson) << contentType.toStdString() << " " << body.toHex().toStdString();
            EXPECT_EQ(view.tsf, expected.getTSFUtf8())
                << contentType.toStdString() << " " << body.toHex().toStdString();
            EXPECT_EQ(columns.toHdrText(), expectedColumns.toHdrText());
        }
    }
}

// The reason is the error body trimmed of outer blanks and line breaks and cut at 300 characters
// without splitting a surrogate pair: 299 letters before a two-unit character keep both units, 301
// in all, and the b after them is dropped.
TEST_F(ServiceClientTest, AnErrorReplyShowsItsReasonBelowTheRedLine) {
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        const char* name;
        QString body;
        QString reason; // the line after the red one; empty: none
    };
    const Case cases[] = {
        {"a short text", QStringLiteral("database down\n"), QStringLiteral("database down")},
        {"no body", QString(), QString()},
        {"only line breaks", QStringLiteral(" \r\n\r\n"), QString()},
        // Inner line breaks stay for the view, which shows them as it shows any control character.
        {"a page", QStringLiteral("\r\n<html>\r\n<b>Wrong token</b>\r\n</html>\r\n"),
         QStringLiteral("<html>\r\n<b>Wrong token</b>\r\n</html>")},
        {"a long text", QString(400, QLatin1Char('a')), QString(300, QLatin1Char('a'))},
        {"a character of two halves at the cut", QString(299, QLatin1Char('a')) + emoji + QStringLiteral("b"),
         QString(299, QLatin1Char('a')) + emoji},
    };
    failWith = QStringLiteral("HTTP/1.1 500 Internal Server Error");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        failReply = c.body;
        view = RecordingView();
        const RequestOutcome outcome = client.SendJSON(kQuery, QString(), inputs());
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.error, *failWith);
        ASSERT_EQ(view.lines.size(), c.reason.isEmpty() ? 4u : 5u);
        EXPECT_EQ(view.lines[3].text, *failWith);
        EXPECT_EQ(view.lines[3].colour, clLogRed);
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(view.lines[4].text, c.reason);
            EXPECT_EQ(view.lines[4].colour, clLogReply);
        }
        // An error reply is never appended as a reply.
        EXPECT_FALSE(view.events.contains(QStringLiteral("reply")));
    }
}

// A refused token is explained: the service cannot tell a wrong password from a wrong clock.
TEST_F(ServiceClientTest, ARefusedTokenIsExplainedInPlainWords) {
    const QString hint = QStringLiteral("The password or the computer's clock is wrong.");
    struct Case {
        const char* name;
        int status;
        QString body;
        bool explained;
    };
    const Case cases[] = {
        {"Invalid token", 403, QStringLiteral("Invalid token\n"), true},
        {"another refusal", 403, QStringLiteral("Unknown company\n"), false},
        {"another status", 500, QStringLiteral("Invalid token\n"), false},
    };
    // Only a 403 whose body reads Invalid token gets the hint, as the last line; otherwise the
    // last line is the trimmed body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c is captured by reference, which holds because the getter is called only within this
        // iteration.
        client.setGetter([&c](const QString&, const HttpOptions&) -> HttpReply {
            throw EHttpError(QStringLiteral("HTTP/1.1 %1 Refused").arg(c.status), c.body, c.status);
        });
        view = RecordingView();
        client.SendJSON(kQuery, QString(), inputs());
        EXPECT_EQ(view.texts().contains(hint), c.explained);
        EXPECT_EQ(view.texts().last(), c.explained ? hint : c.body.trimmed());
    }
}

TEST_F(ServiceClientTest, AReplyWhosePasswordCannotBeStoredIsStillShown) {
    // Both addresses are in the file already, so only the password needs a write.
    ini.writeString(QStringLiteral("Form7"), QStringLiteral("JsonURLHTTPS1"), defaultServiceAddress());
    // A read-only settings file makes the password write fail.
    QFile(ini.fileName()).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    const QString redLine = QStringLiteral("The password could not be stored: Cannot write settings file \"%1\": "
                                           "the file is read-only")
                                .arg(ini.fileName());
    const RequestOutcome outcome = client.SendJSON(kQuery, QString(), inputs());
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.passwordError, redLine);
    // From the sixth event on: the red password line follows map, so the reply is shown in full
    // before the failure is reported.
    EXPECT_EQ(view.events.mid(5),
              (QStringList{"held", "table", "log:", "reply", "log:Ready.", "map", "log:" + redLine}));
    EXPECT_EQ(view.lines.back().colour, clLogRed);
    EXPECT_EQ(view.appended, QString::fromUtf8(kLogReply));
    EXPECT_EQ(view.rows, 3);

    view = RecordingView();
    // The test path stores the password too and reports the same failure after map.
    const RequestOutcome test = client.SendJSONTest(QStringLiteral("https://h.example/x?a=1"), true, inputs());
    EXPECT_TRUE(test.ok);
    EXPECT_EQ(view.events.mid(5), (QStringList{"log:", "reply", "log:Ready.", "map", "log:" + redLine}));
    EXPECT_TRUE(stored().isEmpty());
}

// Companies with an =, a line feed, CR LF or only = cannot be used in a Pwd_ key, so passwordName
// gives each a key of another form; the Pwd_ entry saved first must survive.
TEST_F(ServiceClientTest, ACompanyThatCannotBeAKeyIsStoredUnderOneThatCan) {
    const QString teko = QStringLiteral("older");
    SavePWD(QStringLiteral("Pwd_Teko"), teko, key);
    const QString companies[] = {QStringLiteral("Teko=B"), QStringLiteral("Teko\nB"), QStringLiteral("Teko\r\nB"),
                                 QStringLiteral("=")};
    for (const QString& company : companies) {
        SCOPED_TRACE(company.toStdString());
        view = RecordingView();
        RequestInputs in = inputs();
        in.company = company;
        in.password = company + QStringLiteral(" pw");
        const RequestOutcome outcome = client.SendJSON(kQuery, QString(), in);
        EXPECT_TRUE(outcome.ok);
        EXPECT_TRUE(outcome.passwordError.isEmpty()) << outcome.passwordError.toStdString();
        EXPECT_EQ(view.texts().last(), QStringLiteral("Ready."));
        EXPECT_EQ(LoadPWD(passwordName(company), key), in.password);
    }
    // Each got a key of its own, none that an older file's "Pwd_" + company could hold.
    const QStringList keys = ini.readSection(QStringLiteral("Passwords"));
    // Five keys: the older entry and one for each of the four companies.
    EXPECT_EQ(keys.size(), 5) << keys.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(keys.filter(QRegularExpression(QStringLiteral("^pwd_"), QRegularExpression::CaseInsensitiveOption)),
              QStringList{QStringLiteral("Pwd_Teko")});
    EXPECT_EQ(LoadPWD(QStringLiteral("Pwd_Teko"), key), teko);
    // A blank is allowed, so such a company keeps the plain Pwd_ form.
    EXPECT_EQ(passwordName(QStringLiteral("Teko B")), QStringLiteral("Pwd_Teko B"));
}

// StallTimeoutSeconds is read as seconds and passed as milliseconds; none, a negative number or
// text gives 60 s, 0 is kept as 0, and the value used is written back.
TEST_F(ServiceClientTest, TheStallTimeComesFromTheSettingsAndIsWrittenBack) {
    struct Case {
        const char* text; // in the file; nullptr: none
        int ms;
        const char* written;
    };
    const Case cases[] = {
        {nullptr, 60'000, "60"}, {"5", 5'000, "5"}, {"0", 0, "0"}, {"-3", 60'000, "60"}, {"soon", 60'000, "60"},
    };
    const QString setting = QStringLiteral("StallTimeoutSeconds");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "none");
        if (c.text)
            ini.writeString(QStringLiteral("Form7"), setting, QString::fromLatin1(c.text));
        else
            ini.deleteKey(QStringLiteral("Form7"), setting);
        client.SendJSON(kQuery, QString(), inputs());
        EXPECT_EQ(stallTimeoutMs, c.ms);
        EXPECT_EQ(ini.readString(QStringLiteral("Form7"), setting, QString()), QLatin1String(c.written));
    }
}

// The cap on a reply is the setting MaxReplyMB, written back when read; the message of a larger reply
// says where to raise it. The command line fixes the cap and names its own option instead.
TEST_F(ServiceClientTest, TheReplyCapIsTheSettingMaxReplyMB) {
    struct Case {
        const char* text; // the setting, none: missing
        std::int64_t mb;
        const char* written;
    };
    // Zero, a negative number or text falls back to 1024 MB; the value used is written back and
    // passed as MB times 1024 times 1024.
    const Case cases[] = {
        {nullptr, 1024, "1024"}, {"2048", 2048, "2048"}, {"1", 1, "1"},
        {"0", 1024, "1024"},     {"-5", 1024, "1024"},   {"lots", 1024, "1024"},
    };
    const QString setting = QStringLiteral("MaxReplyMB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "none");
        if (c.text)
            ini.writeString(QStringLiteral("Form7"), setting, QString::fromLatin1(c.text));
        else
            ini.deleteKey(QStringLiteral("Form7"), setting);
        client.SendJSON(kQuery, QString(), inputs());
        EXPECT_EQ(lastOptions.maxReplyBytes, c.mb * 1024 * 1024);
        EXPECT_EQ(lastOptions.raiseCapHint,
                  QStringLiteral("Raise MaxReplyMB in section [Form7] of %1 to accept it.").arg(ini.fileName()));
        EXPECT_EQ(ini.readString(QStringLiteral("Form7"), setting, QString()), QLatin1String(c.written));
    }
    // 1024LL << 20 bytes is reported as 1024 MB, followed by the hint.
    EXPECT_EQ(replyTooLargeMessage(1024LL << 20, lastOptions.raiseCapHint),
              QStringLiteral("The reply is larger than 1024 MB, the most this program accepts. Raise MaxReplyMB in "
                             "section [Form7] of %1 to accept it.")
                  .arg(ini.fileName()));

    // setReplyCap takes the place of the setting, with its own hint, for later requests.
    client.setReplyCap(5 << 20, QStringLiteral("Raise it with --max-reply-mb N (N in MB) to accept it."));
    client.SendJSON(kQuery, QString(), inputs());
    EXPECT_EQ(lastOptions.maxReplyBytes, 5 << 20);
    EXPECT_EQ(lastOptions.raiseCapHint, QStringLiteral("Raise it with --max-reply-mb N (N in MB) to accept it."));
}

// A view that uses neither the text nor the bytes of a reply gets its table alone: the reply is not
// decoded, and its bytes go to the table instead of a copy.
TEST_F(ServiceClientTest, AReplyIsDecodedAndKeptOnlyForWhatTheViewUses) {
    struct TableOnlyView : RecordingView {
        // Neither text nor bytes are needed, and the getter checks that decodeText is off.
        ReplyNeeds needs() const override { return {false, false}; }
    } tableOnly;
    ServiceClient lean(tableOnly, settings, columns);
    lean.setGetter([this](const QString&, const HttpOptions& options) {
        EXPECT_FALSE(options.decodeText);
        HttpReply r = reply;
        r.text = QString();
        return r;
    });
    const RequestOutcome outcome = lean.SendJSON(kQuery, QString(), inputs());
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    // The outcome keeps neither body nor text, yet the reply counts as held and the table is built
    // from its bytes.
    EXPECT_TRUE(outcome.reply.body.isNull());
    EXPECT_TRUE(outcome.reply.text.isNull());
    EXPECT_TRUE(outcome.replyHeld);
    EXPECT_EQ(tableOnly.rows, 3);

    // A view that shows the reply gets it decoded, from bytes it keeps.
    client.setGetter([this](const QString&, const HttpOptions&) {
        HttpReply r = reply;
        r.text = QString();
        return r;
    });
    const RequestOutcome shown = client.SendJSON(kQuery, QString(), inputs());
    EXPECT_EQ(view.held, QString::fromUtf8(kLogReply));
    EXPECT_EQ(shown.reply.body, kLogReply);
}

namespace {
// Counts the lines at level -1, the level of red error lines.
int RedLines(const RecordingView& view) {
    return int(std::count_if(view.lines.begin(), view.lines.end(), [](const Line& l) { return l.level == -1; }));
}
} // namespace

// A saved reply goes through the steps of a download without the service: nothing is sent, signed or stored.
TEST_F(ServiceClientTest, AnOpenedReplyIsHeldTabledShownAndMappedWithoutARequest) {
    struct Case {
        const char* name;
        QByteArray content;
        int rows;        // data rows of the table
        QString noTable; // the red line after "Ready.", empty: none
    };
    // The first content starts with a byte-order mark; the red lines of the last two cases name
    // the file by its base name.
    const Case cases[] = {
        {"reply", "\xEF\xBB\xBF" + kLogReply, 2, QString()},
        {"empty log", R"({"_DevEUI":"0004A30B001C2F5A","Logs":[]})", 0, QString()},
        {"not JSON", "Dev;Lat;Lon\n1;52;5\n", 0, QStringLiteral("No table: saved.json is not JSON: ")},
        {"another form", R"({"error":"no such device"})", 0,
         QStringLiteral("No table: saved.json is JSON, but not a device log (it has no \"Logs\" list).")},
    };
    const QString path = dir.filePath(QStringLiteral("saved.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = RecordingView();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();

        const RequestOutcome outcome = client.OpenReply(path);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        EXPECT_EQ(outcome.openedFile, path);
        EXPECT_TRUE(outcome.replyHeld);
        // No content type, so the expected text is decoded as UTF-8.
        const QString text = DecodeBody(c.content, QString());
        EXPECT_EQ(view.held, text);
        EXPECT_EQ(view.appended, text);
        EXPECT_EQ(view.rows, c.rows + 1);
        // The Opened line in green, then the same blank and Ready. lines as a download, and the
        // noTable line last when there is one.
        QStringList expected{QString(), QStringLiteral("Opened ") + path, QString(), QStringLiteral("Ready.")};
        if (!c.noTable.isEmpty())
            expected << view.texts().value(4);
        ASSERT_EQ(view.texts(), expected);
        EXPECT_EQ(view.lines[1].colour, clGreen_);
        if (!c.noTable.isEmpty()) {
            EXPECT_TRUE(view.lines[4].text.startsWith(c.noTable)) << view.lines[4].text.toStdString();
            EXPECT_EQ(view.lines[4].level, -1);
        }
        EXPECT_EQ(view.events.mid(1),
                  (QStringList{"log:", "log:Opened " + path, "held", "table", "log:", "reply", "log:Ready.", "map"} +
                   (c.noTable.isEmpty() ? QStringList() : QStringList{"log:" + view.lines[4].text})));
    }
    // Nothing was sent, no password stored, and no settings file written.
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_FALSE(QFile::exists(ini.fileName()));
}

TEST_F(ServiceClientTest, AnOpenThatFailsEndsWithOneRedLineAndHoldsNothing) {
    const QString path = dir.filePath(QStringLiteral("saved.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kLogReply);
    file.close();
    std::atomic<bool> cancel{false};
    struct Case {
        const char* name;
        std::function<void()> before;
        QString path;
        QString error;
        bool named;
    };
    // A file that does not exist, a cap one byte below the file's size, and a cancel flag set
    // before opening; each must end with one red line and hold nothing.
    const Case cases[] = {
        {"missing", nullptr, dir.filePath(QStringLiteral("gone.json")), QString(), false},
        {"over the cap", [&] { client.setReplyCap(kLogReply.size() - 1); }, path,
         QStringLiteral("saved.json is larger than "), false},
        {"cancelled", [&] { cancel.store(true); }, path, QStringLiteral("Opening cancelled."), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = RecordingView();
        // Options, cancel flag and cap are reset each time, since the previous case's before() may
        // have changed them.
        client.httpOptions() = HttpOptions();
        client.httpOptions().cancel = &cancel;
        client.setReplyCap(std::nullopt);
        cancel.store(false);
        if (c.before)
            c.before();
        const RequestOutcome outcome = client.OpenReply(c.path);
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.replyHeld);
        EXPECT_TRUE(outcome.openedFile.isEmpty());
        ASSERT_EQ(RedLines(view), 1);
        EXPECT_EQ(view.lines.back().level, -1);
        // A file that cannot be opened gets a message starting with Cannot open and its path.
        EXPECT_TRUE(view.lines.back().text.startsWith(c.error.isEmpty() ? "Cannot open " + c.path : c.error))
            << view.lines.back().text.toStdString();
        // The file is named only once it is open within the cap.
        EXPECT_EQ(view.texts().contains("Opened " + c.path), c.named);
        EXPECT_FALSE(view.events.contains(QStringLiteral("held")));
    }
}

// What can be said of a file before it is read, quickly enough for the window's thread.
TEST(ReplyFile, AFileThatCannotBeAReplyIsNamedWithoutBeingRead) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("reply.json"));
    const QString big = dir.filePath(QStringLiteral("big.json"));
    const QString pipe = dir.filePath(QStringLiteral("pipe.json"));
    // The default cap, which the big case's message gives as 1024 MB.
    const std::int64_t cap = HttpOptions().maxReplyBytes;
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QFile b(big);
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
        ASSERT_TRUE(b.resize(cap + 1)); // sparse: no disk space taken
    }
    ASSERT_EQ(mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    const QString loop = dir.filePath(QStringLiteral("loop.json"));
    // A link to itself, so following it never ends.
    ASSERT_TRUE(QFile::link(loop, loop));
    const std::pair<QString, QString> cases[] = {
        {plain, QString()},
        {loop, "Cannot open " + loop + ": too many levels of symbolic links."},
        {dir.filePath(QStringLiteral("gone.json")), "Cannot open " + dir.filePath("gone.json") + ": no such file."},
        {dir.path(), "Cannot open " + dir.path() + ": it is a folder."},
        {pipe, "Cannot open " + pipe + ": it is not a plain file."},
        {big, QStringLiteral("big.json is larger than 1024 MB, the most this program accepts.")},
    };
    for (const auto& [path, problem] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(replyFileProblem(path, cap), problem);
    }
}

// A reply saved as UTF-16 (with or without a byte-order mark) is named as such, not as bad JSON.
TEST(ReplyFile, AReplySavedAsUtf16IsNamedAsSuch) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.json"));
    const QString text = QStringLiteral("{\"Logs\":[]}");
    // Swapping each byte pair below gives the other byte order.
    const QByteArray le(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray be = le;
    for (qsizetype i = 0; i + 1 < be.size(); i += 2)
        std::swap(be[i], be[i + 1]);
    // Four files: each byte order with and without its byte-order mark.
    for (const QByteArray& bytes : {QByteArray("\xFF\xFE") + le, QByteArray("\xFE\xFF") + be, le, be}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        // The check before reading passes, so the UTF-16 form is caught only when the file is
        // read.
        EXPECT_TRUE(replyFileProblem(path, HttpOptions().maxReplyBytes).isEmpty());
        try {
            readReplyFile(path, HttpOptions().maxReplyBytes, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("saved.json is UTF-16; save it as UTF-8."));
        }
    }
    // UTF-8 content, with or without a UTF-8 mark, gives no UTF-16 problem.
    EXPECT_TRUE(utf16Problem("{\"Logs\":[]}", QStringLiteral("x")).isEmpty());
    EXPECT_TRUE(utf16Problem("\xEF\xBB\xBF{}", QStringLiteral("x")).isEmpty());
}

// The archive gets a device log's reply as received, the body even when the text comes from it; a
// reply it could not keep is shown all the same, with one red line at the end.
TEST_F(ServiceClientTest, ADeviceLogIsArchivedAndAFailureEndsWithOneRedLine) {
    QList<QByteArray> archived;
    QString refusal;
    // Receives the body as received and returns a refusal text, empty when the reply was kept.
    client.setArchiver([&](const QByteArray& body) {
        archived << body;
        return refusal;
    });
    ASSERT_TRUE(client.SendJSON(kQuery, QString(), inputs()).ok);
    EXPECT_EQ(archived, QList<QByteArray>{kLogReply});
    EXPECT_EQ(view.texts().last(), "Ready.") << "nothing more when it was kept";

    refusal = QStringLiteral("The reply was not archived: archive.gpkg: the file is in use by another program");
    const RequestOutcome outcome = client.SendJSON(kQuery, QString(), inputs());
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(view.rows, 3) << "the reply is shown all the same";
    EXPECT_EQ(outcome.notArchived, refusal);
    EXPECT_EQ(view.lines.back().text, refusal);
    EXPECT_EQ(view.lines.back().colour, clLogRed);

    // A test request is never archived.
    ASSERT_TRUE(client.SendJSONTest(QStringLiteral("https://example.org/x"), false, inputs()).ok);
    EXPECT_EQ(archived.size(), 2) << "only device logs are archived";
}
