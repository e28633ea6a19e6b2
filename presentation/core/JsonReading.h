#pragma once

// How a reply's JSON text is read, shared by the tree of a document and the table of a reply: RapidJSON's
// SAX reader in place (decoded strings stay in the text's own buffer), numbers kept as their text.
// Internal to presentation/core.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <rapidjson/reader.h>
#include <string_view>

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
std::string_view DecimalText(std::uint64_t n, char (&buffer)[20]);
std::size_t CountQuotes(std::string_view s);
// s as a JSON string in double quotes, escaped minimally.
void AppendJsonString(QByteArray& out, std::string_view s);
// Removes the white space outside strings (Unicode white space too); true when anything was removed.
bool StripInPlace(QByteArray& s);
bool HasHighBytes(const QByteArray& text);
// A \u escape of a UTF-16 surrogate that is not half of a pair becomes \ufffd, the replacement character.
void MendLoneSurrogates(QByteArray& text);
// Whether a text the reader refused with this code may parse once its white space is stripped: a
// refusal inside a string, or by the handler, comes back the same.
bool StripMayHelp(rapidjson::ParseErrorCode code);
// The reader's message and the byte it stopped at.
QString ParseErrorText(const rapidjson::ParseResult& result);

struct NumberRead {
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    std::size_t offset = 0;
};

// Reads the JSON number at the stream (-? int frac? exp?) and hands its text to the handler; the error
// and its place are those the reader gives. The reader's own number scan works the value out as a double
// on the way and refuses a number beyond the double's range (1e309, an integer of 400 digits), which is
// valid JSON; a handler that keeps numbers as their text specialises the reader's ParseNumber with this.
template <class Handler> NumberRead ReadNumber(WatchedInsituStream& is, Handler& handler) {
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
