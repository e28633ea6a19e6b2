/*
 * Provides test-side tools over a parsed JSON tree whose nodes lie in document order, each
 * container directly followed by its whole subtree. TJSONValue walks that layout by index, and
 * CompactJson walks it once with a stack of open containers to write minimal text. JsonTreeBuilder
 * and TextJsonDocument::SetRootValue both get their trees by writing compact text and parsing it
 * with TJSONDocument. A tree from events, from text or from another tree therefore goes through
 * the same parser. FlattenTree likewise flattens by way of the compact text.
 */
#include "JsonTesting.h"

#include "JsonReading.h"

#include <QChar>
#include <string>

namespace {

// Checks the JSON number grammar: an optional minus, then a single 0 or digits not starting with
// 0, an optional fraction and exponent that each need a digit, and nothing after. "-0.5e+3"
// passes, while "01" stops after the 0 and fails the final check. "1.", ".5", "+1" and the empty
// text fail as well.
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

} // namespace

// ---------------------------------------------------------------------------------------------
// TJSONValue

int TJSONValue::count() const {
    const JsonTree::Node& n = tree_->node(index_);
    // For a container, valueLength holds its number of members or elements.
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
    // The first child follows its parent directly, and each later one starts where the previous
    // sibling's subtree ends. So child(2) skips two subtrees.
    std::size_t c = index_ + 1;
    for (int k = 0; k < i; ++k)
        c = tree_->subtreeEnd(c);
    return {tree_, c};
}

// ---------------------------------------------------------------------------------------------
// The tree's text and lines

QByteArray CompactJson(const JsonTree& tree) {
    QByteArray out;
    struct Frame {
        std::uint32_t remaining;
        bool isObject;
        bool first;
    };
    // There is one frame per open container, holding how many of its children are still to be
    // written.
    std::vector<Frame> stack;
    // Before each node, and once more at the end, every container whose last child subtree is
    // complete gets its closing bracket. For [[1],2], the inner ']' is written only when node 2
    // arrives, before its comma, and the outer one after the loop.
    const auto closeFinished = [&] {
        while (!stack.empty() && stack.back().remaining == 0) {
            out.append(stack.back().isObject ? '}' : ']');
            stack.pop_back();
        }
    };
    for (std::size_t i = 0; i < tree.nodeCount(); ++i) {
        closeFinished();
        if (!stack.empty()) {
            Frame& f = stack.back();
            if (!f.first)
                out.append(',');
            f.first = false;
            --f.remaining;
            if (f.isObject) {
                appendJsonString(out, tree.key(i));
                out.append(':');
            }
        }
        const JsonTree::Node& n = tree.node(i);
        switch (n.kind) {
        case JsonKind::Object:
        case JsonKind::Array: {
            const bool isObject = n.kind == JsonKind::Object;
            out.append(isObject ? '{' : '[');
            // An empty container is closed at once and gets no frame.
            if (n.valueLength == 0)
                out.append(isObject ? '}' : ']');
            else
                stack.push_back({n.valueLength, isObject, true});
            break;
        }
        case JsonKind::String:
            appendJsonString(out, tree.value(i));
            break;
        case JsonKind::Number:
        case JsonKind::True:
        case JsonKind::False:
        case JsonKind::Null: {
            const std::string_view v = tree.value(i);
            out.append(v.data(), qsizetype(v.size()));
            break;
        }
        default:
            throw EUnknownJsonValueDescendant();
        }
    }
    closeFinished();
    return out;
}

void FlattenTree(const JsonTree& tree, FlatJsonList& sl) {
    FlatJsonList lines;
    // Flattening goes through the compact text, so a tree is flattened exactly as that text would
    // be.
    jsonToStringlistUtf8(CompactJson(tree), lines);
    for (int i = 0; i < lines.count(); ++i)
        sl.append(lines.view(i));
}

// ---------------------------------------------------------------------------------------------
// JsonTreeBuilder: the events written as compact JSON text, which Finish parses.

void JsonTreeBuilder::StartObject() {
    open(true);
}

void JsonTreeBuilder::EndObject() {
    close(true);
}

void JsonTreeBuilder::StartArray() {
    open(false);
}

void JsonTreeBuilder::EndArray() {
    close(false);
}

void JsonTreeBuilder::Key(const QString& name) {
    // A name is allowed only directly inside an object, and not twice before a value. The comma
    // before a member is written here, so value() writes none inside an object.
    if (open_.empty() || !open_.back() || haveKey_)
        throw EJSONDocument(QStringLiteral("JSON tree: a name outside an object"));
    if (!first_)
        text_.append(',');
    first_ = false;
    const QByteArray utf8 = name.toUtf8();
    appendJsonString(text_, {utf8.constData(), std::size_t(utf8.size())});
    text_.append(':');
    haveKey_ = true;
}

void JsonTreeBuilder::String(const QString& text) {
    QByteArray quoted;
    const QByteArray utf8 = text.toUtf8();
    appendJsonString(quoted, {utf8.constData(), std::size_t(utf8.size())});
    value(quoted);
}

void JsonTreeBuilder::Number(const QString& text) {
    // The text is appended verbatim, so it must match the number grammar.
    if (!IsJsonNumber(text.toStdString()))
        throw EJSONDocument(QStringLiteral("JSON tree: \"%1\" is not a JSON number").arg(text));
    value(text.toUtf8());
}

void JsonTreeBuilder::Bool(bool b) {
    value(b ? "true" : "false");
}

void JsonTreeBuilder::Null() {
    value("null");
}

std::unique_ptr<JsonTree> JsonTreeBuilder::finish() {
    // A tree exists only once the accumulated text is parsed, and every container must be closed
    // first.
    if (!rootDone_ || !open_.empty())
        throw EJSONDocument(QStringLiteral("JSON tree: incomplete"));
    TJSONDocument doc;
    doc.setJsonUtf8(text_);
    if (!doc.IsActive())
        throw EJSONDocument(QStringLiteral("JSON tree: %1").arg(doc.parseError()));
    return doc.takeRootValue();
}

void JsonTreeBuilder::value(const QByteArray& text) {
    if (rootDone_)
        throw EJSONDocument(QStringLiteral("JSON tree: a second root value"));
    // In an array the comma is written here; in an object, Key already wrote it and must have come
    // first.
    if (!open_.empty()) {
        if (open_.back()) {
            if (!haveKey_)
                throw EJSONDocument(QStringLiteral("JSON tree: object member without a name"));
        } else if (!first_) {
            text_.append(',');
        }
        first_ = false;
    }
    haveKey_ = false;
    text_.append(text);
    if (open_.empty())
        rootDone_ = true;
}

void JsonTreeBuilder::open(bool isObject) {
    if (open_.size() >= std::size_t(kMaxJsonDepth))
        throw EJSONDocument(QStringLiteral("JSON tree: nested deeper than %1 levels").arg(kMaxJsonDepth));
    value(isObject ? "{" : "[");
    // value() has just marked the root as done if no container was open, but an opened root is not
    // complete until its close.
    rootDone_ = false;
    open_.push_back(isObject);
    first_ = true;
}

void JsonTreeBuilder::close(bool isObject) {
    // An object cannot end while a name waits for its value.
    if (open_.empty() || open_.back() != isObject || (isObject && haveKey_))
        throw EJSONDocument(isObject ? QStringLiteral("JSON tree: no object to end")
                                     : QStringLiteral("JSON tree: no array to end"));
    text_.append(isObject ? '}' : ']');
    open_.pop_back();
    // The closed container is itself a value of its parent, so a following sibling needs a comma.
    first_ = false;
    if (open_.empty())
        rootDone_ = true;
}

// ---------------------------------------------------------------------------------------------
// TextJsonDocument

void TextJsonDocument::SetJsonText(const QString& Value) {
    if (Value == text_)
        return;
    text_ = Value;
    if (Value.isEmpty())
        doc_.FreeRootValue();
    else
        doc_.setJsonUtf8(Value.toUtf8());
}

void TextJsonDocument::SetRootValue(std::unique_ptr<JsonTree> Value) {
    if (!Value) {
        doc_.FreeRootValue();
        return;
    }
    // The tree is kept only as its compact text, reparsed into doc_, so text_ and the tree agree.
    // The given tree is freed on return.
    const QByteArray compact = CompactJson(*Value);
    text_ = QString::fromUtf8(compact);
    doc_.setJsonUtf8(compact);
}

std::int64_t TextJsonDocument::EstimatedByteSize() const {
    // The text is rebuilt on every call, so the cost grows with the tree.
    return tree() ? CompactJson(*tree()).size() : 0;
}

QString TextJsonDocument::StripNonJson(const QString& s) {
    QString out;
    out.reserve(s.size());
    bool inString = false;
    // escaped makes the character after a backslash inside a string count as plain, so an escaped
    // quote does not end the string.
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

void TextJsonDocument::StripNonJsonUtf8(QByteArray& s) {
    stripInPlace(s);
}

QString TextJsonDocument::UnQuote(const QString& s) {
    return s.size() < 2 ? QString() : s.mid(1, s.size() - 2);
}

bool TextJsonDocument::IsSimpleJsonValue(const TJSONValue& v) {
    // A null handle is not a value, while a scalar, the JSON null included, is simple.
    if (v.isNull())
        return false;
    const JsonKind k = v.kind();
    return k != JsonKind::Object && k != JsonKind::Array;
}
