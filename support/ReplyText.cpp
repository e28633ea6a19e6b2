/*
 * Holds a reply's text as UTF-8 bytes, checks a byte count in UTF-16 units, and spots files saved
 * as UTF-16.
 */
#include "ReplyText.h"

#include <QByteArrayView>

ReplyText ReplyText::fromUtf8(const QByteArray& bytes) {
    ReplyText text;
    // Only bytes that are valid UTF-8 and have no byte-order mark are kept as given; anything else
    // is decoded and encoded again, so invalid sequences become replacement characters in the held
    // bytes.
    if (QByteArrayView(bytes).isValidUtf8() && !bytes.startsWith("\xEF\xBB\xBF"))
        text.utf8_ = bytes; // shared, not copied
    else
        text.utf8_ = QString::fromUtf8(bytes).toUtf8();
    return text;
}

qsizetype utf16Length(const char* data, qsizetype size) {
    qsizetype units = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = p[i];
        // Every byte but a continuation byte starts a character; a four-byte one needs a surrogate pair.
        units += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    }
    return units;
}

QString utf16Problem(const QByteArray& bytes, const QString& name) {
    if (bytes.size() < 2)
        return QString();
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    const bool mark = (b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF);
    // Exactly one of the first two bytes being zero flags it: "{" in UTF-16LE is 7B 00. Two
    // non-zero bytes, or two zero bytes, give an empty result.
    if (!mark && (b0 == 0) == (b1 == 0))
        return QString();
    return QStringLiteral("%1 is UTF-16; save it as UTF-8.").arg(name);
}
