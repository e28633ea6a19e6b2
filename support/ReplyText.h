#pragma once

#include <QByteArray>
#include <QString>

// A reply as the window holds it: the UTF-8 bytes of its text, shared and never copied, half the
// size of the same text as a QString. The bytes are always the UTF-8 of a QString, so a text made
// from them is the text that was given.
class ReplyText {
public:
    ReplyText() = default;
    // The text, held as its UTF-8.
    ReplyText(const QString& text) : utf8_(text.toUtf8()) {} // NOLINT: implicit by design
    // The text QString::fromUtf8 makes of the bytes: the bytes themselves when they are valid UTF-8
    // without a byte-order mark; else the UTF-8 of that text (replacement characters included).
    static ReplyText fromUtf8(const QByteArray& bytes);

    const QByteArray& utf8() const { return utf8_; }
    QByteArray toUtf8() const { return utf8_; }
    // The text as a QString, made at each call: for the clipboard, the layout on a worker thread.
    QString toString() const { return QString::fromUtf8(utf8_); }
    operator QString() const { return toString(); } // NOLINT: tests and small replies compare as text
    bool isEmpty() const { return utf8_.isEmpty(); }
    qsizetype byteSize() const { return utf8_.size(); }

private:
    QByteArray utf8_;
};

// The length of a UTF-8 text in UTF-16 units (a character outside the 16-bit range counts twice),
// for bytes that are valid UTF-8.
qsizetype utf16Length(const char* data, qsizetype size);

// "NAME is UTF-16; save it as UTF-8." when the bytes begin as UTF-16 text does (a byte-order mark,
// or a zero byte in the first character, which no JSON text in UTF-8 has); otherwise empty.
QString utf16Problem(const QByteArray& bytes, const QString& name);
