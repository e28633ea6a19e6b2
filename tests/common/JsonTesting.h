#pragma once

// What the tests and the fuzz targets use around the parsed tree of a JSON text and nothing of the
// program does: a handle to walk the tree, its compact text, a builder that makes a tree event by event,
// a document that keeps the text it was given, and the text helpers the flattening is checked with.

#include "JsonDocument.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// A node of a tree: a light handle that stays valid while its tree lives.
class TJSONValue {
public:
    TJSONValue() = default;
    TJSONValue(const JsonTree* tree, std::size_t index) : tree_(tree), index_(index) {}

    bool isNull() const { return tree_ == nullptr; } // no node at all (not the JSON null)
    JsonKind kind() const { return tree_->node(index_).kind; }
    int count() const; // members of an object, elements of an array, 0 for a scalar
    QString key() const;
    QString value() const; // scalar text: the string's value, the number's source text, "true", "false", "null"
    std::string_view keyUtf8() const { return tree_->key(index_); }
    std::string_view valueUtf8() const { return tree_->value(index_); }
    TJSONValue child(int i) const; // the i-th member or element, a null handle when out of range

private:
    const JsonTree* tree_ = nullptr;
    std::size_t index_ = 0;
};

// Compact JSON text of the tree (UTF-8), strings escaped minimally.
QByteArray CompactJson(const JsonTree& tree);

// Appends the flattened lines of a tree to sl.
void FlattenTree(const JsonTree& tree, FlatJsonList& sl);

// Builds a tree event by event, in document order. Misuse (a member without a key, an unclosed
// container, a number text that is not a JSON number, too deep a nesting) throws EJSONDocument.
class JsonTreeBuilder {
public:
    void StartObject();
    void EndObject();
    void StartArray();
    void EndArray();
    void Key(const QString& name);
    void String(const QString& text);
    void Number(const QString& text);
    void Bool(bool b);
    void Null();
    std::unique_ptr<JsonTree> finish();

private:
    void value(const QByteArray& text);
    void open(bool isObject);
    void close(bool isObject);

    QByteArray text_;
    std::vector<bool> open_; // the open containers: true for an object
    bool first_ = true;      // nothing yet in the innermost open container
    bool haveKey_ = false;
    bool rootDone_ = false;
};

// A TJSONDocument that keeps the text it was given.
class TextJsonDocument {
public:
    const QString& JsonText() const { return text_; }
    // Parses the text unless it is the one held; an empty text only frees the tree.
    void SetJsonText(const QString& Value);
    // Takes the tree over and keeps its compact JSON text; nullptr frees the tree.
    void SetRootValue(std::unique_ptr<JsonTree> Value);

    const JsonTree* tree() const { return doc_.tree(); }
    TJSONValue RootValue() const { return tree() ? TJSONValue(tree(), 0) : TJSONValue(); }
    void setOnChange(TJSONDocument::ChangeHandler handler) { doc_.setOnChange(std::move(handler)); }
    bool IsActive() const { return doc_.IsActive(); }
    const QString& parseError() const { return doc_.parseError(); }
    // The size of the tree's compact JSON text.
    std::int64_t EstimatedByteSize() const;

    // The text without every white-space character (Unicode white space) outside JSON strings.
    static QString StripNonJson(const QString& s);
    // The same on UTF-8 bytes, in place.
    static void StripNonJsonUtf8(QByteArray& s);
    // The text without its first and last character, whatever they are.
    static QString UnQuote(const QString& s);
    static bool IsSimpleJsonValue(const TJSONValue& v);

private:
    TJSONDocument doc_;
    QString text_;
};
