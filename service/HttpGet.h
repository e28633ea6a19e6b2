#pragma once

#include "Exceptions.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <utility>

// A failed HTTP GET: no connection, DNS, TLS, time-out, an error status, a cancelled request or an
// over-sized reply. The message is the one to show: libcurl's own text, or the status line. An error
// status also carries the body the service sent with it, decoded as a reply is (often the reason).
class EHttpError : public Exception {
public:
    explicit EHttpError(const QString& message, QString replyText = QString(), int statusCode = 0)
        : Exception(message), replyText_(std::move(replyText)), statusCode_(statusCode) {}
    const QString& replyText() const { return replyText_; }
    // The HTTP status of an error reply; 0 when no reply came.
    int statusCode() const { return statusCode_; }

private:
    QString replyText_;
    int statusCode_ = 0;
};

// The cap on a reply's body unless a setting says otherwise: 1024 MB.
constexpr std::int64_t kDefaultMaxReplyBytes = 1024LL * 1024 * 1024;

struct HttpOptions {
    // Time to set up the connection (TCP and TLS). A silent or unreachable server fails after it.
    int connectTimeoutMs = 20'000;
    // Limit for the whole request, reply included.
    int totalTimeoutMs = 300'000;
    // A request ends when no byte of the reply has come for this long (0: never); it then fails with
    // stallMessage(). Checked about once a second.
    int stallTimeoutMs = 60'000;
    // The reply body may not be larger than this. A declared length above it is refused before the body
    // is read; a body without one is read up to it, its buffer never growing past it.
    std::int64_t maxReplyBytes = kDefaultMaxReplyBytes;
    // How the user raises the cap, added to the message of an over-sized reply ("Raise MaxReplyMB ...").
    QString raiseCapHint;
    // Whether HttpReply::text is filled; a caller that never shows the reply saves a UTF-16 copy.
    bool decodeText = true;
    // Tests: set to the largest capacity the body's buffer had.
    std::int64_t* bodyCapacity = nullptr;
    // Set from any thread to stop a running request; the request then fails with "Request cancelled.".
    const std::atomic<bool>* cancel = nullptr;
    // Extra trusted certificates (PEM) beside the system's bundle. Empty: $BRIMFOLD_CA_FILE, if set.
    QString extraCaFile;
};

struct HttpReply {
    int statusCode = 0;
    QString statusLine;  // e.g. "HTTP/1.1 200 OK"
    QByteArray body;     // as received
    QString contentType; // the Content-Type header, empty when none
    QString text;        // body decoded by the declared charset (UTF-8 when none is declared); empty
                         // unless HttpOptions::decodeText
};

// One GET over HTTP/1.1 with exactly the headers "User-Agent: Mozilla/3.0" and "Accept: text/html, */*"
// beside Host. The address goes out as given: no escaping, no dot removal; an address with a blank or a
// control character, or without "http://" or "https://", is refused. Redirects are not followed.
// The peer's certificate and host name are always verified. Throws EHttpError; a status outside
// 200..299 fails with the status line as its message.
HttpReply httpGet(const QString& url, const HttpOptions& options = {});

// Decodes a body by the charset named in a Content-Type value; UTF-8 when none is named or the name is
// unknown. Bytes that are invalid in the charset become U+FFFD.
QString DecodeBody(const QByteArray& body, const QString& contentType);
// Whether DecodeBody takes a body of this Content-Type as UTF-8 (QString::fromUtf8).
bool decodesAsUtf8(const QString& contentType);

// The message of the over-sized reply error: "The reply is larger than 1024 MB, the most this program
// accepts." and the hint how to raise it.
QString replyTooLargeMessage(std::int64_t maxReplyBytes, const QString& raiseCapHint = QString());
// The cap in MB as the messages show it: "1024", "0.5".
QString capMegabytes(std::int64_t maxReplyBytes);
// The message of a request that ended because the service sent nothing for stallTimeoutMs:
// "The service sent nothing for 60 s.".
QString stallMessage(int stallTimeoutMs);
