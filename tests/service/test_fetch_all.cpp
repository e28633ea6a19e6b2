// Fetch all: the pages of a device log merged into one reply, and the paging against a fake service
// and the demo service.

#include "Conversions.h"
#include "IniFile.h"
#include "LogPages.h"
#include "LogTable.h"
#include "Queries.h"
#include "ServiceClient.h"
#include "common/CliProcess.h"
#include "common/DemoServiceProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One log record as JSON; the id goes into MsgID and the time into StationDT.
QByteArray record(const char* time, int id) {
    return QStringLiteral(R"({"StationDT":"%1","MsgID":%2})").arg(QLatin1String(time)).arg(id).toUtf8();
}

// One reply page: device EUI, a Count equal to the number of records, any extra fields, then the
// Logs array.
QByteArray page(const QList<QByteArray>& records, const char* extra = "") {
    return QByteArray(R"({"_DevEUI":"0004A30B001C2F5A","Count":)") + QByteArray::number(records.size()) + extra +
           R"(,"Logs":[)" + records.join(',') + "]}";
}

// The expected merge keeps the device fields once and recomputes Count from the merged messages.
TEST(LogPages, MergesThePagesEveryMessageOnceInTheServicesOrder) {
    const QByteArray a = record("2026-11-01 10:00:00", 1), b = record("2026-11-01 11:00:00", 2),
                     c = record("2026-11-01 12:00:00", 3), d = record("2026-11-01 13:00:00", 4);
    // These two records have no MsgID, so they can only be matched by their whole text.
    const QByteArray noIdOld = R"({"StationDT":"2026-11-01 10:00:00","Rssi":-80})";
    const QByteArray noIdNew = R"({"StationDT":"2026-11-01 11:00:00","Rssi":-81})";
    struct Case {
        const char* name;
        QList<QList<QByteArray>> pages; // newest first, as fetched
        QList<QByteArray> merged;
    };
    const Case cases[] = {
        {"oldest first, the boundary message in both pages", {{b, c, d}, {a, b}}, {a, b, c, d}},
        {"newest first", {{d, c, b}, {b, a}}, {d, c, b, a}},
        {"no MsgID: the same record is one", {{noIdNew, c, d}, {noIdOld, noIdNew}}, {noIdOld, noIdNew, c, d}},
    };
    for (const Case& k : cases) {
        // A page size of 3, so the first page of each case is full and the second, shorter one
        // ends the fetch.
        LogPages pages(3, QStringLiteral("20261101000000"));
        for (const auto& p : k.pages)
            pages.add(page(p, R"(,"DevName":"Tracker")"));
        EXPECT_EQ(pages.merged().toStdString(),
                  (R"({"_DevEUI":"0004A30B001C2F5A","Count":)" + QByteArray::number(k.merged.size()) +
                   R"(,"DevName":"Tracker","Logs":[)" + k.merged.join(',') + "]}")
                      .toStdString())
            << k.name;
        EXPECT_EQ(pages.messages(), k.merged.size()) << k.name;
    }
}

// With page size 2 and the window starting at 10:00: a full page asks for More, fewer records or a
// record at the start time ends with Done, a page that brings nothing older than the last ends
// with Stuck, and a body without a Logs array gives NotALog.
TEST(LogPages, SaysWhetherToAskForAnotherPage) {
    const QByteArray a = record("2026-11-01 10:00:00", 1), b = record("2026-11-01 11:00:00", 2),
                     c = record("2026-11-01 12:00:00", 3);
    struct Case {
        const char* name;
        QList<QByteArray> bodies;
        LogPages::Next last;
    };
    const Case cases[] = {
        {"a full page", {page({b, c})}, LogPages::Next::More},
        {"a short page", {page({b, c}), page({a})}, LogPages::Next::Done},
        {"the start reached", {page({a, b})}, LogPages::Next::Done},
        {"the same page again", {page({b, c}), page({b, c})}, LogPages::Next::Stuck},
        {"a page that goes no further back",
         {page({b, c}), page({b, record("2026-11-01 11:30:00", 9)})},
         LogPages::Next::Stuck},
        {"not JSON", {page({b, c}), "<html>busy</html>"}, LogPages::Next::NotALog},
        {"no Logs", {page({b, c}), R"({"Result":"Error","Message":"busy"})"}, LogPages::Next::NotALog},
    };
    for (const Case& k : cases) {
        LogPages pages(2, QStringLiteral("20261101100000"));
        LogPages::Next next{};
        for (const QByteArray& body : k.bodies)
            next = pages.add(body);
        EXPECT_EQ(int(next), int(k.last)) << k.name;
    }
}

// A service of messages one a minute from 10:00 that keeps to the window and gives the newest pcnt of it,
// oldest first, as the demo service does; it can fail or be cancelled at a given page.
struct FakeService {
    QList<QByteArray> all;
    int failAt = 0;
    int cancelAt = 0;
    int calls = 0;
    ServiceClient* client = nullptr;

    explicit FakeService(int messages) {
        for (int i = 0; i < messages; ++i)
            all << record(qPrintable(QStringLiteral("2026-11-01 %1:%2:00")
                                         .arg(10 + i / 60, 2, 10, QLatin1Char('0'))
                                         .arg(i % 60, 2, 10, QLatin1Char('0'))),
                          i);
    }
    // Each call counts as one page request, so failAt and cancelAt pick the page number at which
    // to stop.
    HttpReply get(const QString& url) {
        ++calls;
        // Cancels the client before throwing, as a user cancel would while the request runs.
        if (calls == cancelAt) {
            client->Cancel();
            throw Exception(QStringLiteral("Request cancelled."));
        }
        if (calls == failAt)
            throw EHttpError(QStringLiteral("503:HTTP/1.1 503 Service Unavailable"), QStringLiteral("Busy"), 503);
        // The URL's to stamp and pcnt choose the answer: records up to that stamp, newest pcnt of
        // them, oldest first.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("to=(\\d{14})&pcnt=(\\d+)")).match(url);
        const QString to = m.captured(1);
        const int pcnt = m.captured(2).toInt();
        QList<QByteArray> kept;
        for (const QByteArray& r : all)
            if (stampDigits(QString::fromUtf8(r)) <= to)
                kept << r;
        HttpReply reply;
        reply.statusCode = 200;
        reply.statusLine = QStringLiteral("HTTP/1.1 200 OK");
        reply.contentType = QStringLiteral("application/json");
        // mid keeps the last pcnt kept records; when fewer are kept, all of them are returned.
        reply.body = page(kept.mid(std::max<qsizetype>(0, kept.size() - pcnt)));
        return reply;
    }
};

class FetchAllClient : public ::testing::Test {
protected:
    class View : public RequestView {
    public:
        // Keeps every logged line, and the red ones apart, so tests can check both the progress
        // lines and the stop message.
        void log(const QString& line, TColor colour, int) override {
            lines << line;
            if (colour == clLogRed)
                red << line;
        }
        void appendReply(const ReplyText&) override {}
        // Records only the row count of the shown table, header row included.
        void showTable(LogTable& table) override { rows = table.rowCount(); }
        void fetchProgress(const FetchProgress& p) override { progress.push_back(p); }
        ReplyNeeds needs() const override { return {false, true}; }
        QStringList lines, red;
        int rows = -1;
        std::vector<FetchProgress> progress;
    };

    // dir must be built before ini, and ini before settings, which the member order ensures; view
    // likewise comes before client, which holds it.
    FetchAllClient() : ini(dir.filePath(QStringLiteral("brimfold.ini"))), settings(QStringLiteral("Form7"), &ini) {
        client.setStorePassword(false);
        service.client = &client;
        // Every HTTP GET of the client goes to the fake service; the options are ignored.
        client.setGetter([this](const QString& url, const HttpOptions&) { return service.get(url); });
        request.company = QStringLiteral("Teko");
        request.devEui = QStringLiteral("0004A30B001C2F5A");
        request.start = encodeDate(2026, 11, 1) + encodeTime(10, 0, 0, 0);
        request.end = encodeDate(2026, 11, 1) + encodeTime(12, 0, 0, 0);
        request.maxPoints = QStringLiteral("20");
    }

    QTemporaryDir dir;
    IniFile ini;
    NamedSettings settings;
    ColumnList columns;
    View view;
    ServiceClient client{view, settings, columns};
    // With 70 messages from 10:00 and 20 per page, page 1 holds 10:50-11:09, page 2 10:31-10:50
    // (the boundary message again), page 3 10:12-10:31 and page 4 the 13 messages up to 10:12,
    // which is short and ends the fetch.
    FakeService service{70}; // 3.5 pages of 20
    DeviceLogRequest request;
    RequestInputs inputs{QStringLiteral("HTTPS"), QStringLiteral("Teko"), QStringLiteral("pwd"), {}};
};

TEST_F(FetchAllClient, FetchesEveryPageAndLogsALineForEach) {
    const RequestOutcome outcome = client.fetchAll(request, QString(), inputs);
    ASSERT_TRUE(outcome.ok);
    EXPECT_FALSE(outcome.partial);
    // Four requests, matching the trace at the service member.
    EXPECT_EQ(outcome.pages, 4);
    EXPECT_EQ(outcome.reply.body, page(service.all)); // every message once, in order
    // 70 messages plus the header row.
    EXPECT_EQ(view.rows, 71);                         // the header and the messages
    EXPECT_TRUE(view.lines.contains(QStringLiteral("Page 2: 20 messages, back to 2026-11-01 10:31:00")))
        << view.lines.join('\n').toStdString();
    EXPECT_TRUE(view.red.isEmpty()) << view.red.join('\n').toStdString();
    ASSERT_EQ(view.progress.size(), 4u);
    // One progress report per page; the last reaches 1.0 and the fractions grow.
    EXPECT_EQ(view.progress.back().fraction, 1.0);
    EXPECT_GT(view.progress[1].fraction, view.progress[0].fraction);
}

// Stopping at page 3 keeps pages 1 and 2, messages 31 to 69, which is why the body is all.mid(31).
TEST_F(FetchAllClient, AnErrorOrACancelKeepsThePagesSoFarAsPartial) {
    struct Case {
        const char* name;
        int failAt;
        int cancelAt;
        const char* red;
    };
    const Case cases[] = {
        {"an error reply", 3, 0, "Fetch all stopped at page 3: 503:HTTP/1.1 503 Service Unavailable"},
        {"a cancel", 0, 3, "Fetch all cancelled at page 3: the 2 pages fetched are shown."},
    };
    for (const Case& k : cases) {
        service.calls = 0;
        service.failAt = k.failAt;
        service.cancelAt = k.cancelAt;
        // The client holds a reference to view, so it is reset by assignment rather than rebuilt.
        view = View();
        const RequestOutcome outcome = client.fetchAll(request, QString(), inputs);
        ASSERT_TRUE(outcome.ok) << k.name;
        EXPECT_TRUE(outcome.partial) << k.name;
        EXPECT_EQ(outcome.pages, 2) << k.name;
        EXPECT_EQ(outcome.reply.body, page(service.all.mid(31))) << k.name;
        ASSERT_FALSE(view.red.isEmpty()) << k.name;
        EXPECT_EQ(view.red.last(), QLatin1String(k.red)) << k.name;
        // The red stop line is also the last line logged, so it comes after the reply is shown.
        EXPECT_EQ(view.lines.last(), QLatin1String(k.red)) << k.name; // after the reply
    }
}

// The command line against the demo service.
class FetchAllEndToEnd : public ::testing::Test {
protected:
    void start(const QStringList& extraArgs = {}) {
        // Starts the demo service with one company and password pair, then points the settings at
        // its base URL so the command line talks to it.
        demo = std::make_unique<DemoServiceProcess>(QStringList{QStringLiteral("Teko:demo")}, extraArgs);
        ASSERT_TRUE(demo->running());
        ini = dir.filePath(QStringLiteral("brimfold.ini"));
        IniFile(ini).writeString(QStringLiteral("Form7"), QStringLiteral("JsonURLHTTPS1"), demo->base());
    }
    CliRun getLog(const QString& pcnt, const QStringList& more = {}) {
        // The password and the demo's certificate come from the environment; HOME and
        // XDG_CONFIG_HOME point into the temporary directory.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRIMFOLD_PASSWORD"), QStringLiteral("demo"));
        env.insert(QStringLiteral("BRIMFOLD_CA_FILE"), demo->certificate());
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        // clang-format off
        return RunCli(QStringList{"get-log", "--company", "Teko", "--dev", "0004A30B001C2F5A", "--from",
                                  "2026-10-01 00:00:00", "--to", "2026-10-10 00:00:00", "--pcnt", pcnt,
                                  "--ini", ini} + more, QByteArray(), env);
        // clang-format on
    }
    QTemporaryDir dir;
    std::unique_ptr<DemoServiceProcess> demo;
    QString ini;
};

TEST_F(FetchAllEndToEnd, FetchAllGetsEveryMessageOnceAsOneRequestForAllOfThemDoes) {
    start();
    const CliRun one = getLog(QStringLiteral("100000"));
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    const qsizetype messages = one.out.count("\"StationDT\"");
    ASSERT_GT(messages, 100);
    // For example, 140 messages give pcnt 40, so the window holds 3.5 pages and needs 4 requests.
    const QString pcnt = QString::number(messages * 2 / 7); // the window holds 3.5 pages
    const CliRun all = getLog(pcnt, {QStringLiteral("--all")});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    // The merged output must equal one request for all messages, byte for byte.
    EXPECT_EQ(all.out, one.out); // every message once, in order, with the device fields once
    // Each page logs its own line, while the request itself is announced only once.
    EXPECT_EQ(all.err.count("\nPage "), 4) << all.err.toStdString();
    EXPECT_EQ(all.err.count("Getting: "), 1);

    // A single Download still sends one request.
    const CliRun single = getLog(pcnt);
    // Without --all there is one request and exactly pcnt messages.
    EXPECT_EQ(single.err.count("Page "), 0);
    EXPECT_EQ(single.out.count("\"StationDT\""), pcnt.toInt());
}

TEST_F(FetchAllEndToEnd, AServiceThatIgnoresTheTimeWindowIsStoppedWithARedLine) {
    const QString file = dir.filePath(QStringLiteral("same.json"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(page({record("2026-10-05 00:00:00", 1), record("2026-10-06 00:00:00", 2)}));
    f.close();
    // The service answers every request with this same fixed two-record reply, whatever the time
    // window.
    start({QStringLiteral("--reply"), file});
    const CliRun all =
        getLog(QStringLiteral("2"), {QStringLiteral("--all"), QStringLiteral("--format"), QStringLiteral("tsf")});
    EXPECT_EQ(all.exitCode, 1);
    // In the tsf format: the header line and the two messages, each once.
    EXPECT_EQ(all.out.count('\n'), 3) << all.out.toStdString(); // header and the two messages once
    EXPECT_TRUE(all.err.trimmed().endsWith(
        QLatin1String("Fetch all stopped at page 2: it brought nothing older than 2026-10-05 00:00:00; "
                      "the service may not keep to the time window.")))
        << all.err.toStdString();
}

} // namespace
