#include "Ansi.h"

#include "Exceptions.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <memory>

namespace {

// Both directions of Windows-1252, read once from the C library's converter and then only read,
// so conversions on any thread need no lock.
class Cp1252 {
public:
    Cp1252() {
        iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
        if (cd == iconv_t(-1))
            cd = iconv_open("UTF-16LE", "CP1252");
        if (cd == iconv_t(-1))
            throw Exception(QStringLiteral("Windows-1252 is not available from iconv"));
        const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);

        toAnsi_.fill('?');
        for (int b = 0; b < 256; ++b) {
            char in = char(b);
            unsigned char out[4] = {};
            char* inPtr = &in;
            char* outPtr = reinterpret_cast<char*>(out);
            std::size_t inLeft = 1;
            std::size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            // The five bytes Windows-1252 leaves undefined map to the C1 control of the same code.
            const bool converted = rc != std::size_t(-1) && sizeof out - outLeft == 2;
            const char16_t unit = converted ? char16_t(out[0] | (out[1] << 8)) : char16_t(b);
            toUnicode_[std::size_t(b)] = unit;
        }
        for (int b = 255; b >= 0; --b)
            toAnsi_[toUnicode_[std::size_t(b)]] = static_cast<unsigned char>(b);
    }

    char16_t toUnicode(unsigned char b) const { return toUnicode_[b]; }
    char toAnsi(char16_t unit) const { return char(toAnsi_[unit]); }

private:
    std::array<char16_t, 256> toUnicode_{};
    std::array<unsigned char, 65536> toAnsi_{};
};

const Cp1252& table() {
    static const Cp1252 instance;
    return instance;
}

} // namespace

QByteArray toAnsi(const QString& text) {
    const Cp1252& t = table();
    QByteArray result(text.size(), Qt::Uninitialized);
    char* out = result.data();
    const char16_t* in = reinterpret_cast<const char16_t*>(text.utf16());
    const char16_t* const end = in + text.size();
    while (in < end) {
        const char16_t unit = *in++;
        // A character beyond the 16-bit range is one character: one "?" for the pair.
        if (unit >= 0xD800 && unit < 0xDC00 && in < end && *in >= 0xDC00 && *in < 0xE000)
            ++in;
        *out++ = t.toAnsi(unit);
    }
    result.truncate(out - result.data());
    return result;
}

QString fromAnsi(const QByteArray& bytes) {
    const Cp1252& t = table();
    QString result(bytes.size(), Qt::Uninitialized);
    QChar* out = result.data();
    for (const char b : bytes)
        *out++ = QChar(t.toUnicode(static_cast<unsigned char>(b)));
    return result;
}
