#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Small scans of UTF-8 text shared by the reply's parser, its table and its replacement of characters
// above 127.

// Index of the first byte above 127 among the n bytes at p, n when there is none; eight bytes at a time.
inline std::size_t firstHighByte(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    return i;
}

// Length of the valid UTF-8 sequence at p (shortest form, no surrogate, at most U+10FFFF), 0 if invalid.
inline int utf8SequenceLength(const unsigned char* p, const unsigned char* end, char32_t& cp) {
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

// Characters at or below the space trimmed from both ends (they are all single bytes in UTF-8).
inline std::string_view trimControl(std::string_view s) {
    if (s.empty() || (static_cast<unsigned char>(s.front()) > ' ' && static_cast<unsigned char>(s.back()) > ' '))
        return s;
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}
