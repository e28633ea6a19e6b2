#include "JsonDocument.h"

#include "JsonReading.h"
#include "SmallCopy.h"
#include "TextScan.h"

#include <QChar>
#include <cstring>
#include <rapidjson/error/en.h>

namespace {

int decimalDigits(std::uint64_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

std::string_view decimalText(std::uint64_t n, char (&buffer)[20]) {
    std::size_t i = sizeof buffer;
    do {
        buffer[--i] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return {buffer + i, sizeof buffer - i};
}

std::size_t countQuotes(std::string_view s) {
    std::size_t n = 0;
    const char* p = s.data();
    const char* end = p + s.size();
    while ((p = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)))) != nullptr) {
        ++n;
        ++p;
    }
    return n;
}

namespace {

// Each double quote preceded by a backslash, nothing else escaped.
void appendQuoteEscaped(std::string& out, std::string_view s) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t q = s.find('"', start);
        if (q == std::string_view::npos) {
            out.append(s.data() + start, s.size() - start);
            return;
        }
        out.append(s.data() + start, q - start);
        out.append("\\\"", 2);
        start = q + 1;
    }
}

// The path segment a member name gives: quotes escaped, then trimmed.
std::size_t keySegmentLength(std::string_view key, bool hasQuote) {
    const std::string_view trimmed = trimControl(key);
    return trimmed.size() + (hasQuote ? countQuotes(trimmed) : 0);
}

} // namespace

void appendJsonString(QByteArray& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default:
            if (c < 0x20) {
                const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(esc, sizeof esc);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

bool stripInPlace(QByteArray& s) {
    if (s.isEmpty())
        return false;
    char* const begin = s.data();
    const auto* in = reinterpret_cast<const unsigned char*>(begin);
    const auto* const end = in + s.size();
    char* out = begin;
    bool inString = false;
    while (in < end) {
        const unsigned char c = *in;
        if (inString) {
            // Copy up to the next quote or backslash.
            const unsigned char* stop = in;
            while (stop < end && *stop != '"' && *stop != '\\')
                ++stop;
            const std::size_t n = std::size_t(stop - in);
            if (out != reinterpret_cast<const char*>(in))
                std::memmove(out, in, n);
            out += n;
            in = stop;
            if (in == end)
                break;
            if (*in == '"') {
                inString = false;
                *out++ = '"';
                ++in;
            } else { // a backslash and the character it escapes
                *out++ = '\\';
                ++in;
                if (in < end)
                    *out++ = char(*in++);
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            *out++ = '"';
            ++in;
        } else if (c < 0x80) {
            if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                ++in;
                continue;
            }
            *out++ = char(c);
            ++in;
        } else {
            char32_t cp = 0;
            const int len = utf8SequenceLength(in, end, cp);
            if (len > 0 && QChar::isSpace(cp)) {
                in += len;
                continue;
            }
            const int n = len > 0 ? len : 1;
            for (int k = 0; k < n; ++k)
                *out++ = char(*in++);
        }
    }
    const bool changed = out - begin != s.size();
    s.truncate(out - begin);
    return changed;
}

bool hasHighBytes(const QByteArray& text) {
    return firstHighByte(text.constData(), std::size_t(text.size())) != std::size_t(text.size());
}

namespace {

// The UTF-16 unit of the four hex digits at p, -1 when they are not four hex digits.
int hex4(const char* p, const char* end) {
    if (end - p < 4)
        return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

} // namespace

// A \u escape of a UTF-16 surrogate that is not half of a pair (a high one without a low one after it,
// a low one alone) stands for no character: it becomes \ufffd, the replacement character, written over
// its four digits, so that the rest of the text is read as it is.
void mendLoneSurrogates(QByteArray& text) {
    char* p = text.data();
    const char* const end = p + text.size();
    const auto isHigh = [](int unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto isLow = [](int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    while ((p = static_cast<char*>(std::memchr(p, '\\', size_t(end - p)))) != nullptr) {
        if (end - p < 2)
            break;
        if (p[1] != 'u') {
            p += 2; // any other escape: the next backslash starts a new one
            continue;
        }
        const int unit = hex4(p + 2, end);
        if (isHigh(unit) && end - p >= 12 && p[6] == '\\' && p[7] == 'u' && isLow(hex4(p + 8, end))) {
            p += 12;
            continue;
        }
        if (isHigh(unit) || isLow(unit))
            std::memcpy(p + 2, "fffd", 4);
        p += 2;
    }
}

bool stripMayHelp(rapidjson::ParseErrorCode code) {
    switch (code) {
    case rapidjson::kParseErrorNone:
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
    case rapidjson::kParseErrorStringEscapeInvalid:
    case rapidjson::kParseErrorStringMissQuotationMark:
    case rapidjson::kParseErrorStringInvalidEncoding:
    case rapidjson::kParseErrorTermination:
        return false;
    default:
        return true;
    }
}

QString parseErrorText(const rapidjson::ParseResult& result) {
    return QStringLiteral("%1 (at byte %2)")
        .arg(QString::fromUtf8(rapidjson::GetParseError_En(result.Code())))
        .arg(result.Offset());
}

// ---------------------------------------------------------------------------------------------
// JsonTree

void JsonTree::push(const Node& n) {
    if (count_ > 0 && (count_ & kBlockMask) == 0)
        blocks_.emplace_back().reserve(kBlockMask + 1);
    else if (blocks_.empty())
        blocks_.emplace_back(); // the first block grows as needed, so that a small tree costs little
    blocks_.back().push_back(n);
    ++count_;
}

std::size_t JsonTree::subtreeEnd(std::size_t i) const {
    const Node& n = node(i);
    return (n.kind == JsonKind::Object || n.kind == JsonKind::Array) ? n.valueOffset : i + 1;
}

// ---------------------------------------------------------------------------------------------
// JsonTreeAssembly: the tree put together node by node as the reader reports them.

struct JsonTreeAssembly {
    struct Frame {
        std::uint32_t node;
        std::uint32_t count;
        std::uint64_t pathLength;
        bool isObject;
    };

    std::unique_ptr<JsonTree> tree = std::make_unique<JsonTree>();
    std::size_t used = 0; // bytes of tree->text_ that are the text; the rest is the reader's padding
    std::vector<Frame> stack;
    std::uint32_t keyOffset = 0;
    std::uint32_t keyLength = 0;
    bool keyHasQuote = false;
    bool haveKey = false;
    bool rootDone = false;

    const char* base = nullptr; // the text being read; the tree takes it over at the end

    const char* text() const { return base; }

    // Path length of the value that starts now; counts it in its container.
    std::uint64_t enterValue() {
        if (stack.empty())
            return 0;
        Frame& f = stack.back();
        std::uint64_t length;
        if (f.isObject) {
            const std::uint64_t segment = keySegmentLength({text() + keyOffset, keyLength}, keyHasQuote);
            length = f.pathLength == 0 ? segment : f.pathLength + 1 + segment;
        } else {
            length = f.pathLength + 2 + std::uint64_t(decimalDigits(f.count));
        }
        ++f.count;
        return length;
    }

    void pushNode(JsonKind kind, std::uint32_t valueOffset, std::uint32_t valueLength, bool valueHasQuote) {
        JsonTree::Node n;
        if (haveKey) {
            n.keyOffset = keyOffset;
            n.keyLength = keyLength;
            n.flags = JsonTree::kHasKey | (keyHasQuote ? JsonTree::kKeyHasQuote : 0);
            haveKey = false;
        }
        if (valueHasQuote)
            n.flags |= JsonTree::kValueHasQuote;
        n.valueOffset = valueOffset;
        n.valueLength = valueLength;
        n.kind = kind;
        tree->push(n);
    }

    // lineValueLength: length of the text after "=" on the scalar's line.
    void scalar(JsonKind kind, std::uint32_t offset, std::uint32_t length, std::uint64_t lineValueLength,
                bool hasQuote = false) {
        const std::uint64_t pathLength = enterValue();
        pushNode(kind, offset, length, hasQuote);
        tree->flattenedSize_ += pathLength + 1 + lineValueLength;
        if (stack.empty())
            rootDone = true;
    }

    void start(bool isObject) {
        const std::uint64_t pathLength = enterValue();
        const auto index = std::uint32_t(tree->count_);
        pushNode(isObject ? JsonKind::Object : JsonKind::Array, 0, 0, false);
        stack.push_back({index, 0, pathLength, isObject});
    }

    void end() {
        const Frame f = stack.back();
        stack.pop_back();
        JsonTree::Node& n = tree->mutableNode(f.node);
        n.valueLength = f.count;
        n.valueOffset = std::uint32_t(tree->count_);
        tree->flattenedSize_ += f.pathLength + 7 + std::uint64_t(decimalDigits(f.count)); // "{}.Cnt=" + n
        if (stack.empty())
            rootDone = true;
    }

    void key(std::uint32_t offset, std::uint32_t length, bool hasQuote) {
        keyOffset = offset;
        keyLength = length;
        keyHasQuote = hasQuote;
        haveKey = true;
    }

    std::unique_ptr<JsonTree> take() {
        tree->text_.truncate(qsizetype(used));
        return std::move(tree);
    }
};

// ---------------------------------------------------------------------------------------------
// Parsing: RapidJSON's SAX reader, in place: decoded strings stay in the text's own buffer. The reader
// recurses once per open container, and the handler stops it at kMaxJsonDepth.
//
// The reader skips the usual white space between tokens itself, and when it accepts a text, the text
// without its white space gives the same tree. Only a text it refuses may parse once stripped (white
// space inside a number or literal, vertical tab, form feed, Unicode white space). For that second
// chance the strings the reader has decoded in place are written back as JSON first.

class JsonSaxHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonSaxHandler> {
public:
    // Takes the text over; the tree of a text that is exactly one JSON value, else nullptr and why.
    static std::unique_ptr<JsonTree> Parse(QByteArray text, QString& error);

    JsonSaxHandler(JsonTreeAssembly& builder, InsituText& text, const WatchedInsituStream& stream)
        : b(builder), base_(text.buffer.constData()), stream_(stream), text_(text) {}

    bool Null() {
        b.scalar(JsonKind::Null, 0, 0, 4);
        return true;
    }
    bool Bool(bool v) {
        b.scalar(v ? JsonKind::True : JsonKind::False, 0, 0, v ? 4 : 5);
        return true;
    }
    bool RawNumber(const char*, rapidjson::SizeType length, bool) {
        // The number's text ends where the stream stands (the pointer the reader passes in place
        // depends on its version).
        b.scalar(JsonKind::Number, offset(stream_.src_ - length), length, length);
        return true;
    }
    bool String(const char* s, rapidjson::SizeType length, bool) {
        std::size_t quotes = 0;
        if (text_.noteEscapes(s, length, stream_))
            quotes = countQuotes({s, length});
        b.scalar(JsonKind::String, offset(s), length, 2 + std::uint64_t(length) + quotes, quotes > 0);
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType length, bool) {
        bool hasQuote = false;
        if (text_.noteEscapes(s, length, stream_))
            hasQuote = countQuotes({s, length}) > 0;
        b.key(offset(s), length, hasQuote);
        return true;
    }
    bool StartObject() { return open(true); }
    bool EndObject(rapidjson::SizeType) {
        b.end();
        return true;
    }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) {
        b.end();
        return true;
    }

    const QString& error() const { return error_; }

private:
    std::uint32_t offset(const char* s) const { return std::uint32_t(s - base_); }

    bool open(bool isObject) {
        if (b.stack.size() >= std::size_t(kMaxJsonDepth)) {
            error_ = QStringLiteral("nested deeper than %1 levels").arg(kMaxJsonDepth);
            return false;
        }
        b.start(isObject);
        return true;
    }

    JsonTreeAssembly& b;
    const char* base_;
    const WatchedInsituStream& stream_;
    InsituText& text_;
    QString error_;
};

BRIMFOLD_READ_NUMBERS_AS_TEXT(JsonSaxHandler)

std::unique_ptr<JsonTree> JsonSaxHandler::Parse(QByteArray text, QString& error) {
    if (text.isEmpty()) {
        error = QStringLiteral("the text is empty");
        return nullptr;
    }
    // Each read fills a tree of its own.
    std::unique_ptr<JsonTreeAssembly> builder;
    const auto read = [&builder](InsituText& t) {
        builder = std::make_unique<JsonTreeAssembly>();
        // A value takes some bytes of text: room for the first nodes without growing, within one block.
        builder->tree->blocks_.emplace_back().reserve(std::min<std::size_t>(t.size / 6 + 16, JsonTree::kBlockMask + 1));
        WatchedInsituStream stream(t.buffer.data());
        builder->base = t.buffer.constData();
        builder->used = t.size;
        JsonSaxHandler handler(*builder, t, stream);
        InsituOutcome outcome = readInsitu(t.highBytes, stream, handler);
        outcome.handlerError = handler.error();
        return outcome;
    };
    QByteArray readText;
    if (!readInsituWithRetry(std::move(text), read, error, readText))
        return nullptr;
    builder->tree->text_ = std::move(readText);
    return builder->take();
}

// ---------------------------------------------------------------------------------------------
// TJSONDocument

TJSONDocument::TJSONDocument() = default;
TJSONDocument::~TJSONDocument() = default;

void TJSONDocument::FreeRootValue() {
    FRootValue.reset();
}

void TJSONDocument::setJsonUtf8(QByteArray Value) {
    FreeRootValue();
    parseError_.clear();
    if (Value.isEmpty())
        parseError_ = QStringLiteral("the text is empty");
    else
        parseUtf8(std::move(Value));
}

bool TJSONDocument::parseUtf8(QByteArray text) {
    FreeRootValue();
    parseError_.clear();
    if (std::uint64_t(text.size()) >= kMaxBuffer)
        throw EJSONDocument(QStringLiteral("JSON text too large (%1 bytes)").arg(text.size()));
    FRootValue = JsonSaxHandler::Parse(std::move(text), parseError_);
    DoOnChange();
    return IsActive();
}

void TJSONDocument::DoOnChange() {
    if (FOnChange)
        FOnChange(*this);
}

// ---------------------------------------------------------------------------------------------
// FlatJsonList

QString FlatJsonList::at(int i) const {
    const std::string_view v = view(i);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

void FlatJsonList::append(std::string_view line) {
    if (std::uint64_t(buffer_.size()) + line.size() > kMaxBuffer)
        throw EJSONDocument(QStringLiteral("flattened JSON list too large"));
    buffer_.append(line.data(), qsizetype(line.size()));
    offsets_.push_back(std::uint32_t(buffer_.size()));
}

void FlatJsonList::append(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    append(std::string_view(utf8.constData(), size_t(utf8.size())));
}

void FlatJsonList::clear() {
    buffer_ = QByteArray();
    std::vector<std::uint32_t>{0}.swap(offsets_);
}

QStringList FlatJsonList::toStringList() const {
    QStringList list;
    list.reserve(count());
    for (int i = 0; i < count(); ++i)
        list << at(i);
    return list;
}

void FlatJsonList::replace(std::string_view character, char replacement) {
    if (character.empty())
        return;
    char* const p = buffer_.data();
    const std::string_view all(p, std::size_t(buffer_.size()));
    std::size_t at = all.find(character);
    std::size_t out = at;
    std::size_t removed = 0;
    std::size_t line = 0;
    while (at != std::string_view::npos) {
        // Lines up to this one only move by what was removed before it.
        for (; line < offsets_.size() && offsets_[line] <= at; ++line)
            offsets_[line] -= std::uint32_t(removed);
        p[out++] = replacement;
        removed += character.size() - 1;
        const std::size_t next = all.find(character, at + character.size());
        const std::size_t from = at + character.size();
        const std::size_t to = next == std::string_view::npos ? all.size() : next;
        std::memmove(p + out, p + from, to - from);
        out += to - from;
        at = next;
    }
    if (removed == 0)
        return;
    for (; line < offsets_.size(); ++line)
        offsets_[line] -= std::uint32_t(removed);
    buffer_.truncate(qsizetype(out));
}

QByteArray FlatJsonList::takeBuffer() {
    QByteArray taken = std::move(buffer_);
    clear();
    return taken;
}

// ---------------------------------------------------------------------------------------------
// Flattening: one pass over the nodes in document order with an explicit stack of open containers.
// Each node gives one line: its path, then its value or its count of members.

struct FlattenAccess {
    // With a tree to consume, each block of nodes is freed once it is written.
    static void flatten(const JsonTree& tree, FlatJsonList& sl, JsonTree* consumed);

private:
    struct Frame {
        std::uint32_t remaining;
        std::uint32_t nextIndex;
        std::size_t pathLength;
        bool isObject;
    };

    FlattenAccess(const JsonTree& tree, FlatJsonList& sl, JsonTree* consumed)
        : tree_(tree), sl_(sl), consumed_(consumed) {}

    // Makes exactly the room the lines take; gives where the first of them goes.
    char* reserve();
    void freeWrittenBlock(std::size_t i);
    // Sets the path to that of node i and counts the node off its container.
    void enterNode(std::size_t i, const JsonTree::Node& n);
    char* writeContainer(char* w, const JsonTree::Node& n);
    char* writeString(char* w, std::size_t i, const JsonTree::Node& n);
    char* writeScalar(char* w, std::size_t i);

    void room(const char* w, std::size_t n) const {
        if (std::size_t(end_ - w) < n)
            throw EJSONDocument(QStringLiteral("flattened JSON list: size mismatch"));
    }
    static char* put(char* w, const char* p, std::size_t n) {
        copySmall(w, p, n);
        return w + n;
    }

    const JsonTree& tree_;
    FlatJsonList& sl_;
    JsonTree* const consumed_;
    char* base_ = nullptr;
    char* end_ = nullptr;
    std::vector<Frame> stack_;
    std::string path_;
    char digits_[20];
};

void FlattenAccess::flatten(const JsonTree& tree, FlatJsonList& sl, JsonTree* consumed) {
    FlattenAccess f(tree, sl, consumed);
    char* w = f.reserve();
    const std::size_t nodeCount = tree.nodeCount();
    for (std::size_t i = 0; i < nodeCount; ++i) {
        f.freeWrittenBlock(i);
        const JsonTree::Node& n = tree.node(i);
        f.enterNode(i, n);
        f.room(w, f.path_.size());
        w = put(w, f.path_.data(), f.path_.size());
        switch (n.kind) {
        case JsonKind::Object:
        case JsonKind::Array:
            w = f.writeContainer(w, n);
            break;
        case JsonKind::String:
            w = f.writeString(w, i, n);
            break;
        case JsonKind::Number:
        case JsonKind::True:
        case JsonKind::False:
        case JsonKind::Null:
            w = f.writeScalar(w, i);
            break;
        default:
            sl.buffer_.truncate(w - f.base_);
            throw EUnknownJsonValueDescendant();
        }
        sl.offsets_.push_back(std::uint32_t(w - f.base_));
    }
    if (w != f.end_)
        throw EJSONDocument(QStringLiteral("flattened JSON list: size mismatch"));
}

char* FlattenAccess::reserve() {
    QByteArray& buffer = sl_.buffer_;
    const std::uint64_t start = std::uint64_t(buffer.size());
    const std::uint64_t total = start + tree_.flattenedSize();
    if (total > kMaxBuffer)
        throw EJSONDocument(QStringLiteral("flattened JSON list too large (%1 bytes)").arg(total));
    buffer.resize(qsizetype(total));
    sl_.offsets_.reserve(sl_.offsets_.size() + tree_.nodeCount());
    base_ = buffer.data();
    end_ = base_ + total;
    return base_ + start;
}

void FlattenAccess::freeWrittenBlock(std::size_t i) {
    if (consumed_ && i > 0 && (i & JsonTree::kBlockMask) == 0)
        std::vector<JsonTree::Node>().swap(consumed_->blocks_[(i >> JsonTree::kBlockBits) - 1]);
}

void FlattenAccess::enterNode(std::size_t i, const JsonTree::Node& n) {
    while (!stack_.empty() && stack_.back().remaining == 0)
        stack_.pop_back();
    if (stack_.empty()) {
        path_.clear();
        return;
    }
    Frame& f = stack_.back();
    path_.resize(f.pathLength);
    --f.remaining;
    if (f.isObject) {
        if (!path_.empty())
            path_.push_back('.');
        const std::string_view key = trimControl(tree_.key(i));
        if (n.flags & JsonTree::kKeyHasQuote)
            appendQuoteEscaped(path_, key);
        else
            path_.append(key);
    } else {
        path_.push_back('[');
        path_.append(decimalText(f.nextIndex++, digits_));
        path_.push_back(']');
    }
}

// "{}.Cnt=" or "[].Cnt=" and the number of members; a container with members opens a frame.
char* FlattenAccess::writeContainer(char* w, const JsonTree::Node& n) {
    const bool isObject = n.kind == JsonKind::Object;
    const std::string_view count = decimalText(n.valueLength, digits_);
    room(w, 7 + count.size());
    w = put(w, isObject ? "{}.Cnt=" : "[].Cnt=", 7);
    w = put(w, count.data(), count.size());
    if (n.valueLength > 0)
        stack_.push_back({n.valueLength, 0, path_.size(), isObject});
    return w;
}

// "=" and the string in double quotes, a quote inside it preceded by a backslash.
char* FlattenAccess::writeString(char* w, std::size_t i, const JsonTree::Node& n) {
    const std::string_view v = tree_.value(i);
    room(w, 3 + v.size());
    w = put(w, "=\"", 2);
    if (n.flags & JsonTree::kValueHasQuote) {
        for (const char c : v) {
            if (c == '"') {
                room(w, 2 + 1);
                *w++ = '\\';
            }
            *w++ = c;
        }
    } else {
        w = put(w, v.data(), v.size());
    }
    *w++ = '"';
    return w;
}

// "=" and the value's text as the document spells it.
char* FlattenAccess::writeScalar(char* w, std::size_t i) {
    const std::string_view v = tree_.value(i);
    room(w, 1 + v.size());
    *w++ = '=';
    return put(w, v.data(), v.size());
}

void JsonToStringlist(const QString& Json, FlatJsonList& sl) {
    jsonToStringlistUtf8(Json.toUtf8(), sl);
}

void jsonToStringlistUtf8(QByteArray json, FlatJsonList& sl, QString* parseError) {
    TJSONDocument doc;
    sl.clear();
    doc.setJsonUtf8(std::move(json));
    if (doc.IsActive()) {
        const std::unique_ptr<JsonTree> tree = doc.takeRootValue();
        FlattenAccess::flatten(*tree, sl, tree.get());
    } else if (parseError)
        *parseError = doc.parseError();
}
