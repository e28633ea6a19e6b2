/*
 * Fetches one address over HTTP or HTTPS with libcurl and returns the reply's bytes and, when
 * asked, its text. httpGet sets up a handle with fixed options and a Transfer that the header,
 * body and progress callbacks share, adds an extra certificate bundle when one is named, and runs
 * the transfer on the calling thread. Each way the transfer can end (cancel, stall, size cap,
 * libcurl error, a status outside 2xx) becomes an EHttpError with its own text. The body is
 * decoded by the charset named in Content-Type: as UTF-8 when none or UTF-8 is named, through
 * iconv otherwise, and as UTF-8 again when iconv does not know the charset.
 */
#include "HttpGet.h"

#include "ReplyBuffer.h"

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <chrono>
#include <curl/curl.h>
#include <iconv.h>
#include <memory>
#include <mutex>

namespace {

// curl_global_init must run once before any handle is made; call_once makes concurrent first
// callers wait until it has run.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Overloads pick the matching libcurl cleanup, so one deleter type serves all three unique_ptrs
// below.
struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using SteadyClock = std::chrono::steady_clock;

// Shared by the callbacks through their user pointer; it lives on httpGet's stack for the whole
// perform, and options points at the caller's HttpOptions.
struct Transfer {
    explicit Transfer(const HttpOptions& o) : options(&o), body(o.maxReplyBytes) {}
    const HttpOptions* options;
    CURL* handle = nullptr;
    ReplyBuffer body;
    bool bodyStarted = false;
    QString statusLine;
    QString contentType;
    bool tooLarge = false;
    bool stalled = false;
    // When the last header line or piece of the body came (the start of the request before that).
    SteadyClock::time_point lastByte = SteadyClock::now();
};

// Called for each header line, the status lines of interim responses included; returning anything
// but n would fail the transfer. For "Content-Type: text/html; charset=ISO-8859-1" contentType
// becomes "text/html; charset=ISO-8859-1".
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastByte = SteadyClock::now();
    const QString line = QString::fromLatin1(data, qsizetype(n)).trimmed();
    if (line.startsWith(QLatin1String("HTTP/"))) {
        // A new response begins (after "100 Continue" or a proxy's answer): forget the previous one.
        t->statusLine = line;
        t->contentType.clear();
    } else if (line.startsWith(QLatin1String("content-type:"), Qt::CaseInsensitive)) {
        t->contentType = line.mid(int(qstrlen("content-type:"))).trimmed();
    }
    return n;
}

// Each piece of the body also resets the stall clock that onProgress reads.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastByte = SteadyClock::now();
    if (!t->bodyStarted) {
        // The body's room at once when its length is declared: no copies while it comes in.
        t->bodyStarted = true;
        // libcurl reports -1 for an unknown length; zero or unknown reserves nothing and the
        // buffer grows as data comes.
        curl_off_t length = -1;
        if (curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
            t->body.expect(std::int64_t(length));
    }
    if (!t->body.append(data, qsizetype(n))) {
        t->tooLarge = true;
        return 0; // makes libcurl stop with a write error
    }
    return n;
}

// libcurl calls this about once a second while nothing moves, and more often while data comes.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->options->cancel && t->options->cancel->load())
        return 1;
    const int stallMs = t->options->stallTimeoutMs;
    // A non-zero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK; stalled tells
    // a stall from a cancel. With stallTimeoutMs 20000 and the last byte 20.4 s ago, this returns
    // 1.
    if (stallMs > 0 && SteadyClock::now() - t->lastByte >= std::chrono::milliseconds(stallMs)) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// what names the file in the error, as in: Cannot read the trusted certificates file "x": reason.
QByteArray readFileOrThrow(const QString& path, const QString& what) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EHttpError(QStringLiteral("Cannot read %1 \"%2\": %3").arg(what, path, f.errorString()));
    return f.readAll();
}

// The system's trusted certificates plus the extra ones, as one PEM bundle.
QByteArray combinedCaBundle(CURL* h, const QString& extraFile) {
    QByteArray bundle;
    char* systemBundle = nullptr;
    // CURLINFO_CAINFO gives libcurl's default bundle path, which may be null; if it is missing or
    // unreadable the bundle holds only the extra file's certificates.
    if (curl_easy_getinfo(h, CURLINFO_CAINFO, &systemBundle) == CURLE_OK && systemBundle) {
        QFile f(QString::fromLocal8Bit(systemBundle));
        if (f.open(QIODevice::ReadOnly))
            bundle = f.readAll();
    }
    // The newlines keep the last PEM block of one file from running into the first of the next
    // when a file has no final newline.
    bundle.append('\n');
    bundle.append(readFileOrThrow(extraFile, QStringLiteral("the trusted certificates file")));
    bundle.append('\n');
    return bundle;
}

// Every option is checked, so an option this libcurl does not support throws with libcurl's own
// text instead of being ignored.
void setOrThrow(CURLcode rc) {
    if (rc != CURLE_OK)
        throw EHttpError(QString::fromUtf8(curl_easy_strerror(rc)));
}

} // namespace

// 10485760 bytes gives "10"; a cap that is not a whole number of megabytes shows its fraction.
QString capMegabytes(std::int64_t maxReplyBytes) {
    return QString::number(double(maxReplyBytes) / (1024.0 * 1024.0));
}

QString replyTooLargeMessage(std::int64_t maxReplyBytes, const QString& raiseCapHint) {
    QString message = QStringLiteral("The reply is larger than %1 MB, the most this program accepts.")
                          .arg(capMegabytes(maxReplyBytes));
    if (!raiseCapHint.isEmpty())
        message += QLatin1Char(' ') + raiseCapHint;
    return message;
}

// 15000 ms gives "The service sent nothing for 15 s."
QString stallMessage(int stallTimeoutMs) {
    return QStringLiteral("The service sent nothing for %1 s.").arg(double(stallTimeoutMs) / 1000.0);
}

HttpReply httpGet(const QString& url, const HttpOptions& options) {
    initCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        throw EHttpError(QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT)));
    CURL* h = handle.get();

    // The address goes out as built: no scheme guessing, no escaping, no removal of "/../".
    // A blank or a control character makes it malformed, as does a missing scheme or host. libcurl reads
    // the address up to its first NUL, so one inside it is refused here rather than cutting the request.
    const QByteArray utf8 = url.toUtf8();
    std::unique_ptr<CURLU, CurlDeleter> address(curl_url());
    if (!address || utf8.contains('\0') ||
        curl_url_set(address.get(), CURLUPART_URL, utf8.constData(), CURLU_PATH_AS_IS) != CURLUE_OK)
        throw EHttpError(QString::fromUtf8(curl_easy_strerror(CURLE_URL_MALFORMAT)));

    Transfer transfer(options);
    transfer.handle = h;
    // libcurl writes a detailed message here on failure; it must outlive curl_easy_perform.
    char errorText[CURL_ERROR_SIZE] = {0};

    // The header list must stay alive until the perform ends; the unique_ptr frees it on return or
    // throw.
    std::unique_ptr<curl_slist, CurlDeleter> headers(curl_slist_append(nullptr, "Accept: text/html, */*"));
    setOrThrow(curl_easy_setopt(h, CURLOPT_CURLU, address.get()));
    setOrThrow(curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L));
    setOrThrow(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
    // Redirects are not followed, so a 3xx reply ends up as a status error below.
    setOrThrow(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    setOrThrow(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    setOrThrow(curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)));
    setOrThrow(curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/3.0"));
    setOrThrow(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
    setOrThrow(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    setOrThrow(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    // Without signals, timeouts and name lookups do not rely on SIGALRM, as libcurl needs on
    // threads.
    setOrThrow(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    setOrThrow(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs)));
    setOrThrow(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(options.totalTimeoutMs)));
    // Stops early when a declared length is over the cap; onBody's buffer cap catches bodies whose
    // length is not declared.
    setOrThrow(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxReplyBytes)));
    setOrThrow(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText));
    setOrThrow(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader));
    setOrThrow(curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer));
    setOrThrow(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody));
    setOrThrow(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
    setOrThrow(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress));
    setOrThrow(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer));
    // The xferinfo callback is called only with progress switched on; without it neither cancel
    // nor stall would be noticed.
    setOrThrow(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));

    // The option wins over the environment variable.
    QString extraCa = options.extraCaFile;
    if (extraCa.isEmpty())
        extraCa = qEnvironmentVariable("BRIMFOLD_CA_FILE");
    QByteArray caBundle;
    if (!extraCa.isEmpty()) {
        caBundle = combinedCaBundle(h, extraCa);
        // CURL_BLOB_NOCOPY makes libcurl use caBundle's memory as is, so caBundle must outlive the
        // perform, as it does in this scope.
        curl_blob blob{caBundle.data(), size_t(caBundle.size()), CURL_BLOB_NOCOPY};
        setOrThrow(curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob));
    }

    const CURLcode rc = curl_easy_perform(h);
    // Reported whether or not the transfer succeeded.
    if (options.bodyCapacity)
        *options.bodyCapacity = transfer.body.peakCapacity();
    if (rc != CURLE_OK) {
        // Checked first: a callback abort can also leave tooLarge unset, and an oversize body in
        // onBody ends as a write error, which the next test maps to the size message.
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            throw EHttpError(transfer.stalled ? stallMessage(options.stallTimeoutMs)
                                              : QStringLiteral("Request cancelled."));
        if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            throw EHttpError(replyTooLargeMessage(options.maxReplyBytes, options.raiseCapHint));
        const QString text =
            errorText[0] ? QString::fromUtf8(errorText).trimmed() : QString::fromUtf8(curl_easy_strerror(rc));
        throw EHttpError(text);
    }

    HttpReply reply;
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    reply.statusCode = int(code);
    reply.statusLine = transfer.statusLine;
    reply.body = transfer.body.Take();
    // statusLine is the last one seen, that of the final response, e.g. "HTTP/1.1 404 Not Found";
    // the decoded body goes with the error.
    if (code < 200 || code > 299)
        throw EHttpError(reply.statusLine.isEmpty() ? QStringLiteral("HTTP status %1").arg(code) : reply.statusLine,
                         DecodeBody(reply.body, transfer.contentType), int(code));
    reply.contentType = transfer.contentType;
    if (options.decodeText)
        reply.text = DecodeBody(reply.body, transfer.contentType);
    return reply;
}

namespace {

// For text/html; charset="Windows-1252" the result is "windows-1252"; no charset parameter gives
// an empty string.
QString charsetOf(const QString& contentType) {
    static const QRegularExpression re(QStringLiteral(R"(;\s*charset\s*=\s*"?([^";\s]+))"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(contentType);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

// No charset named counts as UTF-8.
bool isUtf8Charset(const QString& charset) {
    return charset.isEmpty() || charset == QLatin1String("utf-8") || charset == QLatin1String("utf8");
}

struct IconvCloser {
    void operator()(iconv_t* cd) const {
        iconv_close(*cd);
        delete cd;
    }
};

// Converts with iconv to UTF-8; an invalid or truncated sequence becomes U+FFFD.
bool decodeWithIconv(const QByteArray& body, const QString& charset, QString& out) {
    iconv_t cd = iconv_open("UTF-8", charset.toLatin1().constData());
    if (cd == iconv_t(-1))
        return false;
    std::unique_ptr<iconv_t, IconvCloser> guard(new iconv_t(cd));
    QByteArray utf8;
    // A guess at the UTF-8 size; the loop appends each filled piece of the 8 KB buffer.
    utf8.reserve(body.size() * 2 + 16);
    char* in = const_cast<char*>(body.constData());
    size_t inLeft = size_t(body.size());
    char buffer[8192];
    while (inLeft > 0) {
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        // E2BIG: the buffer is full, its contents are kept and the loop goes on. EILSEQ: a bad
        // byte becomes U+FFFD and is skipped. EINVAL: a sequence cut off at the end becomes U+FFFD
        // and ends the loop.
        const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        utf8.append(buffer, qsizetype(o - buffer));
        if (r == size_t(-1)) {
            if (errno == E2BIG)
                continue;
            utf8.append("\xEF\xBF\xBD");
            if (errno == EINVAL)
                break; // truncated at the end
            ++in;      // EILSEQ: skip the bad byte
            --inLeft;
        }
    }
    out = QString::fromUtf8(utf8);
    return true;
}

} // namespace

// True when DecodeBody would read the body as UTF-8: no charset, a UTF-8 one, or one iconv cannot
// open.
bool decodesAsUtf8(const QString& contentType) {
    const QString charset = charsetOf(contentType);
    if (isUtf8Charset(charset))
        return true;
    const iconv_t cd = iconv_open("UTF-8", charset.toLatin1().constData());
    if (cd == iconv_t(-1))
        return true;
    iconv_close(cd);
    return false;
}

// Falls back to UTF-8 when iconv does not know the named charset.
QString DecodeBody(const QByteArray& body, const QString& contentType) {
    const QString charset = charsetOf(contentType);
    if (isUtf8Charset(charset))
        return QString::fromUtf8(body);
    QString text;
    if (decodeWithIconv(body, charset, text))
        return text;
    return QString::fromUtf8(body);
}
