#include "JsonReading.h"

#include "Exceptions.h"
#include "JsonDocument.h"

#include <algorithm>
#include <cstring>

InsituText::InsituText(QByteArray text) : buffer(std::move(text)) {
    size = std::size_t(buffer.size());
    highBytes = hasHighBytes(buffer);
    // The reader's UTF-8 check takes the bytes of a sequence cut short by the end of the text without
    // looking for the end: NUL bytes after the text keep it inside the buffer.
    buffer.append(QByteArray(kPadding, '\0'));
}

bool InsituText::noteEscapes(const char* s, std::size_t length, const WatchedInsituStream& stream) {
    const char* const closingQuote = stream.src_ - 1;
    if (std::size_t(closingQuote - s) == length)
        return false;
    const char* const base = buffer.constData();
    escaped.push_back({std::uint32_t(s - base), std::uint32_t(length), std::uint32_t(closingQuote - base)});
    return true;
}

QString insituError(const InsituOutcome& outcome, std::size_t size) {
    if (!outcome.result)
        return outcome.handlerError.isEmpty() ? parseErrorText(outcome.result) : outcome.handlerError;
    if (outcome.stop != size) // the reader takes a NUL byte for the end of the text
        return QStringLiteral("NUL character at byte %1").arg(outcome.stop);
    return QString();
}

namespace {

// The text as it was before the read, up to where the read stopped: the closing quotes the read wrote
// NUL bytes over come back, and the strings with escapes are written anew (never longer than they
// were), padded with blanks after their closing quote. Before the stop the text holds no NUL byte of
// its own: the reader stops at one.
QByteArray restoreText(InsituText& text, std::size_t stop) {
    QByteArray& buffer = text.buffer;
    buffer.truncate(qsizetype(text.size));
    char* const p = buffer.data();
    const auto restoreQuotes = [p](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            if (p[k] == '\0')
                p[k] = '"';
    };
    std::size_t from = 0;
    for (const EscapedSpan& span : text.escaped) {
        restoreQuotes(from, span.start);
        QByteArray encoded;
        appendJsonString(encoded, {p + span.start, span.decodedLength});
        // Without its opening quote, which still stands before start.
        const std::size_t length = std::size_t(encoded.size()) - 1;
        if (span.start + length > std::size_t(span.rawEnd) + 1)
            throw EJSONDocument(QStringLiteral("a string with escapes is longer written anew"));
        std::memcpy(p + span.start, encoded.constData() + 1, length);
        std::memset(p + span.start + length, ' ', span.rawEnd + 1 - span.start - length);
        from = span.rawEnd + 1;
    }
    restoreQuotes(from, std::min(stop, text.size));
    return std::move(buffer);
}

} // namespace

bool readInsituWithRetry(QByteArray text, const InsituRead& read, QString& error, QByteArray& readText) {
    text.detach(); // the reader writes into it
    mendLoneSurrogates(text);
    InsituText first(std::move(text));
    const InsituOutcome outcome = read(first);
    error = insituError(outcome, first.size);
    if (error.isEmpty()) {
        readText = std::move(first.buffer);
        return true;
    }
    // A refusal inside a string, or by the handler, comes back the same after stripping.
    if (!outcome.handlerError.isEmpty() || !stripMayHelp(outcome.result.Code()))
        return false;
    QByteArray restored = restoreText(first, outcome.stop);
    if (!stripInPlace(restored))
        return false;
    InsituText second(std::move(restored));
    if (!insituError(read(second), second.size).isEmpty())
        return false;
    readText = std::move(second.buffer);
    return true;
}
