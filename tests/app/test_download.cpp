// The main window against the local demo service, as a user works it: Download, the failing and
// cancelled requests, export, clipboard and the downlink console.

#include "ActionList.h"
#include "Environment.h"
#include "Form7.h"
#include "FrmSplash1.h"
#include "LogPane.h"
#include "LogTableView.h"
#include "MapView.h"
#include "PasswordStore.h"
#include "ServiceClient.h"
#include "SummaryLine.h"
#include "TimeWindow.h"
#include "common/DemoServiceProcess.h"
#include "common/TableRows.h"
#include "common/WindowExports.h"
#include "common/WindowTestSupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTimeEdit>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kDev = QStringLiteral("0004A30B001C2F5A");
// The euro sign is signed as its Windows-1252 byte; the service checks it.
const QString kPassword = QStringLiteral("s\u20ACcret");

const QColor teal(0, 128, 128);
const QColor green(128, 255, 128);
const QColor aqua(0, 255, 255);
const QColor shownRed(255, 100, 100);
const QColor yellow(255, 255, 0);

struct Line {
    QString text;
    QColor color;
};

std::vector<Line> Lines(const LogPane& pane) {
    std::vector<Line> lines;
    for (int i = 0; i < pane.lineCount(); ++i)
        lines.push_back({pane.Line(i), pane.lineColor(i)});
    return lines;
}

int RedLines(const LogPane& pane) {
    int n = 0;
    for (int i = 0; i < pane.lineCount(); ++i)
        n += pane.lineColor(i) == shownRed ? 1 : 0;
    return n;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A server that takes connections and never says a word.
class SilentServer {
public:
    SilentServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                held_.push_back(s);
        });
    }
    QString base() const { return QStringLiteral("https://127.0.0.1:%1/services/").arg(server_.serverPort()); }
    bool waitForConnection() {
        return !held_.empty() || QTest::qWaitFor([this] { return !held_.empty(); }, 10000);
    }

private:
    QTcpServer server_;
    std::vector<QTcpSocket*> held_;
};

// A plain HTTP server that declares a large reply, sends the first part of it in pieces of 1 MB and
// then holds, the rest never coming, until the client goes away or the server is closed.
class HoldingServer {
public:
    HoldingServer(qint64 bytes, qint64 sentBeforeHolding) : bytes_(bytes), holdAt_(sentBeforeHolding) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~HoldingServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::shutdown(client_.load(), SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/services/").arg(port_); }
    qint64 sent() const { return sent_.load(); }

private:
    void serve() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        client_.store(c);
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
        const QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(bytes_) +
            "\r\n\r\n";
        ::send(c, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        const QByteArray piece(1 << 20, ' ');
        while (sent_.load() < holdAt_) {
            if (::send(c, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL) <= 0)
                break;
            sent_ += piece.size();
        }
        // Ends when the client closes the connection (or the server is closed).
        while (::recv(c, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(c);
    }

    qint64 bytes_;
    qint64 holdAt_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> client_{-1};
    std::atomic<qint64> sent_{0};
    std::thread thread_;
};

// The process's resident memory in MB.
qint64 ResidentMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    return -1;
}

class DownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service = new DemoServiceProcess({QStringLiteral("Teko:") + kPassword}); }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(service->running()) << "the demo service did not start";
        createActionList();
        setHDNameForTesting(NonStaffSerial());
        setting(QStringLiteral("JsonURLHTTPS1"), service->base());
        setting(QStringLiteral("JsonURLDevelop"), service->base());
        setting(QStringLiteral("ED_edDevEUI"), kDev);
    }
    void TearDown() override {
        window.reset();
        freeActionList();
        readHDName();
    }

    void setting(const QString& key, const QString& value) { sandbox.ini().writeString("Form7", key, value); }
    QString setting(const QString& key) { return sandbox.ini().readString("Form7", key, "<none>"); }

    // The window as the user leaves it before pressing Download: password typed, two hours of
    // 15 December 2026 asked for, at most three points.
    TForm7& start() {
        window = std::make_unique<TForm7>();
        window->show();
        TForm7& w = *window;
        w.edPassword->setText(kPassword);
        w.dteStart->setDate(QDate(2026, 12, 15));
        w.tmeStart->setTime(QTime(0, 0, 0));
        w.dteEnd->setDate(QDate(2026, 12, 15));
        w.tmeEnd->setTime(QTime(2, 0, 0));
        w.edPCnt->setText(QStringLiteral("3"));
        return w;
    }

    bool finish(TForm7& w) {
        if (!w.requestRunning())
            return true;
        QSignalSpy ended(&w, &TForm7::RequestEnded);
        return ended.wait(30000);
    }

    bool download(TForm7& w) {
        w.btnDownload->click();
        return finish(w);
    }

    bool locked(TForm7& w) {
        return !w.btnDownload->isEnabled() && !w.edCompany->isEnabled() && !w.edPassword->isEnabled() &&
               !w.cbProtocol->isEnabled() && !w.dteStart->isEnabled() && !w.edPCnt->isEnabled() &&
               !w.btnExportJson->isEnabled() && !w.btnSendRaw->isEnabled() && w.pnlBusy->isVisible() &&
               w.lblBusy->text() == QStringLiteral("Please wait...") && w.btnCancel->isEnabled();
    }
    bool unlocked(TForm7& w) {
        return w.btnDownload->isEnabled() && w.edCompany->isEnabled() && w.edPassword->isEnabled() &&
               w.cbProtocol->isEnabled() && w.dteStart->isEnabled() && w.edPCnt->isEnabled() &&
               !w.edUserTeko->isEnabled() && !w.pnlBusy->isVisible();
    }

    static DemoServiceProcess* service;
    SettingsSandbox sandbox;
    std::unique_ptr<TForm7> window;
};

DemoServiceProcess* DownloadTest::service = nullptr;

// The reply of the demo service for the window above (its records are the same for every run).
const QString kTableHeader = QStringLiteral(
    "_DevEUI\tBattery\tCnt\tDevDesc\tDevName\tDevOwnerName\tLat\tLon\tMsgID\tRssi\tSnr\tSpeed\tStationDT\tType\t\r\n");

} // namespace

TEST_F(DownloadTest, DownloadFillsTheLogTheTableAndTheHeldReplyAndStoresThePassword) {
    TForm7& w = start();
    w.PageControl1->setCurrentIndex(1);
    w.btnDownload->click();
    EXPECT_TRUE(w.requestRunning());
    EXPECT_TRUE(locked(w));
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    EXPECT_TRUE(w.lblSummary->text().isEmpty());
    ASSERT_TRUE(finish(w));
    EXPECT_TRUE(unlocked(w));
    EXPECT_FALSE(w.requestRunning());
    EXPECT_TRUE(exportEnabled(w));
    // Back on the Table page, from which Download was pressed; the summary line says what came.
    EXPECT_EQ(w.PageControl1->currentIndex(), 1);
    const QRegularExpression summary(
        QStringLiteral("^3 messages \u00B7 3 with a position \u00B7 "
                       "2026-12-15 0\\d:\\d\\d:\\d\\d \u2013 2026-12-15 0\\d:\\d\\d:\\d\\d "
                       "\u00B7 [\\d,.]+ K?B in (\\d+ ms|[\\d.]+ s)"
                       " \u00B7 MaxPoints reached: the service may hold more$"));
    EXPECT_TRUE(summary.match(w.lblSummary->text()).hasMatch()) << w.lblSummary->text().toStdString();

    const std::vector<Line> lines = Lines(*w.edLog);
    ASSERT_EQ(lines.size(), 7u);
    const QRegularExpression getting(
        "^Getting: " + QRegularExpression::escape(service->base()) +
        "GetDeviceLog\\?Company=Teko&dev=0004A30B001C2F5A&from=20261215000000&to=20261215020000&pcnt=3&gpsonly=0&dbg=0"
        "&Time=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dUTC&Token=[0-9a-f]{64}$");
    EXPECT_TRUE(getting.match(lines[1].text).hasMatch()) << lines[1].text.toStdString();
    const QString reply = w.logic().jsonResp();
    EXPECT_TRUE(reply.startsWith(QStringLiteral("{\"_DevEUI\":\"0004A30B001C2F5A\"")));
    EXPECT_TRUE(reply.contains(QStringLiteral("Brimfold d\u00E9mo tracker")));
    const std::vector<std::pair<QString, QColor>> expected = {
        {QString(), teal}, {lines[1].text, green}, {"Please wait...", green}, {"200:HTTP/1.1 200 OK", aqua},
        {QString(), teal}, {reply, yellow},        {"Ready.", green}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].text, expected[i].first);
        EXPECT_EQ(lines[i].color, expected[i].second);
    }

    // One row per record, the device fields in every row, the reply's "é" as "_".
    const QList<QStringList> rows = Rows(w.table());
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].join('\t') + "\t\r\n", kTableHeader);
    for (int r = 1; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(rows[r][0], kDev);
        EXPECT_EQ(rows[r][3], QStringLiteral("Brimfold d_mo tracker"));
        EXPECT_EQ(rows[r][5], QStringLiteral("Teko"));
        EXPECT_TRUE(rows[r][12].startsWith(QStringLiteral("2026-12-15 0"))) << rows[r][12].toStdString();
    }
    EXPECT_LT(rows[1][12], rows[3][12]);
    EXPECT_EQ(w.sg->model()->rowCount(), 3);
    EXPECT_EQ(w.sg->model()->headerData(12, Qt::Horizontal).toString(), QStringLiteral("StationDT"));
    EXPECT_EQ(w.sg->model()->index(0, 0).data().toString(), kDev);
    EXPECT_EQ(w.logic().slHdr().count(), 14);

    // The password is stored for the company, encrypted.
    EXPECT_EQ(LoadPWD(sandbox.ini(), QStringLiteral("Pwd_Teko"), passwordKey()), kPassword);
    EXPECT_FALSE(sandbox.ini().readString("Passwords", "Pwd_Teko", QString()).contains(kPassword));
    EXPECT_TRUE(sandbox.boxes.empty());

    // The column list is kept at close.
    w.close();
    EXPECT_EQ(setting(QStringLiteral("Hdr")),
              QString(kTableHeader).replace(QStringLiteral("\t\r\n"), "|").replace('\t', '|'));
}

// With "Until now" each Download asks up to the time it is pressed, whatever end the file kept, and
// the pickers and the file keep that end.
TEST_F(DownloadTest, UntilNowSendsTheTimeOfTheDownloadAsTheEnd) {
    setting(QStringLiteral("UntilNow"), QStringLiteral("1"));
    setting(QStringLiteral("dtEnd"), QStringLiteral("45990.5"));
    window = std::make_unique<TForm7>();
    window->show();
    TForm7& w = *window;
    w.edPassword->setText(kPassword);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(download(w));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QRegularExpression to(QStringLiteral("&to=(\\d{14})&"));
    const QRegularExpressionMatch m = to.match(w.edLog->Line(1));
    ASSERT_TRUE(m.hasMatch()) << w.edLog->Line(1).toStdString();
    const QDateTime sent = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMddHHmmss"));
    EXPECT_TRUE(sent >= before.addMSecs(-before.time().msec()) && sent <= after) << m.captured(1).toStdString();
    EXPECT_EQ(QDateTime(w.dteEnd->date(), w.tmeEnd->time()), sent);
    EXPECT_FALSE(w.dteEnd->isEnabled());
    EXPECT_NEAR(sandbox.ini().readFloat(QStringLiteral("Form7"), QStringLiteral("dtEnd"), 0),
                combinePickers(sent.date(), sent.time()), 1e-6);
}

// A settings file that cannot be written does not keep a request from working: the start says so once,
// and the password is not stored after the reply.
TEST_F(DownloadTest, ARequestWorksWithASettingsFileThatCannotBeWritten) {
    ASSERT_TRUE(QFile::setPermissions(sandbox.path(), QFile::ReadOwner));
    const QByteArray before = ReadAll(sandbox.path());
    TForm7& w = start();
    ASSERT_EQ(sandbox.boxes.size(), 1u);
    ASSERT_TRUE(download(w));
    // The reply is shown in full; only its password is not kept, which one red line says.
    EXPECT_EQ(RedLines(*w.edLog), 1);
    EXPECT_FALSE(w.logic().jsonResp().isEmpty());
    EXPECT_EQ(w.edLog->Line(w.edLog->lineCount() - 2), QStringLiteral("Ready."));
    EXPECT_TRUE(
        w.edLog->Line(w.edLog->lineCount() - 1).startsWith(QStringLiteral("The password could not be stored: ")));
    // The export is written although its folder cannot be kept.
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("reply.json"));
    w.setSaveDialog([&](const ExportDialog&, const QString&, const QString&) { return exported; });
    ClickAndWait(w, w.btnExportJson);
    EXPECT_TRUE(QFile::exists(exported));
    QCoreApplication::processEvents();
    EXPECT_EQ(sandbox.boxes.size(), 1u);
    window.reset();
    EXPECT_EQ(ReadAll(sandbox.path()), before);
}

TEST_F(DownloadTest, AFailedRequestEndsWithOneRedLineAndHoldsNothing) {
    struct Case {
        const char* name;
        std::function<void()> before;        // with the window not started yet
        std::function<void(TForm7&)> change; // with the window started
        int linesBeforeTheError;             // "", and "Getting: ", "Please wait..." with a protocol
        QString message;                     // empty: any text the HTTP client gives
        QString reason;                      // the line below the red one, from the error reply; empty: none
        bool plainWords = false;             // a last red line that says what the refusal means
    };
    const Case cases[] = {
        {"wrong password", nullptr, [](TForm7& w) { w.edPassword->setText(QStringLiteral("secret")); }, 3,
         QStringLiteral("HTTP/1.1 403 Forbidden"), QStringLiteral("Invalid token"), true},
        {"no protocol", [this] { setting(QStringLiteral("Protocol"), QStringLiteral("FTP")); }, nullptr, 1, QString(),
         QString()},
        {"nothing listens",
         [this] { setting(QStringLiteral("JsonURLHTTPS1"), QStringLiteral("https://127.0.0.1:1/services/")); }, nullptr,
         3, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before)
            c.before();
        TForm7& w = start();
        if (c.change)
            c.change(w);
        w.PageControl1->setCurrentIndex(2);
        ASSERT_TRUE(download(w));
        EXPECT_EQ(w.PageControl1->currentIndex(), 0); // the red line stays in view
        EXPECT_TRUE(w.lblSummary->text().isEmpty());
        std::vector<Line> lines = Lines(*w.edLog);
        ASSERT_EQ(int(lines.size()), c.linesBeforeTheError + 1 + (c.reason.isEmpty() ? 0 : 1) + (c.plainWords ? 1 : 0));
        EXPECT_EQ(RedLines(*w.edLog), c.plainWords ? 2 : 1);
        if (c.plainWords) {
            EXPECT_EQ(lines.back().text, QStringLiteral("The password or the computer's clock is wrong."));
            EXPECT_EQ(lines.back().color, shownRed);
            lines.pop_back();
        }
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(lines.back().text, c.reason);
            EXPECT_EQ(lines.back().color, yellow);
            lines.pop_back();
        }
        EXPECT_EQ(lines.back().color, shownRed);
        EXPECT_FALSE(lines.back().text.isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(lines.back().text, c.message);
        }
        EXPECT_EQ(lines[0].text, QString());
        EXPECT_TRUE(w.logic().jsonResp().isEmpty());
        EXPECT_TRUE(exportDisabled(w));
        EXPECT_EQ(w.table().rowCount(), 2);
        EXPECT_EQ(w.table().colCount(), 2);
        EXPECT_FALSE(sandbox.ini().valueExists("Passwords", "Pwd_Teko"));
        EXPECT_TRUE(unlocked(w));
        window.reset();
        setting(QStringLiteral("Protocol"), QStringLiteral("HTTPS"));
        setting(QStringLiteral("JsonURLHTTPS1"), service->base());
    }
}

// A mistyped device: the service answers 200 with its error inside the JSON. The window shows the
// reply as it came, adds one red line with the service's message, and stays on the JSON page.
TEST_F(DownloadTest, AnErrorInsideTheReplyEndsWithARedLineOnTheJsonPage) {
    TForm7& w = start();
    w.edDevEUI->setText(QStringLiteral("0004A30B001C2F5")); // 15 digits
    w.PageControl1->setCurrentIndex(1);
    ASSERT_TRUE(download(w));
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    const std::vector<Line> lines = Lines(*w.edLog);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[3].text, QStringLiteral("200:HTTP/1.1 200 OK"));
    EXPECT_EQ(lines[5].text, QStringLiteral(R"({"Result":"Error","Message":"Unknown device \"0004A30B001C2F5\""})"));
    EXPECT_EQ(lines[6].text, QStringLiteral("Ready."));
    EXPECT_EQ(lines[7].text,
              QStringLiteral("No table: the reply is JSON, but not a device log (it has no \"Logs\" list): "
                             "Unknown device \"0004A30B001C2F5\""));
    EXPECT_EQ(lines[7].color, shownRed);
    EXPECT_EQ(RedLines(*w.edLog), 1);
    EXPECT_TRUE(exportEnabled(w)); // the reply is held, as any reply
}

TEST_F(DownloadTest, ACancelledRequestLeavesTheWindowUsable) {
    SilentServer silent;
    setting(QStringLiteral("JsonURLHTTPS1"), silent.base());
    TForm7& w = start();
    w.btnDownload->click();
    ASSERT_TRUE(silent.waitForConnection());
    // The window still runs its events while the service keeps silent.
    bool ran = false;
    QTimer::singleShot(0, &w, [&ran] { ran = true; });
    ASSERT_TRUE(QTest::qWaitFor([&ran] { return ran; }));
    EXPECT_TRUE(w.requestRunning());
    EXPECT_TRUE(locked(w));
    EXPECT_EQ(w.edLog->Line(w.edLog->lineCount() - 1), QStringLiteral("Please wait..."));

    w.btnCancel->click();
    ASSERT_TRUE(finish(w));
    EXPECT_EQ(RedLines(*w.edLog), 1);
    EXPECT_EQ(w.edLog->Line(w.edLog->lineCount() - 1), QStringLiteral("Request cancelled."));
    EXPECT_TRUE(unlocked(w));
    EXPECT_TRUE(exportDisabled(w));
    EXPECT_FALSE(sandbox.ini().valueExists("Passwords", "Pwd_Teko"));

    // The next request goes through; a page the user picks while it runs is left as it is.
    setting(QStringLiteral("JsonURLHTTPS1"), service->base());
    w.PageControl1->setCurrentIndex(1);
    w.btnDownload->click();
    w.PageControl1->setCurrentIndex(2);
    ASSERT_TRUE(finish(w));
    EXPECT_EQ(w.edLog->Line(w.edLog->lineCount() - 1), QStringLiteral("Ready."));
    EXPECT_EQ(w.table().rowCount(), 4);
    EXPECT_EQ(w.PageControl1->currentIndex(), 2);
    EXPECT_FALSE(w.lblSummary->text().isEmpty());
    // A change of the query empties the summary with the results; the line offers the undo instead.
    w.edPCnt->setText(QStringLiteral("4"));
    EXPECT_FALSE(w.lblSummary->text().contains(QStringLiteral("messages")));
    EXPECT_TRUE(w.lblSummary->undoOfferShown());
}

// Cancel while a large reply streams in: the window is usable at once, says what it says on any cancel,
// and the bytes that had come are given back.
TEST_F(DownloadTest, ACancelledBigDownloadLeavesTheWindowUsableAndFreesItsMemory) {
    HoldingServer server(600LL << 20, 120LL << 20);
    setting(QStringLiteral("JsonURLHTTPS1"), server.base());
    TForm7& w = start();
    const qint64 before = ResidentMB();
    w.btnDownload->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.sent() >= (120LL << 20); }, 30000));
    const qint64 during = ResidentMB();
    EXPECT_TRUE(locked(w));
    w.btnCancel->click();
    ASSERT_TRUE(finish(w));
    EXPECT_LT(server.sent(), 600LL << 20);
    EXPECT_EQ(RedLines(*w.edLog), 1);
    EXPECT_EQ(w.edLog->Line(w.edLog->lineCount() - 1), QStringLiteral("Request cancelled."));
    EXPECT_TRUE(unlocked(w));
    EXPECT_TRUE(exportDisabled(w));
    EXPECT_TRUE(w.logic().jsonResp().isEmpty());
    // About 120 MB had come in; generous margins for what the window itself allocates meanwhile.
    const qint64 after = ResidentMB();
    EXPECT_GE(during - before, 80) << before << " " << during << " " << after;
    EXPECT_LE(after - before, 40) << before << " " << during << " " << after;
}

TEST_F(DownloadTest, AServiceThatStaysSilentIsLeftAfterTheStallTime) {
    SilentServer silent;
    setting(QStringLiteral("JsonURLHTTPS1"), silent.base());
    setting(QStringLiteral("StallTimeoutSeconds"), QStringLiteral("1"));
    TForm7& w = start();
    w.btnDownload->click();
    ASSERT_TRUE(silent.waitForConnection());
    ASSERT_TRUE(finish(w));
    EXPECT_EQ(RedLines(*w.edLog), 1);
    EXPECT_EQ(w.edLog->Line(w.edLog->lineCount() - 1), QStringLiteral("The service sent nothing for 1 s."));
    EXPECT_TRUE(unlocked(w));
    EXPECT_TRUE(exportDisabled(w));
}

TEST_F(DownloadTest, AReadOnlySettingsFileCostsThePasswordButNotTheReply) {
    TForm7& w = start();
    // The addresses and the stall time are in the file: the request itself writes nothing.
    setting(QStringLiteral("StallTimeoutSeconds"), QStringLiteral("60"));
    const QString file = sandbox.ini().fileName();
    ASSERT_TRUE(QFile(file).setPermissions(QFileDevice::ReadOwner));
    const bool downloaded = download(w);
    QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(downloaded);

    const std::vector<Line> lines = Lines(*w.edLog);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5].text, w.logic().jsonResp());
    EXPECT_EQ(lines[5].color, yellow);
    EXPECT_EQ(lines[6].text, QStringLiteral("Ready."));
    EXPECT_EQ(lines[7].text, QStringLiteral("The password could not be stored: Cannot write settings file \"") + file +
                                 QStringLiteral("\": the file is read-only"));
    EXPECT_EQ(lines[7].color, shownRed);
    EXPECT_EQ(w.table().rowCount(), 4);
    EXPECT_FALSE(w.WebGMaps1->model().Markers().empty());
    EXPECT_TRUE(exportEnabled(w));
    EXPECT_TRUE(unlocked(w));
    EXPECT_FALSE(sandbox.ini().valueExists("Passwords", "Pwd_Teko"));
}

TEST_F(DownloadTest, ClosingDuringARequestGivesItUpAndSavesTheWindow) {
    SilentServer silent;
    setting(QStringLiteral("JsonURLHTTPS1"), silent.base());
    TForm7& w = start();
    w.btnDownload->click();
    ASSERT_TRUE(silent.waitForConnection());
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.requestRunning());
    EXPECT_NE(setting(QStringLiteral("Hdr")), QStringLiteral("<none>"));
    window.reset();
    // Steps the request had reported are dropped with the window.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST_F(DownloadTest, ExportsWriteTheReplyAndTheTableAndKeepTheirFolders) {
    TForm7& w = start();
    ASSERT_TRUE(download(w));
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("json") && QDir(dir.path()).mkpath("tsf"));

    struct Asked {
        ExportDialog dialog;
        QString folder;
        QString fileName;
    };
    std::vector<Asked> asked;
    QStringList answers;
    w.setSaveDialog([&](const ExportDialog& d, const QString& folder, const QString& fileName) {
        asked.push_back({d, folder, fileName});
        return answers.isEmpty() ? QString() : answers.takeFirst();
    });

    // Cancelled: nothing written, nothing kept.
    ClickAndWait(w, w.btnExportJson);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].dialog.filters, QStringList({"JSON (*.json)", "Text (*.txt)"}));
    EXPECT_EQ(asked[0].dialog.defaultSuffix, QStringLiteral("json"));
    EXPECT_EQ(asked[0].folder, QString());
    EXPECT_EQ(asked[0].fileName, kDev);
    EXPECT_EQ(setting(QStringLiteral("JsonExportMap")), QStringLiteral("<none>"));

    const QString jsonPath = dir.filePath("json/" + kDev + ".json");
    answers << jsonPath;
    ClickAndWait(w, w.btnExportJson);
    const QByteArray json = ReadAll(jsonPath);
    EXPECT_EQ(json, w.logic().jsonResp().toUtf8() + "\r\n");
    EXPECT_TRUE(json.contains("Brimfold d\xC3\xA9mo tracker"));
    EXPECT_EQ(setting(QStringLiteral("JsonExportMap")), dir.filePath("json") + "/");

    const QString tsfPath = dir.filePath("tsf/" + kDev + ".tsf");
    answers << tsfPath;
    ClickAndWait(w, w.btnExportTSF);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].dialog.filters, QStringList({"Tab separated file (*.tsf)"}));
    EXPECT_EQ(asked[2].dialog.defaultSuffix, QStringLiteral("tsf"));
    EXPECT_EQ(asked[2].folder, QString());
    const QByteArray tsf = ReadAll(tsfPath);
    EXPECT_TRUE(tsf.startsWith(kTableHeader.toLatin1()));
    EXPECT_EQ(tsf.count("\t\r\n"), 4);
    EXPECT_EQ(tsf.count('\n'), 4);
    EXPECT_TRUE(tsf.contains("\tBrimfold d_mo tracker\t"));
    EXPECT_EQ(tsf, w.GetTSFText().toLatin1());
    EXPECT_EQ(setting(QStringLiteral("TSFExportMap")), dir.filePath("tsf") + "/");

    // Each dialog opens where its last export went.
    answers << QString() << QString();
    ClickAndWait(w, w.btnExportJson);
    ClickAndWait(w, w.btnExportTSF);
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[3].folder, dir.filePath("json") + "/");
    EXPECT_EQ(asked[4].folder, dir.filePath("tsf") + "/");

    // A file that cannot be written: one message naming it, and nothing left behind.
    const QString badPath = dir.filePath("missing/x.json");
    answers << badPath;
    ClickAndWait(w, w.btnExportJson);
    ASSERT_EQ(sandbox.boxes.size(), 1u);
    EXPECT_TRUE(sandbox.boxes[0].text.contains(badPath)) << sandbox.boxes[0].text.toStdString();
    EXPECT_FALSE(QFile::exists(badPath));
    EXPECT_EQ(QDir(dir.filePath("json")).entryList(QDir::Files), QStringList({kDev + ".json"}));
}

TEST_F(DownloadTest, TheClipboardGetsTheTextsAndTheNoticeShowsOnceForItsTime) {
    TForm7& w = start();
    TfrmSplash1 notice(&w);
    // The notice stays until the test ends its time.
    constexpr int firstTime = 3'600'000;
    notice.setShowTimeMs(firstTime);
    w.setClipboardNotice(&notice);
    ASSERT_TRUE(download(w));

    ClickAndWait(w, w.btnClpBrdTSF);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), w.GetTSFText());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(kTableHeader));
    EXPECT_TRUE(notice.isVisible());
    EXPECT_TRUE(notice.Timer1->isActive());
    EXPECT_FALSE(w.showHints());

    // The second copy did not start the notice's time again: a new start would take the new time.
    notice.setShowTimeMs(2 * firstTime);
    ClickAndWait(w, w.btnClpBrdJSON);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), w.logic().jsonResp());
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.Timer1->interval(), firstTime);
    EXPECT_FALSE(w.showHints());

    // Its time over, the notice goes and the hints come back.
    notice.Timer1->setInterval(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !notice.isVisible(); }));
    EXPECT_FALSE(notice.Timer1->isActive());
    EXPECT_TRUE(w.showHints());
}

TEST_F(DownloadTest, TheConsoleSendsSignedQueriesAndTheChosenCommandLine) {
    setHDNameForTesting(developerSerial());
    setting(QStringLiteral("CB_cbExtra"), QStringLiteral("1"));
    TForm7& w = start();
    ASSERT_TRUE(w.Panel2->isVisibleTo(&w));
    auto lastLines = [&w] {
        QStringList texts;
        for (const Line& l : Lines(*w.edLog))
            texts << l.text;
        return texts;
    };

    // Typing into the payload: letters become capitals, anything but 0-9 and A-Z is swallowed.
    QTest::keyClicks(w.edPayload, QStringLiteral("0a1g!"));
    EXPECT_EQ(w.edPayload->text(), QStringLiteral("0A1G"));
    QTest::keyClick(w.edPayload, Qt::Key_Backspace);
    QTest::keyClicks(w.edPayload, QStringLiteral("b"));
    EXPECT_EQ(w.edPayload->text(), QStringLiteral("0A1B"));

    w.cbProvider->setCurrentIndex(1);
    emit w.cbProvider->activated(1);
    w.btnSendDownlink->click();
    ASSERT_TRUE(finish(w));
    QStringList lines = lastLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression("^Getting: " + QRegularExpression::escape(service->base()) +
                                   "SendDownlink\\?Company=Teko&DevEUI=0004A30B001C2F5A&Payload=0A1B&Provider=Sigfox"
                                   "&Time=[^&]+UTC&Token=[0-9a-f]{64}$")
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();
    EXPECT_TRUE(lines.join('\n').contains("\"Result\":\"OK\"")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Ready."));

    w.btnGetDLInfo->click();
    ASSERT_TRUE(finish(w));
    lines = lastLines();
    EXPECT_TRUE(lines[1].contains("/services/GetDownlinkStatus?Company=Teko&DevEUI=0004A30B001C2F5A&Time="));
    EXPECT_TRUE(lines.join('\n').contains("\"Payload\":\"0A1B\"")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Ready."));

    // A server typed in: the request goes there, whatever the protocol's setting says.
    w.edServer->setText(QStringLiteral("localhost"));
    w.btnGetDLInfo->click();
    ASSERT_TRUE(finish(w));
    EXPECT_TRUE(lastLines()[1].startsWith("Getting: https://localhost:1080/json/GetDownlinkStatus?Company=Teko&"));
    EXPECT_EQ(setting(QStringLiteral("JsonURLHTTPS1")), service->base());
    w.edServer->clear();

    // No line chosen yet: nothing to send, and the client says so in red.
    w.btnSendRaw->click();
    ASSERT_TRUE(finish(w));
    EXPECT_EQ(w.TstURL, QString());
    EXPECT_EQ(RedLines(*w.edLog), 1);

    // The line holding the caret is the one sent: as typed, or signed.
    const QString status = service->base() + "GetDownlinkStatus?Company=Teko&DevEUI=" + kDev;
    w.edCommands->setPlainText("https://example.invalid/json/GetDeviceLog?x=1\n" + status);
    QTextCursor caret = w.edCommands->textCursor();
    caret.movePosition(QTextCursor::End);
    w.edCommands->setTextCursor(caret);
    EXPECT_EQ(w.TstURL, status);
    w.btnSendRaw->click();
    ASSERT_TRUE(finish(w));
    lines = lastLines();
    EXPECT_EQ(lines[1], "Getting: " + status);
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"HTTP/1.1 403 Forbidden", "Missing token"}));
    w.btnSendSecure->click();
    ASSERT_TRUE(finish(w));
    lines = lastLines();
    EXPECT_TRUE(
        QRegularExpression("^Getting: " + QRegularExpression::escape(status) + "&Time=[^&]+UTC&Token=[0-9a-f]{64}$")
            .match(lines[1])
            .hasMatch())
        << lines[1].toStdString();
    EXPECT_TRUE(lines.join('\n').contains("\"Status\":\"Queued\""));
    EXPECT_EQ(lines.last(), QStringLiteral("Ready."));
    EXPECT_TRUE(exportDisabled(w)); // a test address holds no reply
}
