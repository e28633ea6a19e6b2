/*
 * Sends the service's requests and passes their replies to a RequestView. Each request goes
 * through run, which resets the cancel flag, clears the earlier responses and turns an Exception,
 * an allocation failure or any other standard exception thrown by its steps into a failed outcome
 * logged in red. SendJSON signs the query text, puts the base address before it, fetches it and
 * shows the reply as JSON and as a table. SendJSONTest fetches an address as typed, signed only
 * when asked. Both end in finish, which stores the password and marks the outcome ok; settings
 * writes go through an optional SettingsWrite wrapper.
 */
#include "ServiceClient.h"

#include "Conversions.h"
#include "IniFile.h"
#include "LocalTime.h"
#include "LogTable.h"
#include "PasswordStore.h"
#include "ReplyTable.h"
#include "Signing.h"

#include <new>

namespace {
// Setting names of the stored base addresses, one per protocol; kHttps and kDevelop are the only
// protocols BaseAddress accepts.
const QString kHttpsKey = QStringLiteral("JsonURLHTTPS1");
const QString kDevelopKey = QStringLiteral("JsonURLDevelop");
const QString kHttps = QStringLiteral("HTTPS");
const QString kDevelop = QStringLiteral("Develop");

// The reply's table, its characters above 127 replaced by "_". A body that was decoded as UTF-8 is
// tabled from its bytes, without a UTF-16 copy; a leading byte-order mark, which the decoding drops,
// takes the way through the decoded text.
bool BuildReplyTable(const HttpReply& reply, ColumnList& columns, LogTable& table) {
    if (DecodesAsUtf8(reply.contentType) && !reply.body.startsWith("\xEF\xBB\xBF")) {
        QByteArray bytes = reply.body;
        ReplaceNonAsciiUtf8(bytes);
        return BuildLogTableUtf8(std::move(bytes), columns, table);
    }
    return BuildLogTable(ReplaceNonAscii(reply.text), columns, table);
}
} // namespace

QString DefaultServiceAddress() {
    return QStringLiteral("https://") + QStringLiteral(BRIMFOLD_SERVICE_HOST) + QStringLiteral("/services/");
}

namespace {
// Runs change inside the caller's wrapper when one is given, else directly.
void writeSettings(const SettingsWrite& write, const std::function<void()>& change) {
    if (write)
        write(change);
    else
        change();
}
} // namespace

QString BaseAddress(const QString& protocol, const QString& svr, NamedSettings& settings, const SettingsWrite& write) {
    if (protocol != kHttps && protocol != kDevelop)
        return QString();
    if (!svr.isEmpty())
        return QStringLiteral("https://") + svr + QStringLiteral(":1080/json/");
    const QString& key = protocol == kHttps ? kHttpsKey : kDevelopKey;
    const QString address = settings.LoadRegString(key, DefaultServiceAddress(), false);
    writeSettings(write, [&] { settings.SaveRegString(key, address, false); });
    return address;
}

ServiceClient::ServiceClient(RequestView& view, NamedSettings& settings, ColumnList& columns)
    : view_(view), settings_(settings), columns_(columns), getter_(HttpGet) {}

HttpReply ServiceClient::gethttp(const QString& url) {
    HttpOptions options = options_;
    // A cancel flag set in the caller's options is kept; otherwise the client's own flag, which
    // run resets before each request, lets the request be cancelled.
    if (!options.cancel)
        options.cancel = &cancel_;
    HttpReply reply = getter_(url, options);
    // Logs the status code and line, e.g. "200:HTTP/1.1 200 OK".
    view_.Log(QString::number(reply.statusCode) + QLatin1Char(':') + reply.statusLine, clLogAqua, 0);
    return reply;
}

void ServiceClient::storePassword(const RequestInputs& inputs) {
    if (storePassword_)
        writeSettings(settingsWrite_, [&] { SavePWD(PasswordName(inputs.company), inputs.password, inputs.pwdKey); });
}

void ServiceClient::fail(RequestOutcome& outcome, const QString& message) {
    outcome.ok = false;
    outcome.error = message;
    view_.Log(message, clLogRed, -1);
}

RequestOutcome ServiceClient::run(const std::function<void(RequestOutcome&)>& steps) {
    RequestOutcome outcome;
    cancel_.store(false);
    view_.ClearResponses();
    try {
        view_.Log(QString(), clLogBlack, 0);
        steps(outcome);
    } catch (const Exception& e) {
        fail(outcome, e.message());
    } catch (const std::bad_alloc&) {
        fail(outcome, QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        fail(outcome, QString::fromLocal8Bit(e.what()));
    }
    return outcome;
}

void ServiceClient::finish(RequestOutcome& outcome, const RequestInputs& inputs) {
    view_.Log(QString(), clLogBlack, 0);
    storePassword(inputs);
    view_.AppendReply(outcome.reply.text);
    view_.Log(QStringLiteral("Ready."), clGreen_, 0);
    view_.UpdateMap();
    outcome.ok = true;
}

RequestOutcome ServiceClient::SendJSON(const QString& Txt, const QString& svr, const RequestInputs& inputs) {
    return run([&](RequestOutcome& outcome) {
        QString s = SignQuery(Txt, inputs.password, TimePart(UTC()));
        const QString base = BaseAddress(inputs.protocol, svr, settings_, settingsWrite_);
        // Without a base address (unknown protocol and no server) the signed query is fetched as
        // it is, and no "Getting" lines are logged.
        if (!base.isEmpty()) {
            s = base + s;
            view_.Log(QStringLiteral("Getting: ") + s, clGreen_, 0);
            view_.Log(QStringLiteral("Please wait..."), clGreen_, 0);
        }
        outcome.reply = gethttp(s);
        const QString& reply = outcome.reply.text;

        view_.SetJsonResp(reply);
        // replyHeld marks a non-empty reply text; replyIsJson tells whether a table could be built
        // from the reply.
        outcome.replyHeld = !reply.isEmpty();
        LogTable table;
        outcome.replyIsJson = BuildReplyTable(outcome.reply, columns_, table);
        view_.ShowTable(table);
        finish(outcome, inputs);
    });
}

RequestOutcome ServiceClient::SendJSONTest(const QString& URL, bool UseHash, const RequestInputs& inputs) {
    return run([&](RequestOutcome& outcome) {
        const QString address = UseHash ? SignAddress(URL, inputs.password, TimePart(UTC())) : URL;
        view_.Log(QStringLiteral("Getting: ") + address, clGreen_, 0);
        view_.Log(QStringLiteral("Please wait..."), clGreen_, 0);
        outcome.reply = gethttp(address);
        finish(outcome, inputs);
    });
}
