/*
 * Builds the signed query text of a service request by splitting it at its first "?", appending a
 * time part and a SHA-256 token to the parameters, and percent-encoding the result. The token is
 * computed over the parameters plus time part, followed by the password, as Windows-1252 bytes, so
 * the prefix up to the "?" is never covered. signQuery strips control characters and encodes the
 * entire text, while signAddress keeps the text as typed and encodes only what follows the first
 * "?".
 */
#include "Signing.h"

#include "Ansi.h"
#include "Conversions.h"
#include "Exceptions.h"

#include <memory>
#include <openssl/evp.h>

QString removeControlChars(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() >= 32)
            out.append(c);
    return out;
}

QueryParts splitAtFirstQuestionMark(const QString& text) {
    const qsizetype q = text.indexOf(QLatin1Char('?'));
    // Without a "?" the whole text counts as parameters, so "a=1" gives prefix "" and parameters
    // "a=1", while "x?a=1" gives "x?" and "a=1".
    if (q < 0)
        return {QString(), text};
    return {text.left(q + 1), text.mid(q + 1)};
}

QString timePart(DateTime utc) {
    // Placeholders are matched ignoring case, so "MM" is read as the month.
    return QStringLiteral("&Time=") + DatetoStr(utc, QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') +
           TimeToStr(utc, QStringLiteral("hh:mm:ss")) + QStringLiteral("UTC");
}

QByteArray HashAStr(const QByteArray& buffer) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray digest(32, '\0');
    unsigned int length = 0;
    // Any failing step, or a digest that is not exactly 32 bytes long, throws instead of returning
    // a partial hash.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(buffer.size())) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1 || length != 32)
        throw Exception(QStringLiteral("SHA-256 failed"));
    return digest;
}

QString tokenPart(const QString& parametersWithTime, const QString& password) {
    const QByteArray digest = HashAStr(toAnsi(parametersWithTime + password));
    return QStringLiteral("&Token=") + QString::fromLatin1(digest.toHex());
}

QString encodeQuery(const QString& text, QueryEscapes escapes) {
    static const char kHex[] = "0123456789ABCDEF";
    const bool literal = escapes == QueryEscapes::Literal;
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        // Only printable ASCII from "!" to "~" passes unchanged, and "?", "&" and "=" stay, so the
        // shape of a whole query survives; with Literal a "+" byte becomes "%2B".
        const bool asIs = byte > 0x20 && byte < 0x7F && byte != '#' && (!literal || (byte != '%' && byte != '+'));
        if (asIs) {
            out.append(QLatin1Char(ch));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(kHex[byte >> 4]));
            out.append(QLatin1Char(kHex[byte & 0xF]));
        }
    }
    return out;
}

QString encodeAddressQuery(const QString& url, QueryEscapes escapes) {
    const QueryParts parts = splitAtFirstQuestionMark(url);
    if (parts.prefix.isEmpty())
        return url;
    return parts.prefix + encodeQuery(parts.parameters, escapes);
}

QString signQuery(const QString& queryText, const QString& password, const QString& timePart) {
    const QueryParts parts = splitAtFirstQuestionMark(removeControlChars(queryText));
    const QString parameters = parts.parameters + timePart;
    return encodeQuery(parts.prefix + parameters + tokenPart(parameters, password), QueryEscapes::Literal);
}

QString signAddress(const QString& url, const QString& password, const QString& timePart) {
    const QueryParts parts = splitAtFirstQuestionMark(url);
    const QString parameters = parts.parameters + timePart;
    // When the address has no "?", the token covers the whole address and encodeAddressQuery
    // returns the result unencoded.
    return encodeAddressQuery(parts.prefix + parameters + tokenPart(parameters, password), QueryEscapes::Literal);
}
