#pragma once

#include "Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A JSON reply becomes the flattened JSON list: one "path=value" line per scalar and one count line
// ("path{}.Cnt=n" or "path[].Cnt=n") per object and array, in document order, a container's count line
// before the lines of its members. TJSONDocument holds the parsed tree of a text; JsonToStringlist
// walks the tree and writes the lines.

class EJSONDocument : public Exception {
public:
    using Exception::Exception;
};

class EUnknownJsonValueDescendant : public EJSONDocument {
public:
    EUnknownJsonValueDescendant() : EJSONDocument(QStringLiteral("Unknown TJSONValue descendant")) {}
};

// The seven kinds of node a parsed document is made of.
enum class JsonKind : std::uint8_t { Object, Array, String, Number, True, False, Null };

// Containers nested deeper than this make a text unparsable (the empty list), so that neither the
// parse nor the walk can exhaust memory or stack on a hostile reply.
constexpr int kMaxJsonDepth = 512;

// The parsed tree. Nodes are stored flat in document order (a node's members follow it directly), and
// all texts live in one buffer, so that a reply of hundreds of megabytes costs a few bytes per node.
class JsonTree {
public:
    struct Node {
        std::uint32_t keyOffset = 0; // member name (decoded UTF-8) in the text buffer; empty outside objects
        std::uint32_t keyLength = 0;
        std::uint32_t valueOffset = 0; // scalars: decoded string / number text; containers: index past the subtree
        std::uint32_t valueLength = 0; // containers: number of members or elements
        JsonKind kind = JsonKind::Null;
        std::uint8_t flags = 0; // kHasKey, kKeyHasQuote, kValueHasQuote
    };
    static constexpr std::uint8_t kKeyHasQuote = 1;
    static constexpr std::uint8_t kValueHasQuote = 2;
    static constexpr std::uint8_t kHasKey = 4;

    bool empty() const { return count_ == 0; }
    std::size_t nodeCount() const { return count_; }
    const Node& node(std::size_t i) const { return blocks_[i >> kBlockBits][i & kBlockMask]; }
    std::string_view key(std::size_t i) const { // UTF-8
        const Node& n = node(i);
        return {text_.constData() + n.keyOffset, n.keyLength};
    }
    // UTF-8: the string's value, the number's text, true/false/null
    std::string_view value(std::size_t i) const {
        const Node& n = node(i);
        switch (n.kind) {
        case JsonKind::String:
        case JsonKind::Number:
            return {text_.constData() + n.valueOffset, n.valueLength};
        case JsonKind::True:
            return "true";
        case JsonKind::False:
            return "false";
        case JsonKind::Null:
            return "null";
        default:
            return {};
        }
    }
    // The index of the node after node i and all its descendants (its next sibling, if any).
    std::size_t subtreeEnd(std::size_t i) const;
    // Exact number of bytes the flattened JSON list of this tree holds (all lines, without separators).
    std::uint64_t flattenedSize() const { return flattenedSize_; }

private:
    friend struct JsonTreeAssembly;
    friend class JsonSaxHandler;
    friend struct FlattenAccess;
    // Nodes live in blocks of 32,768 (the first grows up to that), so a large tree grows without
    // copying what it holds.
    static constexpr int kBlockBits = 15;
    static constexpr std::size_t kBlockMask = (std::size_t(1) << kBlockBits) - 1;
    Node& mutableNode(std::size_t i) { return blocks_[i >> kBlockBits][i & kBlockMask]; }
    void push(const Node& n);

    QByteArray text_;
    std::vector<std::vector<Node>> blocks_; // full blocks hold kBlockMask + 1 nodes
    std::size_t count_ = 0;
    std::uint64_t flattenedSize_ = 0;
};

// Holds the parsed tree of a JSON text while the text is one JSON value.
class TJSONDocument {
public:
    using ChangeHandler = std::function<void(TJSONDocument& sender)>;

    TJSONDocument();
    virtual ~TJSONDocument();
    TJSONDocument(const TJSONDocument&) = delete;
    TJSONDocument& operator=(const TJSONDocument&) = delete;

    // Parses the UTF-8 bytes, taken over without a copy.
    void setJsonUtf8(QByteArray Value);

    const JsonTree* tree() const { return FRootValue.get(); }

    void setOnChange(ChangeHandler handler) { FOnChange = std::move(handler); }

    bool IsActive() const { return FRootValue != nullptr; }
    void FreeRootValue();
    // Gives the tree away; the document then holds none.
    std::unique_ptr<JsonTree> takeRootValue() { return std::move(FRootValue); }
    // Why the held text gave no tree (empty while active or when no text is held).
    const QString& parseError() const { return parseError_; }

protected:
    virtual void DoOnChange();

private:
    bool parseUtf8(QByteArray text);

    std::unique_ptr<JsonTree> FRootValue;
    ChangeHandler FOnChange;
    QString parseError_;
};

// The flattened JSON list: an ordered list of UTF-8 lines kept in one buffer with an offset per line.
class FlatJsonList {
public:
    int count() const { return int(offsets_.size()) - 1; }
    bool isEmpty() const { return count() == 0; }
    std::string_view view(int i) const { return {buffer_.constData() + offsets_[i], offsets_[i + 1] - offsets_[i]}; }
    QString at(int i) const;
    QString operator[](int i) const { return at(i); }
    void append(std::string_view line);
    void append(const QString& line);
    void clear();
    QStringList toStringList() const;
    // Every occurrence of a UTF-8 character (never across two lines) becomes one ASCII character.
    void replace(std::string_view character, char replacement);

    // The buffer holding all lines back to back; a line's view stays valid while the buffer lives.
    const QByteArray& buffer() const { return buffer_; }
    QByteArray takeBuffer(); // leaves the list empty

private:
    friend struct FlattenAccess;
    QByteArray buffer_;
    std::vector<std::uint32_t> offsets_ = {0};
};

// Clears sl, parses Json and, when it is one JSON value, fills sl with its flattened lines.
// A text that is not exactly one JSON value leaves sl empty; no error is raised for it. A \u escape of
// half a surrogate pair reads as U+FFFD, and a number keeps its text whatever its size.
void JsonToStringlist(const QString& Json, FlatJsonList& sl);
// The same for UTF-8 bytes; parseError (optional) receives why the text gave no lines.
void jsonToStringlistUtf8(QByteArray json, FlatJsonList& sl, QString* parseError = nullptr);
