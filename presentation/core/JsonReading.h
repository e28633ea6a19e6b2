#pragma once

// How a reply's JSON text is read, shared by the tree of a document and the table of a reply: RapidJSON's
// SAX reader in place (decoded strings stay in the text's own buffer), numbers kept as their text.
// Internal to presentation/core.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <rapidjson/reader.h>
#include <string_view>
#include <vector>

// ParseNumber (below) replaces a member of RapidJSON's reader that is not part of its interface, as
// that member is in this version (CMake checks it when it configures the build).
static_assert(RAPIDJSON_MAJOR_VERSION == 1 && RAPIDJSON_MINOR_VERSION == 1 && RAPIDJSON_PATCH_VERSION == 0,
              "the number reader in JsonReading.h was written against RapidJSON 1.1.0");

// The in-place stream a handler watches: the reader must not work on a copy of it, so that the handler
// sees where a string ended in the source.
struct WatchedInsituStream : rapidjson::InsituStringStream {
    using rapidjson::InsituStringStream::InsituStringStream;
};

namespace rapidjson {
template <> struct StreamTraits<WatchedInsituStream> {
    enum { copyOptimization = 0 };
};
} // namespace rapidjson

// How the reply is read: in place, numbers kept as their text; with the UTF-8 check where the text has
// bytes above 127.
inline constexpr unsigned kReadFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
inline constexpr unsigned kReadCheckedFlags = kReadFlags | rapidjson::kParseValidateEncodingFlag;

// Texts and buffers are addressed with 32-bit offsets.
inline constexpr std::uint64_t kMaxBuffer = std::numeric_limits<std::uint32_t>::max() - 64;
// NUL bytes after the text: the reader's UTF-8 check takes the bytes of a sequence cut short by the end
// of the text without looking for the end.
inline constexpr int kPadding = 8;

// The decimal text of n, written at the end of buffer.
std::string_view decimalText(std::uint64_t n, char (&buffer)[20]);
std::size_t countQuotes(std::string_view s);
// s as a JSON string in double quotes, escaped minimally.
void appendJsonString(QByteArray& out, std::string_view s);
// Removes the white space outside strings (Unicode white space too); true when anything was removed.
bool stripInPlace(QByteArray& s);
bool hasHighBytes(const QByteArray& text);
// A \u escape of a UTF-16 surrogate that is not half of a pair becomes \ufffd, the replacement character.
void mendLoneSurrogates(QByteArray& text);
// Whether a text the reader refused with this code may parse once its white space is stripped: a
// refusal inside a string, or by the handler, comes back the same.
bool stripMayHelp(rapidjson::ParseErrorCode code);
// The reader's message and the byte it stopped at.
QString parseErrorText(const rapidjson::ParseResult& result);

struct NumberRead {
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    std::size_t offset = 0;
};

// Reads the JSON number at the stream (-? int frac? exp?) and hands its text to the handler; the error
// and its place are those the reader gives. The reader's own number scan works the value out as a double
// on the way and refuses a number beyond the double's range (1e309, an integer of 400 digits), which is
// valid JSON; a handler that keeps numbers as their text specialises the reader's ParseNumber with this.
template <class Handler> NumberRead readNumber(WatchedInsituStream& is, Handler& handler) {
    const auto digit = [&is] { return is.Peek() >= '0' && is.Peek() <= '9'; };
    const auto digits = [&is, &digit] {
        while (digit())
            is.Take();
    };
    const std::size_t start = is.Tell();
    if (is.Peek() == '-')
        is.Take();
    if (!digit())
        return {rapidjson::kParseErrorValueInvalid, is.Tell()};
    if (is.Take() != '0')
        digits();
    if (is.Peek() == '.') {
        is.Take();
        if (!digit())
            return {rapidjson::kParseErrorNumberMissFraction, is.Tell()};
        digits();
    }
    if (is.Peek() == 'e' || is.Peek() == 'E') {
        is.Take();
        if (is.Peek() == '+' || is.Peek() == '-')
            is.Take();
        if (!digit())
            return {rapidjson::kParseErrorNumberMissExponent, is.Tell()};
        digits();
    }
    const char* const text = is.src_ - (is.Tell() - start);
    if (!handler.RawNumber(text, rapidjson::SizeType(is.Tell() - start), false))
        return {rapidjson::kParseErrorTermination, start};
    return {};
}

// RapidJSON's reader keeps the numbers it reads for Handler as their text (readNumber), with and without
// the UTF-8 check. Stands after Handler's class and before the first read with it.
#define BRIMFOLD_READ_NUMBERS_AS_TEXT(Handler)                                                                         \
    namespace rapidjson {                                                                                              \
    template <>                                                                                                        \
    template <>                                                                                                        \
    inline void GenericReader<UTF8<>, UTF8<>, CrtAllocator>::ParseNumber<kReadFlags, WatchedInsituStream, Handler>(    \
        WatchedInsituStream & is, Handler& handler) {                                                                  \
        const NumberRead read = readNumber(is, handler);                                                               \
        if (read.code != kParseErrorNone)                                                                              \
            SetParseError(read.code, read.offset);                                                                     \
    }                                                                                                                  \
    template <>                                                                                                        \
    template <>                                                                                                        \
    inline void                                                                                                        \
    GenericReader<UTF8<>, UTF8<>, CrtAllocator>::ParseNumber<kReadCheckedFlags, WatchedInsituStream, Handler>(         \
        WatchedInsituStream & is, Handler& handler) {                                                                  \
        const NumberRead read = readNumber(is, handler);                                                               \
        if (read.code != kParseErrorNone)                                                                              \
            SetParseError(read.code, read.offset);                                                                     \
    }                                                                                                                  \
    }

// ---------------------------------------------------------------------------------------------
// One read in place with a second chance. The reader skips the usual white space between tokens itself,
// and when it accepts a text, the text without its white space reads the same. Only a text it refuses
// may read once stripped (white space inside a number or literal, vertical tab, form feed, Unicode white
// space). For that second chance the text is first given back as it was: the reader wrote NUL bytes over
// closing quotes and decoded the strings with escapes in place.

// Where a string with escapes stood in the source: its decoded text starts at start, its closing quote
// stood at rawEnd.
struct EscapedSpan {
    std::uint32_t start;
    std::uint32_t decodedLength;
    std::uint32_t rawEnd;
};

// A text read in place: the text and the reader's padding, and the strings with escapes the handler
// noted.
struct InsituText {
    QByteArray buffer;
    std::size_t size = 0; // of the text, without the padding
    bool highBytes = false;
    std::vector<EscapedSpan> escaped;

    explicit InsituText(QByteArray text);

    // A string decoded in place is shorter than its source exactly when it held escapes; the stream
    // stands just after its closing quote. Notes the string when it had escapes.
    bool noteEscapes(const char* s, std::size_t length, const WatchedInsituStream& stream);
};

// How a read ended: the reader's result, where it stopped, the handler's own reason to stop.
struct InsituOutcome {
    rapidjson::ParseResult result;
    std::size_t stop = 0;
    QString handlerError;
};

// Reads the text at the stream with the handler; with the UTF-8 check when checked (the text has bytes
// above 127).
template <class Handler> InsituOutcome readInsitu(bool checked, WatchedInsituStream& stream, Handler& handler) {
    rapidjson::Reader reader;
    InsituOutcome outcome;
    outcome.result =
        checked ? reader.Parse<kReadCheckedFlags>(stream, handler) : reader.Parse<kReadFlags>(stream, handler);
    outcome.stop = stream.Tell();
    return outcome;
}

// Why the read did not take the whole text; empty when it did.
QString insituError(const InsituOutcome& outcome, std::size_t size);

// One read of the text: sets up a handler over text.buffer and reads it with readInsitu; text.buffer
// holds the text as the read left it when it returns.
using InsituRead = std::function<InsituOutcome(InsituText& text)>;

// Reads the text (with mendLoneSurrogates) in place with read, and once more stripped of its white space
// when the reader refused it and stripping may help. True when a read took the whole text, and readText
// is the buffer it read (the text and the padding); else error says why the first read did not.
bool readInsituWithRetry(QByteArray text, const InsituRead& read, QString& error, QByteArray& readText);
