#include "TableReader.h"

#include "JsonDocument.h"
#include "JsonReading.h"
#include "LogTableBuilder.h"
#include "TextScan.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

class TableSaxHandler;

namespace rapidjson {
// Numbers are kept as their text (ReadNumber; defined below the handler).
template <>
template <>
void GenericReader<UTF8<>, UTF8<>, CrtAllocator>::ParseNumber<kReadFlags, WatchedInsituStream, TableSaxHandler>(
    WatchedInsituStream& is, TableSaxHandler& handler);
template <>
template <>
void GenericReader<UTF8<>, UTF8<>, CrtAllocator>::ParseNumber<kReadCheckedFlags, WatchedInsituStream, TableSaxHandler>(
    WatchedInsituStream& is, TableSaxHandler& handler);
} // namespace rapidjson

namespace {

// The replacement character, which stands for an escape of half a character, shows as "_" like the
// reply's characters above 127.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Where a string with escapes stood in the source: its decoded text starts at start, its closing quote
// stood at rawEnd.
struct EscapedSpan {
    std::uint32_t start;
    std::uint32_t decodedLength;
    std::uint32_t rawEnd;
};

// A member name or string value as its line spells it: each double quote preceded by a backslash, the
// replacement character as "_".
void AppendSpelled(std::string& out, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            out.append("\\\"", 2);
            ++i;
        } else if (c == kReplacement[0] && s.substr(i, 3) == kReplacement) {
            out.push_back('_');
            i += 3;
        } else {
            out.push_back(c);
            ++i;
        }
    }
}

// Whether the text needs AppendSpelled.
bool NeedsSpelling(std::string_view s) {
    return std::memchr(s.data(), '"', s.size()) != nullptr || s.find(kReplacement) != std::string_view::npos;
}

// The text as it was before the parse, up to where the parse stopped: the closing quotes the parse wrote
// NUL bytes over come back, and the strings with escapes are written anew (never longer than they
// were), padded with blanks after their closing quote. Before the stop the text holds no NUL byte of
// its own: the reader stops at one.
void RestoreText(QByteArray& text, std::size_t size, std::size_t stop, const std::vector<EscapedSpan>& escaped) {
    text.truncate(qsizetype(size));
    char* const p = text.data();
    const auto restoreQuotes = [p](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            if (p[k] == '\0')
                p[k] = '"';
    };
    std::size_t from = 0;
    for (const EscapedSpan& span : escaped) {
        restoreQuotes(from, span.start);
        QByteArray encoded;
        AppendJsonString(encoded, {p + span.start, span.decodedLength});
        // Without its opening quote, which still stands before start.
        const std::size_t length = std::size_t(encoded.size()) - 1;
        Q_ASSERT(span.start + length <= span.rawEnd + 1);
        std::memcpy(p + span.start, encoded.constData() + 1, length);
        std::memset(p + span.start + length, ' ', span.rawEnd + 1 - span.start - length);
        from = span.rawEnd + 1;
    }
    restoreQuotes(from, std::min(stop, size));
}

} // namespace

// The reader's events as the lines of the flattened list: a path kept like a stack (the path of a
// container's members is the container's own), each value's line made in one reused string and handed
// to the table's builder at once. A container's count line goes first, and its number once it ends.
class TableSaxHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TableSaxHandler> {
public:
    TableSaxHandler(LogTableBuilder& builder, const char* base, const WatchedInsituStream& stream,
                    std::vector<EscapedSpan>& escaped, bool highBytes)
        : builder_(builder), base_(base), stream_(stream), escaped_(escaped), highBytes_(highBytes) {}

    bool Null() { return literal(JsonKind::Null, "null"); }
    bool Bool(bool v) { return v ? literal(JsonKind::True, "true") : literal(JsonKind::False, "false"); }
    bool RawNumber(const char*, rapidjson::SizeType length, bool) {
        // The number's text ends where the stream stands.
        const char* const text = stream_.src_ - length;
        startLine();
        line_.push_back('=');
        addStored({text, length}, offset(text));
        return true;
    }
    bool String(const char* s, rapidjson::SizeType length, bool) {
        const std::string_view value(s, length);
        const bool maySpell = hadEscapes(s, length) || highBytes_;
        startLine();
        line_.append("=\"", 2);
        if (maySpell && NeedsSpelling(value)) {
            AppendSpelled(line_, value);
            line_.push_back('"');
            addLine({});
        } else {
            const std::size_t at = line_.size();
            line_.append(value);
            line_.push_back('"');
            addLine(stored(at, length, offset(s)));
        }
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType length, bool) {
        key_ = {s, length};
        keyMaySpell_ = hadEscapes(s, length) || highBytes_;
        return true;
    }
    bool StartObject() { return open(true); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    const QString& error() const { return error_; }
    bool hasLogs() const { return hasLogs_; }

private:
    struct Frame {
        std::uint32_t pathLength; // of the container's own path
        std::uint32_t count;      // members so far
        bool isObject;
        LogTableBuilder::CountTarget target;
    };

    std::uint32_t offset(const char* s) const { return std::uint32_t(s - base_); }

    // A string decoded in place is shorter than its source exactly when it held escapes; the stream
    // stands just after its closing quote.
    bool hadEscapes(const char* s, std::size_t length) {
        const char* const closingQuote = stream_.src_ - 1;
        if (std::size_t(closingQuote - s) == length)
            return false;
        escaped_.push_back({offset(s), std::uint32_t(length), offset(closingQuote)});
        return true;
    }

    // The path of the value that starts now, counted in its container, as the start of its line.
    void startLine() {
        if (!stack_.empty()) {
            Frame& f = stack_.back();
            path_.resize(f.pathLength);
            if (f.isObject) {
                if (!path_.empty())
                    path_.push_back('.');
                const std::string_view name = TrimControl(key_);
                if (keyMaySpell_ && NeedsSpelling(name))
                    AppendSpelled(path_, name);
                else
                    path_.append(name);
            } else {
                char digits[20];
                path_.push_back('[');
                path_.append(DecimalText(f.count, digits));
                path_.push_back(']');
            }
            ++f.count;
        }
        line_.assign(path_);
    }

    LogTableBuilder::Line stored(std::size_t at, std::size_t length, std::uint32_t bufferOffset) const {
        LogTableBuilder::Line line;
        line.storedBegin = line_.data() + at;
        line.storedEnd = line.storedBegin + length;
        line.storedOffset = bufferOffset;
        return line;
    }

    void addStored(std::string_view text, std::uint32_t bufferOffset) {
        const std::size_t at = line_.size();
        line_.append(text);
        addLine(stored(at, text.size(), bufferOffset));
    }

    LogTableBuilder::CountTarget addLine(LogTableBuilder::Line line) {
        line.text = line_;
        if (!hasLogs_ && line_.compare(0, 6, "Logs[]") == 0)
            hasLogs_ = true;
        return builder_.AddLine(line);
    }

    bool literal(JsonKind kind, std::string_view text) {
        std::uint32_t& stored = literals_[int(kind) - int(JsonKind::True)];
        if (stored == kNotStored)
            stored = builder_.StoreText(text);
        startLine();
        line_.push_back('=');
        addStored(text, stored);
        return true;
    }

    bool open(bool isObject) {
        if (stack_.size() >= std::size_t(MaxJsonDepth)) {
            error_ = QStringLiteral("nested deeper than %1 levels").arg(MaxJsonDepth);
            return false;
        }
        startLine();
        const auto pathLength = std::uint32_t(path_.size());
        line_.append(isObject ? "{}.Cnt=" : "[].Cnt=", 7);
        LogTableBuilder::Line line;
        line.countFollows = true;
        const LogTableBuilder::CountTarget target = addLine(line);
        stack_.push_back({pathLength, 0, isObject, target});
        return true;
    }

    bool close() {
        const Frame f = stack_.back();
        stack_.pop_back();
        builder_.SetCount(f.target, f.count);
        return true;
    }

    static constexpr std::uint32_t kNotStored = 0xFFFFFFFF;

    LogTableBuilder& builder_;
    const char* const base_;
    const WatchedInsituStream& stream_;
    std::vector<EscapedSpan>& escaped_;
    const bool highBytes_; // the text may hold the replacement character unescaped

    std::vector<Frame> stack_;
    std::string path_;
    std::string line_;
    std::string_view key_;
    bool keyMaySpell_ = false;
    std::uint32_t literals_[3] = {kNotStored, kNotStored, kNotStored}; // true, false, null
    bool hasLogs_ = false;
    QString error_;
};

namespace rapidjson {
template <>
template <>
void GenericReader<UTF8<>, UTF8<>, CrtAllocator>::ParseNumber<kReadFlags, WatchedInsituStream, TableSaxHandler>(
    WatchedInsituStream& is, TableSaxHandler& handler) {
    const NumberRead read = ReadNumber(is, handler);
    if (read.code != kParseErrorNone)
        SetParseError(read.code, read.offset);
}

template <>
template <>
void GenericReader<UTF8<>, UTF8<>, CrtAllocator>::ParseNumber<kReadCheckedFlags, WatchedInsituStream, TableSaxHandler>(
    WatchedInsituStream& is, TableSaxHandler& handler) {
    const NumberRead read = ReadNumber(is, handler);
    if (read.code != kParseErrorNone)
        SetParseError(read.code, read.offset);
}
} // namespace rapidjson

namespace {

// One parse of the text into a table's builder.
struct Attempt {
    QByteArray text;
    std::size_t size = 0; // of the text, without the padding
    std::vector<EscapedSpan> escaped;
    rapidjson::ParseResult result;
    std::size_t stop = 0; // where the reader stopped
    QString error;
    bool handlerError = false;
    bool ok = false;
    bool hasLogs = false;

    Attempt(QByteArray input, LogTableBuilder& builder) : text(std::move(input)) {
        size = std::size_t(text.size());
        const bool highBytes = HasHighBytes(text);
        text.append(QByteArray(kPadding, '\0'));
        WatchedInsituStream stream(text.data());
        TableSaxHandler handler(builder, text.constData(), stream, escaped, highBytes);
        rapidjson::Reader reader;
        result =
            highBytes ? reader.Parse<kReadCheckedFlags>(stream, handler) : reader.Parse<kReadFlags>(stream, handler);
        stop = stream.Tell();
        hasLogs = handler.hasLogs();
        if (!result) {
            handlerError = !handler.error().isEmpty();
            error = handlerError ? handler.error() : ParseErrorText(result);
        } else if (stop != size) {
            // The reader takes a NUL byte for the end of the text.
            error = QStringLiteral("NUL character at byte %1").arg(stop);
        } else {
            ok = true;
        }
    }

    bool mayStripHelp() const { return !handlerError && !ok && StripMayHelp(result.Code()); }
};

} // namespace

bool ReadLogTable(QByteArray text, ColumnList& slHdr, LogTable& table, QString* error, bool* hasLogs) {
    if (hasLogs)
        *hasLogs = false;
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        LogTableBuilder(slHdr, 0).Finish(QByteArray(), table);
        return false;
    };
    if (text.isEmpty())
        return fail(QStringLiteral("the text is empty"));
    if (std::uint64_t(text.size()) >= kMaxBuffer)
        throw EJSONDocument(QStringLiteral("JSON text too large (%1 bytes)").arg(text.size()));
    text.detach(); // the reader writes into it
    MendLoneSurrogates(text);

    // The reader skips the usual white space between tokens itself, and when it accepts a text, the text
    // without its white space gives the same lines. Only a text it refuses may parse once stripped (white
    // space inside a number or literal, vertical tab, form feed, Unicode white space).
    const std::size_t size = std::size_t(text.size());
    auto builder = std::make_unique<LogTableBuilder>(slHdr, size + kPadding);
    Attempt first(std::move(text), *builder);
    if (!first.ok) {
        const QString firstError = first.error;
        if (!first.mayStripHelp())
            return fail(firstError);
        RestoreText(first.text, first.size, first.stop, first.escaped);
        QByteArray restored = std::move(first.text);
        if (!StripInPlace(restored))
            return fail(firstError);
        builder = std::make_unique<LogTableBuilder>(slHdr, std::uint64_t(restored.size()) + kPadding);
        Attempt second(std::move(restored), *builder);
        if (!second.ok)
            return fail(firstError);
        if (hasLogs)
            *hasLogs = second.hasLogs;
        builder->Finish(std::move(second.text), table);
        return true;
    }
    if (hasLogs)
        *hasLogs = first.hasLogs;
    builder->Finish(std::move(first.text), table);
    return true;
}
