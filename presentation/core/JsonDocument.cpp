#include "JsonDocument.h"

#include <QChar>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstring>
#include <limits>

namespace {

constexpr std::uint64_t kMaxBuffer = std::numeric_limits<std::uint32_t>::max();

int DecimalDigits(std::uint64_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

void AppendDecimal(std::string& out, std::uint64_t n) {
    char digits[24];
    int i = sizeof digits;
    do {
        digits[--i] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    out.append(digits + i, sizeof digits - size_t(i));
}

std::size_t CountQuotes(std::string_view s) {
    std::size_t n = 0;
    const char* p = s.data();
    const char* end = p + s.size();
    while ((p = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)))) != nullptr) {
        ++n;
        ++p;
    }
    return n;
}

// Characters at or below the space are trimmed from both ends (they are all single bytes in UTF-8).
std::string_view TrimControl(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

// Each double quote preceded by a backslash, nothing else escaped.
void AppendQuoteEscaped(std::string& out, std::string_view s) {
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
std::size_t KeySegmentLength(std::string_view key) {
    const std::string_view trimmed = TrimControl(key);
    return trimmed.size() + CountQuotes(trimmed);
}

void AppendJsonString(QByteArray& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '\b': out.append("\\b", 2); break;
        case '\f': out.append("\\f", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\t': out.append("\\t", 2); break;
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

bool IsJsonNumber(std::string_view s) {
    std::size_t i = 0;
    const auto digit = [&s](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    if (i < s.size() && s[i] == '-')
        ++i;
    if (!digit(i))
        return false;
    if (s[i] == '0')
        ++i;
    else
        while (digit(i))
            ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    return i == s.size();
}

// Length of the valid UTF-8 sequence at p (shortest form, no surrogate, at most U+10FFFF), 0 if invalid.
int Utf8SequenceLength(const unsigned char* p, const unsigned char* end, char32_t& cp) {
    const unsigned c = p[0];
    int len;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (end - p < len)
        return 0;
    for (int k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

struct StripResult {
    bool hasNul = false;
    bool hasHighBytes = false;
};

StripResult StripInPlace(QByteArray& s) {
    StripResult result;
    if (s.isEmpty())
        return result;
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
            while (stop < end && *stop != '"' && *stop != '\\') {
                result.hasNul |= *stop == 0;
                result.hasHighBytes |= *stop >= 0x80;
                ++stop;
            }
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
                if (in < end) {
                    result.hasNul |= *in == 0;
                    result.hasHighBytes |= *in >= 0x80;
                    *out++ = char(*in++);
                }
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
            result.hasNul |= c == 0;
            *out++ = char(c);
            ++in;
        } else {
            char32_t cp = 0;
            const int len = Utf8SequenceLength(in, end, cp);
            if (len > 0 && QChar::isSpace(cp)) {
                in += len;
                continue;
            }
            result.hasHighBytes = true;
            const int n = len > 0 ? len : 1;
            for (int k = 0; k < n; ++k)
                *out++ = char(*in++);
        }
    }
    s.truncate(out - begin);
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// JsonTree

std::string_view JsonTree::key(std::size_t i) const {
    const Node& n = nodes_[i];
    return {text_.constData() + n.keyOffset, n.keyLength};
}

std::string_view JsonTree::value(std::size_t i) const {
    const Node& n = nodes_[i];
    switch (n.kind) {
    case JsonKind::String:
    case JsonKind::Number: return {text_.constData() + n.valueOffset, n.valueLength};
    case JsonKind::True: return "true";
    case JsonKind::False: return "false";
    case JsonKind::Null: return "null";
    default: return {};
    }
}

std::size_t JsonTree::subtreeEnd(std::size_t i) const {
    const Node& n = nodes_[i];
    return (n.kind == JsonKind::Object || n.kind == JsonKind::Array) ? n.valueOffset : i + 1;
}

QByteArray JsonTree::toCompactJson() const {
    QByteArray out;
    struct Frame {
        std::uint32_t remaining;
        bool isObject;
        bool first;
    };
    std::vector<Frame> stack;
    const auto closeFinished = [&] {
        while (!stack.empty() && stack.back().remaining == 0) {
            out.append(stack.back().isObject ? '}' : ']');
            stack.pop_back();
        }
    };
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        closeFinished();
        if (!stack.empty()) {
            Frame& f = stack.back();
            if (!f.first)
                out.append(',');
            f.first = false;
            --f.remaining;
            if (f.isObject) {
                AppendJsonString(out, key(i));
                out.append(':');
            }
        }
        const Node& n = nodes_[i];
        switch (n.kind) {
        case JsonKind::Object:
        case JsonKind::Array: {
            const bool isObject = n.kind == JsonKind::Object;
            out.append(isObject ? '{' : '[');
            if (n.valueLength == 0)
                out.append(isObject ? '}' : ']');
            else
                stack.push_back({n.valueLength, isObject, true});
            break;
        }
        case JsonKind::String: AppendJsonString(out, value(i)); break;
        case JsonKind::Number:
        case JsonKind::True:
        case JsonKind::False:
        case JsonKind::Null: {
            const std::string_view v = value(i);
            out.append(v.data(), qsizetype(v.size()));
            break;
        }
        default: throw EUnknownJsonValueDescendant();
        }
    }
    closeFinished();
    return out;
}

// ---------------------------------------------------------------------------------------------
// TJSONValue

int TJSONValue::count() const {
    const JsonTree::Node& n = tree_->node(index_);
    return (n.kind == JsonKind::Object || n.kind == JsonKind::Array) ? int(n.valueLength) : 0;
}

QString TJSONValue::key() const {
    const std::string_view k = keyUtf8();
    return QString::fromUtf8(k.data(), qsizetype(k.size()));
}

QString TJSONValue::value() const {
    const std::string_view v = valueUtf8();
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

TJSONValue TJSONValue::child(int i) const {
    if (tree_ == nullptr || i < 0 || i >= count())
        return {};
    std::size_t c = index_ + 1;
    for (int k = 0; k < i; ++k)
        c = tree_->subtreeEnd(c);
    return {tree_, c};
}

// ---------------------------------------------------------------------------------------------
// JsonTreeBuilder

struct JsonTreeBuilder::Impl {
    struct Frame {
        std::uint32_t node;
        std::uint32_t count;
        std::uint64_t pathLength;
        bool isObject;
    };

    std::unique_ptr<JsonTree> tree = std::make_unique<JsonTree>();
    std::vector<Frame> stack;
    std::uint32_t keyOffset = 0;
    std::uint32_t keyLength = 0;
    bool haveKey = false;
    bool rootDone = false;

    const char* text() const { return tree->text_.constData(); }

    // Path length of the value that starts now; counts it in its container.
    std::uint64_t enterValue() {
        if (stack.empty())
            return 0;
        Frame& f = stack.back();
        std::uint64_t length;
        if (f.isObject) {
            const std::uint64_t segment = KeySegmentLength({text() + keyOffset, keyLength});
            length = f.pathLength == 0 ? segment : f.pathLength + 1 + segment;
        } else {
            length = f.pathLength + 2 + std::uint64_t(DecimalDigits(f.count));
        }
        ++f.count;
        return length;
    }

    void pushNode(JsonKind kind, std::uint32_t valueOffset, std::uint32_t valueLength) {
        JsonTree::Node n;
        if (haveKey) {
            n.keyOffset = keyOffset;
            n.keyLength = keyLength;
            haveKey = false;
        }
        n.valueOffset = valueOffset;
        n.valueLength = valueLength;
        n.kind = kind;
        tree->nodes_.push_back(n);
    }

    // lineValueLength: length of the text after "=" on the scalar's line.
    void scalar(JsonKind kind, std::uint32_t offset, std::uint32_t length, std::uint64_t lineValueLength) {
        const std::uint64_t pathLength = enterValue();
        pushNode(kind, offset, length);
        tree->flattenedSize_ += pathLength + 1 + lineValueLength;
        if (stack.empty())
            rootDone = true;
    }

    void start(bool isObject) {
        const std::uint64_t pathLength = enterValue();
        const auto index = std::uint32_t(tree->nodes_.size());
        pushNode(isObject ? JsonKind::Object : JsonKind::Array, 0, 0);
        stack.push_back({index, 0, pathLength, isObject});
    }

    void end() {
        const Frame f = stack.back();
        stack.pop_back();
        JsonTree::Node& n = tree->nodes_[f.node];
        n.valueLength = f.count;
        n.valueOffset = std::uint32_t(tree->nodes_.size());
        tree->flattenedSize_ += f.pathLength + 7 + std::uint64_t(DecimalDigits(f.count)); // "{}.Cnt=" + n
        if (stack.empty())
            rootDone = true;
    }

    void key(std::uint32_t offset, std::uint32_t length) {
        keyOffset = offset;
        keyLength = length;
        haveKey = true;
    }

    // Public-API helpers: append a text to the tree's buffer.
    std::uint32_t appendText(const QString& s, std::uint32_t& length) {
        const QByteArray utf8 = s.toUtf8();
        QByteArray& text = tree->text_;
        if (std::uint64_t(text.size()) + std::uint64_t(utf8.size()) > kMaxBuffer)
            throw EJSONDocument(QStringLiteral("JSON tree too large"));
        const auto offset = std::uint32_t(text.size());
        text.append(utf8);
        length = std::uint32_t(utf8.size());
        return offset;
    }

    void expectValue() const {
        if (rootDone)
            throw EJSONDocument(QStringLiteral("JSON tree: a second root value"));
        if (!stack.empty() && stack.back().isObject && !haveKey)
            throw EJSONDocument(QStringLiteral("JSON tree: object member without a name"));
    }

    void expectOpen() const {
        if (stack.size() >= std::size_t(MaxJsonDepth))
            throw EJSONDocument(QStringLiteral("JSON tree: nested deeper than %1 levels").arg(MaxJsonDepth));
    }
};

JsonTreeBuilder::JsonTreeBuilder() : d(std::make_unique<Impl>()) {}
JsonTreeBuilder::~JsonTreeBuilder() = default;

void JsonTreeBuilder::StartObject() {
    d->expectValue();
    d->expectOpen();
    d->start(true);
}

void JsonTreeBuilder::EndObject() {
    if (d->stack.empty() || !d->stack.back().isObject || d->haveKey)
        throw EJSONDocument(QStringLiteral("JSON tree: no object to end"));
    d->end();
}

void JsonTreeBuilder::StartArray() {
    d->expectValue();
    d->expectOpen();
    d->start(false);
}

void JsonTreeBuilder::EndArray() {
    if (d->stack.empty() || d->stack.back().isObject)
        throw EJSONDocument(QStringLiteral("JSON tree: no array to end"));
    d->end();
}

void JsonTreeBuilder::Key(const QString& name) {
    if (d->stack.empty() || !d->stack.back().isObject || d->haveKey)
        throw EJSONDocument(QStringLiteral("JSON tree: a name outside an object"));
    std::uint32_t length = 0;
    const std::uint32_t offset = d->appendText(name, length);
    d->key(offset, length);
}

void JsonTreeBuilder::String(const QString& text) {
    d->expectValue();
    std::uint32_t length = 0;
    const std::uint32_t offset = d->appendText(text, length);
    d->scalar(JsonKind::String, offset, length, 2 + length + CountQuotes({d->text() + offset, length}));
}

void JsonTreeBuilder::Number(const QString& text) {
    d->expectValue();
    if (!IsJsonNumber(text.toStdString()))
        throw EJSONDocument(QStringLiteral("JSON tree: \"%1\" is not a JSON number").arg(text));
    std::uint32_t length = 0;
    const std::uint32_t offset = d->appendText(text, length);
    d->scalar(JsonKind::Number, offset, length, length);
}

void JsonTreeBuilder::Bool(bool b) {
    d->expectValue();
    d->scalar(b ? JsonKind::True : JsonKind::False, 0, 0, b ? 4 : 5);
}

void JsonTreeBuilder::Null() {
    d->expectValue();
    d->scalar(JsonKind::Null, 0, 0, 4);
}

std::unique_ptr<JsonTree> JsonTreeBuilder::Finish() {
    if (!d->rootDone || !d->stack.empty())
        throw EJSONDocument(QStringLiteral("JSON tree: incomplete"));
    auto tree = std::move(d->tree);
    d = std::make_unique<Impl>();
    return tree;
}

// ---------------------------------------------------------------------------------------------
// Parsing: RapidJSON's SAX reader, in place on the stripped text, iteratively (no recursion).

class JsonSaxHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonSaxHandler> {
public:
    JsonSaxHandler(JsonTreeBuilder::Impl& builder, const char* base) : b(builder), base_(base) {}

    QString error;

    // Parses text in place into a tree; false and error when it is not exactly one JSON value.
    static std::unique_ptr<JsonTree> Parse(QByteArray text, bool validateUtf8, QString& error) {
        JsonTreeBuilder::Impl builder;
        builder.tree->text_ = std::move(text);
        // Make sure the buffer is our own before the reader writes into it.
        builder.tree->text_.detach();
        constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag |
                                    rapidjson::kParseNumbersAsStringsFlag;
        const bool ok = validateUtf8 ? parse<kFlags | rapidjson::kParseValidateEncodingFlag>(builder, error)
                                     : parse<kFlags>(builder, error);
        return ok ? std::move(builder.tree) : nullptr;
    }

    bool Null() {
        b.scalar(JsonKind::Null, 0, 0, 4);
        return true;
    }
    bool Bool(bool v) {
        b.scalar(v ? JsonKind::True : JsonKind::False, 0, 0, v ? 4 : 5);
        return true;
    }
    bool RawNumber(const char* s, rapidjson::SizeType length, bool) {
        b.scalar(JsonKind::Number, offset(s), length, length);
        return true;
    }
    bool String(const char* s, rapidjson::SizeType length, bool) {
        if (!checkText(s, length))
            return false;
        b.scalar(JsonKind::String, offset(s), length, 2 + std::uint64_t(length) + CountQuotes({s, length}));
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType length, bool) {
        if (!checkText(s, length))
            return false;
        b.key(offset(s), length);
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

private:
    template <unsigned Flags>
    static bool parse(JsonTreeBuilder::Impl& builder, QString& error) {
        QByteArray& text = builder.tree->text_;
        JsonSaxHandler handler(builder, text.constData());
        rapidjson::InsituStringStream stream(text.data());
        rapidjson::Reader reader;
        const rapidjson::ParseResult result = reader.Parse<Flags>(stream, handler);
        if (result)
            return true;
        if (!handler.error.isEmpty())
            error = handler.error;
        else
            error = QStringLiteral("%1 (at byte %2 of the text without white space)")
                        .arg(QString::fromUtf8(rapidjson::GetParseError_En(result.Code())))
                        .arg(result.Offset());
        return false;
    }

    std::uint32_t offset(const char* s) const { return std::uint32_t(s - base_); }

    bool open(bool isObject) {
        if (b.stack.size() >= std::size_t(MaxJsonDepth)) {
            error = QStringLiteral("nested deeper than %1 levels").arg(MaxJsonDepth);
            return false;
        }
        b.start(isObject);
        return true;
    }

    // A lone low surrogate written as \u escape decodes to bytes that are no UTF-8; refuse it like
    // the reader refuses a lone high surrogate.
    bool checkText(const char* s, std::size_t length) {
        const char* p = s;
        const char* end = s + length;
        while ((p = static_cast<const char*>(std::memchr(p, 0xED, size_t(end - p)))) != nullptr) {
            if (p + 1 < end && (static_cast<unsigned char>(p[1]) & 0xE0) == 0xA0) {
                error = QStringLiteral("lone UTF-16 surrogate in a \\u escape");
                return false;
            }
            ++p;
        }
        return true;
    }

    JsonTreeBuilder::Impl& b;
    const char* base_;
};


// ---------------------------------------------------------------------------------------------
// TJSONDocument

TJSONDocument::TJSONDocument() = default;
TJSONDocument::~TJSONDocument() = default;

void TJSONDocument::FreeRootValue() {
    FRootValue.reset();
}

void TJSONDocument::SetJsonText(const QString& Value) {
    if (Value == FJsonText)
        return;
    FreeRootValue();
    FJsonText = Value;
    parseError_.clear();
    if (!Value.isEmpty())
        ProcessJsonText();
}

void TJSONDocument::SetJsonUtf8(QByteArray Value) {
    FreeRootValue();
    FJsonText.clear();
    parseError_.clear();
    if (Value.isEmpty())
        parseError_ = QStringLiteral("the text is empty");
    else
        parseUtf8(std::move(Value));
}

bool TJSONDocument::ProcessJsonText() {
    return parseUtf8(FJsonText.toUtf8());
}

bool TJSONDocument::parseUtf8(QByteArray text) {
    FreeRootValue();
    parseError_.clear();
    if (std::uint64_t(text.size()) >= kMaxBuffer)
        throw EJSONDocument(QStringLiteral("JSON text too large (%1 bytes)").arg(text.size()));
    const StripResult strip = StripInPlace(text);
    if (strip.hasNul) {
        parseError_ = QStringLiteral("NUL character in the text");
    } else {
        FRootValue = JsonSaxHandler::Parse(std::move(text), strip.hasHighBytes, parseError_);
    }
    DoOnChange();
    return IsActive();
}

void TJSONDocument::SetRootValue(std::unique_ptr<JsonTree> Value) {
    if (Value && Value.get() == FRootValue.get()) {
        (void)Value.release(); // already ours
        return;
    }
    FRootValue = std::move(Value);
    parseError_.clear();
    if (FRootValue)
        FJsonText = QString::fromUtf8(FRootValue->toCompactJson());
    DoOnChange();
}

std::int64_t TJSONDocument::EstimatedByteSize() const {
    return FRootValue ? FRootValue->toCompactJson().size() : 0;
}

void TJSONDocument::DoOnChange() {
    if (FOnChange)
        FOnChange(*this);
}

QString TJSONDocument::StripNonJson(const QString& s) {
    QString out;
    out.reserve(s.size());
    bool inString = false;
    bool escaped = false;
    for (const QChar c : s) {
        if (inString) {
            out.append(c);
            if (escaped)
                escaped = false;
            else if (c == QLatin1Char('\\'))
                escaped = true;
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = true;
            out.append(c);
        } else if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

void TJSONDocument::StripNonJsonUtf8(QByteArray& s) {
    StripInPlace(s);
}

QString TJSONDocument::UnQuote(const QString& s) {
    return s.size() < 2 ? QString() : s.mid(1, s.size() - 2);
}

bool TJSONDocument::IsSimpleJsonValue(const TJSONValue& v) {
    if (v.isNull())
        return false;
    const JsonKind k = v.kind();
    return k != JsonKind::Object && k != JsonKind::Array;
}

// ---------------------------------------------------------------------------------------------
// FlatJsonList

QString FlatJsonList::at(int i) const {
    const std::string_view v = view(i);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

void FlatJsonList::append(std::string_view line) {
    if (buffer_.size() + line.size() > kMaxBuffer)
        throw EJSONDocument(QStringLiteral("flattened JSON list too large"));
    buffer_.append(line);
    offsets_.push_back(std::uint32_t(buffer_.size()));
}

void FlatJsonList::append(const QString& line) {
    const QByteArray utf8 = line.toUtf8();
    append(std::string_view(utf8.constData(), size_t(utf8.size())));
}

void FlatJsonList::clear() {
    std::string().swap(buffer_);
    std::vector<std::uint32_t>{0}.swap(offsets_);
}

void FlatJsonList::reserve(std::uint64_t bytes, std::size_t lines) {
    if (buffer_.size() + bytes > kMaxBuffer)
        throw EJSONDocument(QStringLiteral("flattened JSON list too large (%1 bytes)").arg(buffer_.size() + bytes));
    buffer_.reserve(buffer_.size() + bytes);
    offsets_.reserve(offsets_.size() + lines);
}

QStringList FlatJsonList::toStringList() const {
    QStringList list;
    list.reserve(count());
    for (int i = 0; i < count(); ++i)
        list << at(i);
    return list;
}

std::string FlatJsonList::takeBuffer() {
    std::string taken = std::move(buffer_);
    clear();
    return taken;
}

// ---------------------------------------------------------------------------------------------
// Flattening: one pass over the nodes in document order with an explicit stack of open containers.

void FlattenTree(const JsonTree& tree, FlatJsonList& sl) {
    const std::size_t nodeCount = tree.nodeCount();
    sl.reserve(tree.flattenedSize(), nodeCount);
    std::string& out = sl.buffer_;
    std::vector<std::uint32_t>& offsets = sl.offsets_;

    struct Frame {
        std::uint32_t remaining;
        std::uint32_t nextIndex;
        std::size_t pathLength;
        bool isObject;
    };
    std::vector<Frame> stack;
    std::string path;
    for (std::size_t i = 0; i < nodeCount; ++i) {
        while (!stack.empty() && stack.back().remaining == 0)
            stack.pop_back();
        if (stack.empty()) {
            path.clear();
        } else {
            Frame& f = stack.back();
            path.resize(f.pathLength);
            --f.remaining;
            if (f.isObject) {
                if (!path.empty())
                    path.push_back('.');
                AppendQuoteEscaped(path, TrimControl(tree.key(i)));
            } else {
                path.push_back('[');
                AppendDecimal(path, f.nextIndex++);
                path.push_back(']');
            }
        }
        const JsonTree::Node& n = tree.node(i);
        out.append(path);
        switch (n.kind) {
        case JsonKind::Object:
        case JsonKind::Array: {
            const bool isObject = n.kind == JsonKind::Object;
            out.append(isObject ? "{}.Cnt=" : "[].Cnt=", 7);
            AppendDecimal(out, n.valueLength);
            if (n.valueLength > 0)
                stack.push_back({n.valueLength, 0, path.size(), isObject});
            break;
        }
        case JsonKind::String:
            out.append("=\"", 2);
            AppendQuoteEscaped(out, tree.value(i));
            out.push_back('"');
            break;
        case JsonKind::Number:
        case JsonKind::True:
        case JsonKind::False:
        case JsonKind::Null:
            out.push_back('=');
            out.append(tree.value(i));
            break;
        default: throw EUnknownJsonValueDescendant();
        }
        if (out.size() > kMaxBuffer)
            throw EJSONDocument(QStringLiteral("flattened JSON list too large"));
        offsets.push_back(std::uint32_t(out.size()));
    }
}

void JsonToStringlist(const QString& Json, FlatJsonList& sl) {
    TJSONDocument doc;
    sl.clear();
    doc.SetJsonText(Json);
    if (doc.IsActive())
        FlattenTree(*doc.Tree(), sl);
}

void JsonToStringlistUtf8(QByteArray json, FlatJsonList& sl, QString* parseError) {
    TJSONDocument doc;
    sl.clear();
    doc.SetJsonUtf8(std::move(json));
    if (doc.IsActive())
        FlattenTree(*doc.Tree(), sl);
    else if (parseError)
        *parseError = doc.ParseError();
}
