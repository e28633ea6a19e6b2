#include "ServiceClient.h"

#include "Conversions.h"
#include "IniFile.h"
#include "LocalTime.h"
#include "LogPages.h"
#include "LogTable.h"
#include "PasswordStore.h"
#include "Queries.h"
#include "ReplyFile.h"
#include "ReplyTable.h"
#include "Signing.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <new>
#include <utility>

namespace {
const QString kHttpsKey = QStringLiteral("JsonURLHTTPS1");
const QString kDevelopKey = QStringLiteral("JsonURLDevelop");
const QString kHttps = QStringLiteral("HTTPS");
const QString kDevelop = QStringLiteral("Develop");
constexpr int kDefaultStallSeconds = 60;
constexpr int kMaxStallSeconds = 24 * 60 * 60;

// The start of an error reply as one line of text: blanks and line breaks around it dropped, at most
// kErrorReplyShownChars characters (a character outside the 16-bit range counts once and is never cut).
QString errorReplyExcerpt(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    for (int shown = 0; end < trimmed.size() && shown < kErrorReplyShownChars; ++shown)
        end += trimmed[end].isHighSurrogate() && end + 1 < trimmed.size() && trimmed[end + 1].isLowSurrogate() ? 2 : 1;
    return trimmed.left(end);
}

// The reply's table, its characters above 127 replaced by "_". A body that was decoded as UTF-8 is
// turned into a table from its bytes, without a UTF-16 copy; a leading byte-order mark, which the decoding drops,
// takes the way through the decoded text. keepBody: the reply's body is still needed afterwards, so
// the table gets a copy; else it takes the body over and replaces in place.
bool tabledFromBytes(const HttpReply& reply) {
    return decodesAsUtf8(reply.contentType) && !reply.body.startsWith("\xEF\xBB\xBF");
}

bool buildReplyTable(HttpReply& reply, bool keepBody, ColumnList& columns, LogTable& table, QString* error = nullptr,
                     bool* hasLogs = nullptr) {
    if (tabledFromBytes(reply)) {
        QByteArray bytes = keepBody ? reply.body : std::exchange(reply.body, QByteArray());
        replaceNonAsciiUtf8(bytes);
        return buildLogTableUtf8(std::move(bytes), columns, table, error, hasLogs);
    }
    const QString text = reply.text.isNull() ? DecodeBody(reply.body, reply.contentType) : reply.text;
    if (!keepBody)
        reply.body = QByteArray();
    return buildLogTable(replaceNonAscii(text), columns, table, error, hasLogs);
}

// The text of a body as its charset decodes it, held as UTF-8: a body taken as UTF-8 is held as it
// is when it is valid UTF-8.
ReplyText bodyText(const QByteArray& body, const QString& contentType) {
    return decodesAsUtf8(contentType) ? ReplyText::fromUtf8(body) : ReplyText(DecodeBody(body, contentType));
}

// Whether the query asks for a device's message log (its operation name, before the "?").
bool isDeviceLogQuery(const QString& query) {
    return query.section(QLatin1Char('?'), 0, 0)
               .trimmed()
               .compare(QLatin1String("GetDeviceLog"), Qt::CaseInsensitive) == 0;
}

// The start of a reply, kept before the table takes the body over: a reply that gives no table is
// named by it. A small reply is kept whole, so that its message can be read.
constexpr qsizetype kWholeHeadBytes = 64 * 1024;
QByteArray replyHead(const QByteArray& body) {
    return body.size() <= kWholeHeadBytes ? body : body.left(4 * kErrorReplyShownChars);
}

// What a JSON reply says of itself: its "Message" member, else its "Error" member, else its first
// characters, on one line.
QString replyOwnWords(const QByteArray& head, bool whole, const QString& contentType) {
    if (whole) {
        const QJsonDocument doc =
            QJsonDocument::fromJson(decodesAsUtf8(contentType) ? head : DecodeBody(head, contentType).toUtf8());
        for (const char* key : {"Message", "Error"}) {
            const QJsonValue v = doc.object().value(QLatin1String(key));
            const QString text = v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : QString();
            if (!text.trimmed().isEmpty())
                return text.simplified();
        }
    }
    return errorReplyExcerpt(DecodeBody(head, contentType)).simplified();
}

// Why a device log's reply gave no table, or an empty text when it gave one (an empty "Logs" list
// is a log without messages).
QString noLogReason(const QByteArray& head, bool whole, const QString& contentType, bool isJson, const QString& error,
                    bool hasLogs) {
    if (head.isEmpty())
        return QStringLiteral("No table: the reply is empty.");
    if (!isJson)
        return QStringLiteral("No table: the reply is not JSON: %1").arg(error);
    if (!hasLogs)
        return QStringLiteral("No table: the reply is JSON, but not a device log (it has no \"Logs\" list): %1")
            .arg(replyOwnWords(head, whole, contentType));
    return QString();
}

// Why a saved reply gave no table, or an empty text when it gave one.
QString noTableReason(const QString& path, bool isJson, const QString& error, bool hasLogs) {
    const QString name = QFileInfo(path).fileName();
    if (!isJson)
        return QStringLiteral("No table: %1 is not JSON: %2").arg(name, error);
    if (!hasLogs)
        return QStringLiteral("No table: %1 is JSON, but not a device log (it has no \"Logs\" list).").arg(name);
    return QString();
}
} // namespace

const QString kStallTimeoutKey = QStringLiteral("StallTimeoutSeconds");
const QString kMaxReplyKey = QStringLiteral("MaxReplyMB");

namespace {
constexpr int kDefaultMaxReplyMB = int(kDefaultMaxReplyBytes / (1024 * 1024));

// The setting's value in MB; the default for one that is missing, not a number or not above 0.
int maxReplyMB(const NamedSettings& settings) {
    const int mb = settings.LoadRegInteger(kMaxReplyKey, kDefaultMaxReplyMB, false);
    return mb > 0 ? mb : kDefaultMaxReplyMB;
}
} // namespace

ReplyCap replyCapOf(const NamedSettings& settings) {
    return ReplyCap{std::int64_t(maxReplyMB(settings)) * 1024 * 1024,
                    QStringLiteral("Raise %1 in section [%2] of %3 to accept it.")
                        .arg(kMaxReplyKey, settings.section(), iniPath())};
}

QString defaultServiceAddress() {
    return QStringLiteral("https://") + QStringLiteral(BRIMFOLD_SERVICE_HOST) + QStringLiteral("/services/");
}

namespace {
// Why the change was not written, or an empty text when it was.
QString writeSettings(const SettingsWrite& write, const std::function<void()>& change) {
    if (write)
        return write(change);
    change();
    return QString();
}
} // namespace

QString baseAddress(const QString& protocol, const QString& svr, NamedSettings& settings, const SettingsWrite& write) {
    if (protocol != kHttps && protocol != kDevelop)
        return QString();
    if (!svr.isEmpty())
        return QStringLiteral("https://") + svr + QStringLiteral(":1080/json/");
    const QString& key = protocol == kHttps ? kHttpsKey : kDevelopKey;
    QString address = settings.LoadRegString(key, defaultServiceAddress(), false);
    if (address.isEmpty()) // an emptied setting counts as a missing one
        address = defaultServiceAddress();
    writeSettings(write, [&] { settings.SaveRegString(key, address, false); });
    return address;
}

ServiceClient::ServiceClient(RequestView& view, NamedSettings& settings, ColumnList& columns)
    : view_(view), settings_(settings), columns_(columns), getter_(httpGet) {}

int ServiceClient::stallTimeoutMs() {
    int seconds = settings_.LoadRegInteger(kStallTimeoutKey, kDefaultStallSeconds, false);
    if (seconds < 0)
        seconds = kDefaultStallSeconds;
    seconds = std::min(seconds, kMaxStallSeconds);
    try {
        writeSettings(settingsWrite_, [&] { settings_.SaveRegInteger(kStallTimeoutKey, seconds, false); });
    } catch (const Exception&) {
        // A read-only settings file keeps its text; the request still uses the value.
    }
    return seconds * 1000;
}

ReplyCap ServiceClient::replyCap(bool writeBack) {
    ReplyCap cap;
    if (fixedCap_) {
        cap.bytes = *fixedCap_;
    } else {
        cap = replyCapOf(settings_);
        if (writeBack)
            try {
                const int mb = int(cap.bytes / (1024 * 1024));
                writeSettings(settingsWrite_, [&] { settings_.SaveRegInteger(kMaxReplyKey, mb, false); });
            } catch (const Exception&) {
                // A read-only settings file keeps its text; the request still uses the value.
            }
    }
    if (!raiseHint_.isEmpty())
        cap.raiseHint = raiseHint_;
    return cap;
}

HttpReply ServiceClient::gethttp(const QString& url) {
    HttpOptions options = options_;
    if (!options.cancel)
        options.cancel = &cancel_;
    options.stallTimeoutMs = stallTimeoutMs();
    const ReplyCap cap = replyCap(true);
    options.maxReplyBytes = cap.bytes;
    options.raiseCapHint = cap.raiseHint;
    options.decodeText = false; // decoded by the caller, when the view uses the text
    HttpReply reply = getter_(url, options);
    view_.log(QString::number(reply.statusCode) + QLatin1Char(':') + reply.statusLine, clLogAqua, 0);
    return reply;
}

QString ServiceClient::storePassword(const RequestInputs& inputs) {
    if (!storePassword_)
        return QString();
    QString reason;
    try {
        reason = writeSettings(settingsWrite_,
                               [&] { SavePWD(passwordName(inputs.company), inputs.password, inputs.pwdKey); });
        if (reason.isEmpty())
            return QString();
    } catch (const Exception& e) {
        reason = e.message();
    } catch (const std::bad_alloc&) {
        reason = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    }
    return QStringLiteral("The password could not be stored: ") + reason;
}

void ServiceClient::fail(RequestOutcome& outcome, const QString& message) {
    outcome.ok = false;
    outcome.error = message;
    view_.log(message, clLogRed, -1);
}

void ServiceClient::logErrorReply(const EHttpError& error) {
    const QString excerpt = errorReplyExcerpt(error.replyText());
    if (!excerpt.isEmpty())
        view_.log(excerpt, clLogReply, -1);
    if (error.statusCode() == 403 && error.replyText().contains(QLatin1String("Invalid token"), Qt::CaseInsensitive))
        view_.log(QStringLiteral("The password or the computer's clock is wrong."), clLogRed, -1);
}

RequestOutcome ServiceClient::run(const std::function<void(RequestOutcome&)>& steps) {
    RequestOutcome outcome;
    cancel_.store(false);
    view_.ClearResponses();
    try {
        view_.log(QString(), clLogBlack, 0);
        steps(outcome);
    } catch (const EHttpError& e) {
        fail(outcome, e.message());
        logErrorReply(e);
    } catch (const Exception& e) {
        fail(outcome, e.message());
    } catch (const std::bad_alloc&) {
        fail(outcome, QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        fail(outcome, QString::fromLocal8Bit(e.what()));
    }
    return outcome;
}

// A password that cannot be stored (a read-only or full settings file) costs nothing of the reply:
// it is shown in full, and one red line at the end says why the password was not kept.
void ServiceClient::finish(RequestOutcome& outcome, const RequestInputs& inputs) {
    view_.log(QString(), clLogBlack, 0);
    outcome.passwordError = storePassword(inputs);
    view_.appendReply(outcome.text);
    view_.log(QStringLiteral("Ready."), clGreen_, 0);
    view_.UpdateMap();
    if (!outcome.passwordError.isEmpty())
        view_.log(outcome.passwordError, clLogRed, -1);
    outcome.ok = true;
}

QString ServiceClient::signedAddress(const QString& query, const QString& svr, const RequestInputs& inputs,
                                     bool logIt) {
    QString s = signQuery(query, inputs.password, timePart(UTC()));
    const QString base = baseAddress(inputs.protocol, svr, settings_, settingsWrite_);
    if (!base.isEmpty()) {
        s = base + s;
        if (logIt) {
            view_.log(QStringLiteral("Getting: ") + s, clGreen_, 0);
            view_.log(QStringLiteral("Please wait..."), clGreen_, 0);
        }
    }
    return s;
}

void ServiceClient::showReply(RequestOutcome& outcome, const QString& Txt, const RequestInputs& inputs) {
    HttpReply& reply = outcome.reply;
    outcome.replyHeld = !reply.body.isEmpty();

    // The text is the body itself when the body is valid UTF-8; else (another charset, invalid
    // bytes, a byte-order mark) the UTF-8 of the decoded text, and the table is made from that text.
    // The table's bytes are a copy only when the text or the bytes are still needed.
    const ReplyNeeds needs = view_.needs();
    if (needs.text && !tabledFromBytes(reply))
        reply.text = DecodeBody(reply.body, reply.contentType); // the table is made from the text
    const bool deviceLog = isDeviceLogQuery(Txt);
    if (archiver_ && deviceLog && !reply.body.isEmpty())
        outcome.notArchived =
            archiver_(tabledFromBytes(reply) ? reply.body : DecodeBody(reply.body, reply.contentType).toUtf8());
    const QByteArray head = deviceLog ? replyHead(reply.body) : QByteArray();
    const bool whole = reply.body.size() <= kWholeHeadBytes;
    LogTable table;
    QString error;
    bool hasLogs = false;
    outcome.replyIsJson = buildReplyTable(reply, needs.text || needs.body, columns_, table, &error, &hasLogs);
    if (needs.text)
        outcome.text = reply.text.isNull() ? bodyText(reply.body, reply.contentType) : ReplyText(reply.text);
    reply.text = QString();
    if (!needs.body)
        reply.body = QByteArray();

    view_.SetJsonResp(outcome.text);
    view_.showTable(table);
    finish(outcome, inputs);
    if (deviceLog)
        outcome.noTable = noLogReason(head, whole, reply.contentType, outcome.replyIsJson, error, hasLogs);
    if (!outcome.noTable.isEmpty())
        view_.log(outcome.noTable, clLogRed, -1);
    if (!outcome.notArchived.isEmpty())
        view_.log(outcome.notArchived, clLogRed, -1);
}

RequestOutcome ServiceClient::SendJSON(const QString& Txt, const QString& svr, const RequestInputs& inputs) {
    return run([&](RequestOutcome& outcome) {
        outcome.reply = gethttp(signedAddress(Txt, svr, inputs, true));
        showReply(outcome, Txt, inputs);
    });
}

RequestOutcome ServiceClient::fetchAll(const DeviceLogRequest& request, const QString& svr,
                                       const RequestInputs& inputs) {
    return run([&](RequestOutcome& outcome) {
        const QString query = deviceLogQuery(request);
        const QString from = queryStamp(request.start);
        const QString end = queryStamp(request.end);
        LogPages pages(request.maxPoints.trimmed().toLongLong(), from);
        const QLocale numbers(QLocale::English, QLocale::UnitedStates);
        HttpReply first;
        for (int page = 1;; ++page) {
            // The first page is the single Download's request, logged as it is; the others get a line each.
            HttpReply reply;
            try {
                reply = gethttp(signedAddress(page == 1 ? query : deviceLogQuery(request, pages.oldestStamp()), svr,
                                              inputs, page == 1));
            } catch (const Exception& e) {
                if (page == 1)
                    throw;
                const bool cancelled = cancelFlag().load();
                outcome.stopped =
                    cancelled ? QStringLiteral("Fetch all cancelled at page %1: the %2 fetched are shown.")
                                    .arg(page)
                                    .arg(page == 2 ? QStringLiteral("page") : QStringLiteral("%1 pages").arg(page - 1))
                              : QStringLiteral("Fetch all stopped at page %1: %2").arg(page).arg(e.message());
                if (const auto* http = dynamic_cast<const EHttpError*>(&e))
                    logErrorReply(*http);
                break;
            }
            if (page == 1)
                first = reply; // shares the body
            const LogPages::Next next = pages.add(reply.body);
            if (next == LogPages::Next::NotALog) {
                if (page == 1) { // an error the service reports in its JSON: shown as a single Download shows it
                    outcome.reply = std::move(first);
                    showReply(outcome, query, inputs);
                    return;
                }
                outcome.stopped = QStringLiteral("Fetch all stopped at page %1: %2.").arg(page).arg(pages.error());
                break;
            }
            QString line = QStringLiteral("Page %1: %2 messages").arg(page).arg(numbers.toString(pages.lastCount()));
            if (!pages.lastOldest().isEmpty())
                line += QStringLiteral(", back to ") + pages.lastOldest();
            view_.log(line, clGreen_, 0);
            const QString reached = pages.lastOldest().isEmpty() ? from : stampDigits(pages.lastOldest());
            view_.fetchProgress(
                {page, pages.messages(), next == LogPages::Next::More ? windowFraction(from, end, reached) : 1.0});
            if (next == LogPages::Next::Stuck) {
                outcome.stopped = QStringLiteral("Fetch all stopped at page %1: it brought nothing older than %2; "
                                                 "the service may not keep to the time window.")
                                      .arg(page)
                                      .arg(pages.oldestTime().isEmpty() ? pages.lastOldest() : pages.oldestTime());
                break;
            }
            if (next == LogPages::Next::Done)
                break;
        }
        outcome.partial = !outcome.stopped.isEmpty();
        outcome.pages = pages.pages();
        outcome.reply = std::move(first);
        outcome.reply.body = pages.merged();
        pages = LogPages(0, QString()); // the pages are given back before the table is made
        view_.fetchMerged(outcome.pages, outcome.partial);
        showReply(outcome, query, inputs);
        if (outcome.partial)
            view_.log(outcome.stopped, clLogRed, -1);
    });
}

RequestOutcome ServiceClient::SendJSONTest(const QString& URL, bool UseHash, const RequestInputs& inputs) {
    return run([&](RequestOutcome& outcome) {
        const QString address = UseHash ? signAddress(URL, inputs.password, timePart(UTC()))
                                        : encodeAddressQuery(URL, QueryEscapes::AsTyped);
        view_.log(QStringLiteral("Getting: ") + address, clGreen_, 0);
        view_.log(QStringLiteral("Please wait..."), clGreen_, 0);
        outcome.reply = gethttp(address);
        if (view_.needs().text)
            outcome.text = bodyText(outcome.reply.body, outcome.reply.contentType);
        finish(outcome, inputs);
    });
}

RequestOutcome ServiceClient::OpenReply(const QString& path) {
    return run([&](RequestOutcome& outcome) {
        // The file is named while it is read, as a download names its address while it waits.
        const ReplyCap cap = replyCap(false); // an open writes nothing to the settings file
        outcome.reply.body = readReplyFile(
            path, cap.bytes, &cancelFlag(), [&] { view_.log(QStringLiteral("Opened ") + path, clGreen_, 0); },
            cap.raiseHint);
        view_.replyOpened(outcome.reply.body.size());
        outcome.text = bodyText(outcome.reply.body, QString());
        const ReplyText& reply = outcome.text;
        // The parse cannot stop half-way: a cancel is looked at before it, and what it made is dropped
        // when the user gave up meanwhile.
        const auto checkCancel = [this] {
            if (cancelFlag().load())
                throw Exception(openCancelledMessage());
        };
        checkCancel();
        LogTable table;
        QString error;
        bool hasLogs = false;
        // The text holds the reply from here on; a table made from the text decodes it.
        outcome.replyIsJson = buildReplyTable(outcome.reply, false, columns_, table, &error, &hasLogs);
        checkCancel();
        view_.SetJsonResp(reply);
        outcome.replyHeld = !reply.isEmpty();
        view_.showTable(table);
        view_.log(QString(), clLogBlack, 0);
        view_.appendReply(reply);
        view_.log(QStringLiteral("Ready."), clGreen_, 0);
        view_.UpdateMap();
        outcome.noTable = noTableReason(path, outcome.replyIsJson, error, hasLogs);
        if (!outcome.noTable.isEmpty())
            view_.log(outcome.noTable, clLogRed, -1);
        outcome.openedFile = path;
        outcome.ok = true;
    });
}
