/*
 * Runs httpGet against LocalServer instances that each serve a canned response, then checks the
 * request line and headers it sends, how reply bodies are decoded, and the exact EHttpError
 * message for each kind of failure. Response builds a complete HTTP/1.1 reply with a declared
 * length, and Chunked builds one in chunked encoding. FailureOf turns a request into the text of
 * its error. HttpOptions set in each test drive the time-outs, the cancel flag, the reply cap and
 * the pointer that reports the body buffer's capacity back. The last test drives ReplyBuffer's
 * growth directly, with no server.
 */
#include "HttpGet.h"
#include "ReplyBuffer.h"
#include "common/LocalServer.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The local servers are reached directly even where a proxy is configured.
[[maybe_unused]] const bool kNoProxy =
    qputenv("NO_PROXY", "127.0.0.1,localhost") && qputenv("no_proxy", "127.0.0.1,localhost");

// Content-Length comes from body.size() and is followed by Connection: close, so headers must be
// empty or have each line end in CRLF; body "{}" gives "...Content-Length: 2\r\nConnection:
// close\r\n\r\n{}".
QByteArray Response(const QByteArray& statusLine, const QByteArray& headers, const QByteArray& body) {
    return statusLine + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Returns the message of the EHttpError thrown; a request that succeeds returns the marker "(no
// failure)", so a compared message fails visibly instead of the test passing. Exceptions of any
// other type are not caught here.
QString FailureOf(const QString& url, const HttpOptions& options = {}) {
    try {
        httpGet(url, options);
    } catch (const EHttpError& e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

} // namespace

// The target holds a dot segment, a non-ASCII letter, a stray % and braces, a pipe and a quote,
// and the request line must carry it unchanged as UTF-8: the path is neither normalised nor
// escaped.
TEST(HttpGet, SendsTheAddressAsBuiltWithExactlyTheTwoHeaders) {
    LocalServer server(Response("HTTP/1.1 200 OK", "", "{}"));
    const QString target = QStringLiteral("/services/a/../Op?Company=M\u00FCller&x=%2&y={z}|'");
    const HttpReply reply = httpGet(server.url("http", target));
    EXPECT_EQ(reply.statusCode, 200);
    EXPECT_EQ(reply.statusLine, QStringLiteral("HTTP/1.1 200 OK"));
    EXPECT_EQ(reply.text, QStringLiteral("{}"));

    // Splitting on LF leaves a CR at the end of each line, which is why the request line is
    // compared with a trailing CR and the header lines are trimmed.
    const QList<QByteArray> lines = server.request().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "GET " + target.toUtf8() + " HTTP/1.1\r");
    // The bare CR that ends the headers and the empty text after the split are skipped, so exactly
    // Host, User-Agent and Accept must remain, in that order.
    QStringList headers;
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i] != "\r" && !lines[i].isEmpty())
            headers << QString::fromLatin1(lines[i]).trimmed();
    ASSERT_EQ(headers.size(), 3) << headers.join(" | ").toStdString();
    // The server picks the port, so only the start of the Host line is fixed.
    EXPECT_TRUE(headers[0].startsWith(QLatin1String("Host: 127.0.0.1:")));
    EXPECT_EQ(headers[1], QStringLiteral("User-Agent: Mozilla/3.0"));
    EXPECT_EQ(headers[2], QStringLiteral("Accept: text/html, */*"));
}

// reply.body must stay the raw bytes in every case while reply.text follows the charset: no
// charset, JSON or an unknown name fall back to UTF-8, windows-1252 turns 0x80 into the euro sign,
// ISO-8859-1 turns it into U+0080, and an invalid UTF-8 byte becomes U+FFFD. The header name is
// matched without regard to case, and a quoted charset is accepted.
TEST(HttpGet, BodyIsDecodedByTheDeclaredCharset) {
    struct Case {
        QByteArray contentType;
        QByteArray body;
        QString expected;
    };
    // clang-format off
    const Case cases[] = {
        {"", "caf\xC3\xA9", QStringLiteral("caf\u00E9")},
        {"Content-Type: application/json\r\n", "caf\xC3\xA9", QStringLiteral("caf\u00E9")},
        {"Content-Type: text/html; charset=windows-1252\r\n", "caf\xE9 \x80", QStringLiteral("caf\u00E9 \u20AC")},
        {"content-type: text/plain;charset=\"ISO-8859-1\"\r\n", "\xE9\x80", QStringLiteral("\u00E9\u0080")},
        {"Content-Type: text/plain; charset=no-such-charset\r\n", "caf\xC3\xA9", QStringLiteral("caf\u00E9")},
        {"Content-Type: text/plain; charset=utf-8\r\n", "a\xFF" "b", QStringLiteral("a\uFFFDb")},
    };
    // clang-format on
    for (const Case& c : cases) {
        LocalServer server(Response("HTTP/1.1 200 OK", c.contentType, c.body));
        const HttpReply reply = httpGet(server.url("http", QStringLiteral("/x")));
        EXPECT_EQ(reply.text, c.expected) << c.contentType.toStdString();
        EXPECT_EQ(reply.body, c.body);
    }
}

// decodesAsUtf8 takes the header's value alone; it is true with no charset, with UTF-8 in either
// spelling, quoted or not, and with a name no decoder knows, and false for a charset that is
// known.
TEST(HttpGet, DecodesAsUtf8WhenNoOtherCharsetIsKnown) {
    struct Case {
        const char* contentType;
        bool utf8;
    };
    const Case cases[] = {
        {"", true},
        {"application/json", true},
        {"text/plain; charset=UTF-8", true},
        {"text/plain;charset=\"utf8\"", true},
        {"text/plain; charset=no-such-charset", true},
        {"text/html; charset=windows-1252", false},
        {"text/plain; charset=ISO-8859-1", false},
    };
    // The body starts with a UTF-8 byte-order mark and mixes a valid two-byte letter, a lone 0xE9
    // and a four-byte sequence, so matching QString::fromUtf8 shows DecodeBody treats the mark,
    // invalid bytes and surrogate pairs exactly as Qt's decoder does.
    const QByteArray body = "\xEF\xBB\xBF"
                            "caf\xC3\xA9 \xE9 \xF0\x9F\x98\x80";
    for (const Case& c : cases) {
        const QString contentType = QString::fromLatin1(c.contentType);
        EXPECT_EQ(decodesAsUtf8(contentType), c.utf8) << c.contentType;
        // Only the UTF-8 cases are compared with fromUtf8; the other charsets decode this body
        // differently and are covered by the test above.
        if (c.utf8) {
            EXPECT_EQ(DecodeBody(body, contentType), QString::fromUtf8(body)) << c.contentType;
        }
    }
}

// Any status in these cases throws EHttpError whose message is exactly the status line, while
// replyText carries the body decoded by its charset; an empty body gives empty text. The 302 is
// not followed, so its Location is never contacted.
TEST(HttpGet, AnErrorStatusFailsWithItsStatusLineAndCarriesItsBody) {
    struct Case {
        const char* statusLine;
        QByteArray headers;
        QByteArray body;
        QString replyText;
    };
    const Case cases[] = {
        {"HTTP/1.1 403 Forbidden", "", "Time part is 600 s off", QStringLiteral("Time part is 600 s off")},
        {"HTTP/1.1 500 Internal Server Error", "Content-Type: text/plain; charset=windows-1252\r\n",
         "database down \x80", QStringLiteral("database down \u20AC")},
        {"HTTP/1.1 503 Service Unavailable", "", "", QString()},
        {"HTTP/1.1 302 Found", "Location: http://127.0.0.1:1/\r\n", "moved", QStringLiteral("moved")}, // not followed
    };
    for (const Case& c : cases) {
        LocalServer server(Response(c.statusLine, c.headers, c.body));
        try {
            httpGet(server.url("http", QStringLiteral("/x")));
            // Reached only when the status did not throw.
            ADD_FAILURE() << c.statusLine << ": no failure";
        } catch (const EHttpError& e) {
            EXPECT_EQ(e.message(), QLatin1String(c.statusLine));
            EXPECT_EQ(e.replyText(), c.replyText) << c.statusLine;
        }
    }
}

TEST(HttpGet, MalformedAddressesAreRefusedBeforeAnyConnection) {
    // libcurl's own text for a malformed URL; each case below must produce it word for word.
    const QString refused = QStringLiteral("URL using bad/illegal format or missing URL");
    const QString cases[] = {
        QString(),
        QStringLiteral("GetDeviceLog?Company=Teko"),          // no scheme: nothing is guessed
        QStringLiteral("https://127.0.0.1:1/a b"),            // a blank is not escaped for the caller
        QStringLiteral("https://127.0.0.1:1/a\r\nX-Evil: 1"), // nor a line break
        QStringLiteral("https://127.0.0.1:1/ok/") + QChar(0) + QStringLiteral("garbage"), // nor a NUL
    };
    for (const QString& url : cases)
        EXPECT_EQ(FailureOf(url), refused) << url.toStdString();
    // An unsupported scheme gets a different libcurl message, so only part of it is matched.
    EXPECT_TRUE(FailureOf(QStringLiteral("file:///etc/passwd")).contains(QLatin1String("not supported")));
}

TEST(HttpGet, ConnectionFailureCarriesLibcurlsText) {
    int port = 0;
    {
        LocalServer closed; // bound and closed again: nothing listens there now
        // With an empty path the URL ends in host:port, so the text after the last colon is the
        // port.
        port = QStringView(closed.url("http", QString())).split(u':').last().toInt();
    }
    const QString message = FailureOf(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
    EXPECT_TRUE(message.contains(QLatin1String("Failed to connect"))) << message.toStdString();
}

// The default LocalServer sends nothing. With 0.7 s to connect and 1.2 s in all, the plain request
// runs out of total time, while the TLS handshake may stall first, so either wording is accepted.
TEST(HttpGet, ASilentServerTimesOut) {
    LocalServer silent;
    HttpOptions options;
    options.connectTimeoutMs = 700;
    options.totalTimeoutMs = 1200;
    for (const char* scheme : {"http", "https"}) {
        const QString message = FailureOf(silent.url(scheme, QStringLiteral("/x")), options);
        // libcurl's own words: "Operation timed out after ..." or "SSL connection timeout".
        EXPECT_TRUE(message.contains(QRegularExpression(QStringLiteral("timed out|timeout"))))
            << scheme << ": " << message.toStdString();
    }
}

// Connect and total time-outs of 20 s sit far above the 0.6 s stall limit, so within the test only
// the stall can end these requests.
TEST(HttpGet, AServiceThatSendsNothingForTheStallTimeIsLeft) {
    HttpOptions options;
    options.stallTimeoutMs = 600;
    options.connectTimeoutMs = 20'000;
    options.totalTimeoutMs = 20'000;
    // Silent after the connection (plain), in the middle of the handshake (TLS), and after the
    // first piece of the reply.
    LocalServer silent;
    const QByteArray reply = Response("HTTP/1.1 200 OK", "", "{\"Logs\":[]}");
    // The last argument is the size of the first piece: indexOf gives the header end, plus 4 for
    // its CRLFCRLF, so the headers alone are sent, then the server waits 2 s, well past the stall
    // limit.
    LocalServer stopsAfterTheHeaders(reply, std::chrono::milliseconds(2000), reply.indexOf("\r\n\r\n") + 4);
    const QString urls[] = {silent.url("http", QStringLiteral("/x")), silent.url("https", QStringLiteral("/x")),
                            stopsAfterTheHeaders.url("http", QStringLiteral("/x"))};
    // The stall's own message shows it was the stall that ended the request, not the total time-out
    // nor the rest of the reply after the server's pause.
    for (const QString& url : urls)
        EXPECT_EQ(FailureOf(url, options), QStringLiteral("The service sent nothing for 0.6 s.")) << url.toStdString();
    // stallMessage writes milliseconds as seconds with no trailing zeros: 600 gives "0.6" above,
    // 60 000 gives "60".
    EXPECT_EQ(stallMessage(60'000), QStringLiteral("The service sent nothing for 60 s."));

    // A reply that keeps coming, however slowly, is read to its end.
    LocalServer trickling(reply, std::chrono::milliseconds(300), 20); // 0.9 s in all
    EXPECT_EQ(httpGet(trickling.url("http", QStringLiteral("/x")), options).body, "{\"Logs\":[]}");
}

// The flag is set from another thread only after waitForConnection reports that the request
// reached the server, so the cancel happens while the request runs, against a server that never
// answers.
TEST(HttpGet, ARunningRequestCanBeCancelled) {
    LocalServer silent;
    std::atomic<bool> cancel{false};
    HttpOptions options;
    options.cancel = &cancel;
    // Cancelled once the request has reached the server, i.e. while it runs.
    std::thread canceller([&] {
        EXPECT_TRUE(silent.waitForConnection());
        cancel.store(true);
    });
    EXPECT_EQ(FailureOf(silent.url("https", QStringLiteral("/x")), options), QStringLiteral("Request cancelled."));
    // Joined before cancel and silent go out of scope, since the thread uses both.
    canceller.join();
}

// With a cap of 1000 bytes, a 1001-byte body is refused whether Content-Length announces it or its
// length only shows when the connection closes; a body of exactly 1000 bytes is accepted, so the
// cap is inclusive.
TEST(HttpGet, RepliesAboveTheCapAreRefused) {
    HttpOptions options;
    options.maxReplyBytes = 1000;
    const QByteArray big(1001, 'x');
    const QByteArray responses[] = {
        Response("HTTP/1.1 200 OK", "", big),                 // declared length
        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, // length unknown until the end
    };
    for (const QByteArray& response : responses) {
        LocalServer server(response);
        EXPECT_EQ(FailureOf(server.url("http", QStringLiteral("/x")), options), replyTooLargeMessage(1000));
    }
    LocalServer server(Response("HTTP/1.1 200 OK", "", QByteArray(1000, 'x')));
    EXPECT_EQ(httpGet(server.url("http", QStringLiteral("/x")), options).body.size(), 1000);
}

namespace {
// Each chunk is its length in hex, CRLF, the data and CRLF, and a zero-length chunk ends the
// reply; 4 MB in 64 KB chunks gives 64 chunks, each headed "10000".
QByteArray Chunked(const QByteArray& body, qsizetype chunkBytes) {
    QByteArray out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += chunkBytes) {
        const QByteArray chunk = body.mid(at, chunkBytes);
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return out + "0\r\n\r\n";
}
} // namespace

// A reply past the cap costs no more than the cap: a declared length above it is refused before the
// body is read, and a body without one stops at the cap, its buffer never grown past it. One within
// the cap whose length is declared gets its room once.
TEST(HttpGet, ARefusedReplyCostsNoMoreThanTheCap) {
    constexpr std::int64_t cap = 1 << 20;
    const QByteArray big(4 * cap, 'x');
    const QString hint = QStringLiteral("Raise MaxReplyMB in section [Form7] of brimfold.ini to accept it.");
    struct Case {
        const char* name;
        QByteArray response;
        qsizetype pieceBytes;
        std::int64_t maxCapacity;
    };
    // maxCapacity bounds the reported buffer capacity: 0 for the declared length, refused before
    // any room is reserved, and the cap plus kPadding for the chunked and read-until-closed
    // bodies, whose growth stops at the cap.
    const Case cases[] = {
        {"declared", Response("HTTP/1.1 200 OK", "", big), 0, 0},
        {"chunked", Chunked(big, 64 * 1024), 64 * 1024, cap + ReplyBuffer::kPadding},
        {"until closed", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, 64 * 1024, cap + ReplyBuffer::kPadding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at -1; httpGet reports the body buffer's peak capacity through
        // options.bodyCapacity.
        std::int64_t capacity = -1;
        HttpOptions options;
        options.maxReplyBytes = cap;
        options.raiseCapHint = hint;
        options.bodyCapacity = &capacity;
        LocalServer server(c.response, std::chrono::milliseconds(0), c.pieceBytes);
        EXPECT_EQ(FailureOf(server.url("http", QStringLiteral("/x")), options),
                  QStringLiteral("The reply is larger than 1 MB, the most this program accepts. ") + hint);
        EXPECT_LE(capacity, c.maxCapacity);
    }

    std::int64_t capacity = -1;
    HttpOptions options;
    options.maxReplyBytes = cap;
    options.bodyCapacity = &capacity;
    const QByteArray fits(cap, 'y');
    // A body of exactly the cap with a declared length gets its room reserved once, so the
    // capacity ends at the cap plus kPadding and not at some doubled size.
    LocalServer server(Response("HTTP/1.1 200 OK", "", fits), std::chrono::milliseconds(0), 64 * 1024);
    EXPECT_EQ(httpGet(server.url("http", QStringLiteral("/x")), options).body, fits);
    EXPECT_EQ(capacity, cap + ReplyBuffer::kPadding);
}

// The buffer's growth, piece by piece: doubling, never past the cap, and a declared length at once.
TEST(ReplyBuffer, GrowsByDoublingUpToTheCapAndNoFurther) {
    constexpr std::int64_t cap = 10'000'000;
    ReplyBuffer buffer(cap);
    const QByteArray piece(100'000, 'p');
    std::int64_t appended = 0;
    int grown = 0;
    std::int64_t lastPeak = 0;
    // append returns false once a piece would take the total past the cap, so the loop stops after
    // 100 pieces of 100 000 bytes, exactly 10 000 000.
    while (buffer.append(piece.constData(), piece.size())) {
        appended += piece.size();
        // Each change of peakCapacity counts as one growth of the buffer.
        if (buffer.peakCapacity() != lastPeak)
            ++grown;
        lastPeak = buffer.peakCapacity();
    }
    EXPECT_EQ(appended, cap);
    EXPECT_EQ(buffer.size(), cap);
    EXPECT_LE(buffer.peakCapacity(), cap + ReplyBuffer::kPadding);
    EXPECT_LE(grown, 10); // 64 KB doubled to 10 MB: a handful of copies, not one per piece

    ReplyBuffer declared(cap);
    // A declared length within the cap reserves that length plus kPadding at once.
    declared.expect(3'000'000);
    EXPECT_EQ(declared.peakCapacity(), 3'000'000 + ReplyBuffer::kPadding);
    ReplyBuffer tooLong(cap);
    // A declared length four times the cap reserves only the cap plus kPadding, and Take on a
    // buffer with nothing appended returns no bytes.
    tooLong.expect(cap * 4);
    EXPECT_EQ(tooLong.peakCapacity(), cap + ReplyBuffer::kPadding);
    EXPECT_EQ(tooLong.Take().size(), 0);
}
