#include "TableReader.h"

#include "JsonDocument.h"
#include "JsonReading.h"
#include "LogTableBuilder.h"
#include "TextScan.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The replacement character, which stands for an escape of half a character, shows as "_" like the
// reply's characters above 127.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// A member name or string value as its line spells it: each double quote preceded by a backslash, the
// replacement character as "_".
void appendSpelled(std::string& out, std::string_view s) {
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

// Whether the text needs appendSpelled.
bool needsSpelling(std::string_view s) {
    return std::memchr(s.data(), '"', s.size()) != nullptr || s.find(kReplacement) != std::string_view::npos;
}

} // namespace

// The reader's events as the lines of the flattened list: a path kept like a stack (the path of a
// container's members is the container's own), each value's line made in one reused string and handed
// to the table's builder at once. A container's count line goes first, and its number once it ends.
class TableSaxHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TableSaxHandler> {
public:
    TableSaxHandler(LogTableBuilder& builder, InsituText& text, const WatchedInsituStream& stream)
        : builder_(builder), base_(text.buffer.constData()), stream_(stream), text_(text), highBytes_(text.highBytes) {}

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
        if (maySpell && needsSpelling(value)) {
            appendSpelled(line_, value);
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

    bool hadEscapes(const char* s, std::size_t length) { return text_.noteEscapes(s, length, stream_); }

    // The path of the value that starts now, counted in its container, as the start of its line.
    void startLine() {
        if (!stack_.empty()) {
            Frame& f = stack_.back();
            path_.resize(f.pathLength);
            if (f.isObject) {
                if (!path_.empty())
                    path_.push_back('.');
                const std::string_view name = trimControl(key_);
                if (keyMaySpell_ && needsSpelling(name))
                    appendSpelled(path_, name);
                else
                    path_.append(name);
            } else {
                char digits[20];
                path_.push_back('[');
                path_.append(decimalText(f.count, digits));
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
        return builder_.addLine(line);
    }

    bool literal(JsonKind kind, std::string_view text) {
        std::uint32_t& stored = literals_[int(kind) - int(JsonKind::True)];
        if (stored == kNotStored)
            stored = builder_.storeText(text);
        startLine();
        line_.push_back('=');
        addStored(text, stored);
        return true;
    }

    bool open(bool isObject) {
        if (stack_.size() >= std::size_t(kMaxJsonDepth)) {
            error_ = QStringLiteral("nested deeper than %1 levels").arg(kMaxJsonDepth);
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
        builder_.setCount(f.target, f.count);
        return true;
    }

    static constexpr std::uint32_t kNotStored = 0xFFFFFFFF;

    LogTableBuilder& builder_;
    const char* const base_;
    const WatchedInsituStream& stream_;
    InsituText& text_;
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

BRIMFOLD_READ_NUMBERS_AS_TEXT(TableSaxHandler)

bool readLogTable(QByteArray text, ColumnList& slHdr, LogTable& table, QString* error, bool* hasLogs) {
    if (hasLogs)
        *hasLogs = false;
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        LogTableBuilder(slHdr, 0).finish(QByteArray(), table);
        return false;
    };
    if (text.isEmpty())
        return fail(QStringLiteral("the text is empty"));
    if (std::uint64_t(text.size()) >= kMaxBuffer)
        throw EJSONDocument(QStringLiteral("JSON text too large (%1 bytes)").arg(text.size()));

    // Each read fills a builder of its own.
    std::unique_ptr<LogTableBuilder> builder;
    bool readHasLogs = false;
    const auto read = [&](InsituText& t) {
        builder = std::make_unique<LogTableBuilder>(slHdr, std::uint64_t(t.buffer.size()));
        WatchedInsituStream stream(t.buffer.data());
        TableSaxHandler handler(*builder, t, stream);
        InsituOutcome outcome = readInsitu(t.highBytes, stream, handler);
        outcome.handlerError = handler.error();
        readHasLogs = handler.hasLogs();
        return outcome;
    };
    QString why;
    QByteArray readText;
    if (!readInsituWithRetry(std::move(text), read, why, readText))
        return fail(why);
    if (hasLogs)
        *hasLogs = readHasLogs;
    builder->finish(std::move(readText), table);
    return true;
}
