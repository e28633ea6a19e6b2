/*
 * Checks signed requests. verifyRequest splits the raw query at the last "&Token=", parses the
 * part before it into name/value pairs looked up without case, and finds the Company's password.
 * The expected token is the SHA-256 hex of the percent-decoded signed part followed by the
 * password, both turned from UTF-8 into Windows-1252. It is compared in constant time, and the
 * Time parameter must then parse and lie within 300 seconds of nowUtc.
 */
#include "Protocol.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace {

// ASCII letters compare without case; the lengths are checked first, so std::equal never reads
// past the end of b.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Code points U+0080..U+FFFF that Windows-1252 holds in 0x80..0x9F.
struct Special {
    char32_t cp;
    unsigned char byte;
};
constexpr Special kSpecials[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87},
    {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91},
    {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98},
    {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// Code points above 0xFF that are not in kSpecials become '?'.
char toCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return char(cp);
    // The five bytes that Windows-1252 leaves undefined stand for the C1 controls of the same code.
    if (cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D)
        return char(cp);
    for (const Special& s : kSpecials)
        if (s.cp == cp)
            return char(s.byte);
    return '?';
}

// The sscanf pass checks only the ranges; timegm then builds the UTC time, and converting it back
// catches days that do not exist.
bool parseFields(const std::string& text, const char* format, int expectedLength, std::time_t& out) {
    if (int(text.size()) != expectedLength)
        return false;
    int y, mo, d, h, mi, s;
    char tail[8] = {0};
    // tail with %7s takes the "UTC" suffix in parseTimePart and stays unused with parseStamp's
    // format; only the six numbers are required of n.
    const int n = std::sscanf(text.c_str(), format, &y, &mo, &d, &h, &mi, &s, tail);
    if (n < 6 || y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 ||
        s < 0)
        return false;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    out = timegm(&tm);
    // A day beyond the end of its month (31 February) rolls over in timegm: refuse it.
    std::tm back{};
    return gmtime_r(&out, &back) && back.tm_year == y - 1900 && back.tm_mon == mo - 1 && back.tm_mday == d;
}

bool allDigitsAt(const std::string& text, std::initializer_list<int> positions) {
    for (int p : positions)
        if (p >= int(text.size()) || !std::isdigit(static_cast<unsigned char>(text[size_t(p)])))
            return false;
    return true;
}

} // namespace

QueryParams QueryParams::Parse(std::string_view raw) {
    QueryParams q;
    size_t start = 0;
    // The <= lets a trailing '&' or an empty query yield one empty item, which is skipped; start
    // passes raw.size() only after the last item.
    while (start <= raw.size()) {
        size_t end = raw.find('&', start);
        if (end == std::string_view::npos)
            end = raw.size();
        const std::string_view item = raw.substr(start, end - start);
        if (!item.empty()) {
            const size_t eq = item.find('=');
            if (eq == std::string_view::npos)
                q.items_.emplace_back(percentDecode(item), std::string());
            else
                q.items_.emplace_back(percentDecode(item.substr(0, eq)), percentDecode(item.substr(eq + 1)));
        }
        start = end + 1;
    }
    return q;
}

bool QueryParams::has(std::string_view name) const {
    return std::any_of(items_.begin(), items_.end(), [&](const auto& kv) { return equalNoCase(kv.first, name); });
}

// The first pair with the name wins; a missing name and an empty value both give an empty string,
// so only has tells them apart.
std::string QueryParams::get(std::string_view name) const {
    for (const auto& [key, value] : items_)
        if (equalNoCase(key, name))
            return value;
    return {};
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' is decoded only with two hex digits after it, so "%4" at the end or "%zz" stay
        // literal; '+' is not turned into a space.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string utf8ToCp1252(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4;
        // any other lead byte gives 0.
        int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + size_t(length) > s.size()) {
            out.push_back('?');
            ++i;
            continue;
        }
        // For example, the bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9, which Windows-1252 holds as
        // that same single byte.
        char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + size_t(k)]);
            valid = valid && (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is replaced by '?' and decoding resumes at the next byte, so each
        // continuation byte that follows also yields a '?'.
        if (!valid) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.push_back(toCp1252(cp));
        i += size_t(length);
    }
    return out;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xF]);
    }
    return out;
}

// canonical receives the account's own spelling, which verifyRequest stores as the company however
// the client cased it.
const std::string* findPassword(const Accounts& accounts, const std::string& company, std::string* canonical) {
    for (const auto& [name, password] : accounts)
        if (equalNoCase(name, company)) {
            if (canonical)
                *canonical = name;
            return &password;
        }
    return nullptr;
}

bool parseTimePart(const std::string& text, std::time_t& out) {
    // yyyy-MM-ddThh:mm:ssUTC
    if (text.size() != 22 || text.compare(19, 3, "UTC") != 0 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || !allDigitsAt(text, {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}))
        return false;
    return parseFields(text, "%4d-%2d-%2dT%2d:%2d:%2d%7s", 22, out);
}

bool parseStamp(const std::string& text, std::time_t& out) {
    if (text.size() != 14 || !allDigitsAt(text, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}))
        return false;
    return parseFields(text, "%4d%2d%2d%2d%2d%2d", 14, out);
}

Verification verifyRequest(std::string_view rawQuery, const Accounts& accounts, std::time_t nowUtc) {
    Verification v;
    // rfind takes the last "&Token=", so the signed part may itself contain that text; the token
    // after it is used raw, not percent-decoded.
    const size_t tokenAt = rawQuery.rfind("&Token=");
    if (tokenAt == std::string_view::npos) {
        v.reason = "Missing token";
        return v;
    }
    const std::string_view signedRaw = rawQuery.substr(0, tokenAt);
    const std::string token(rawQuery.substr(tokenAt + 7));
    v.params = QueryParams::Parse(signedRaw);

    const std::string* password = findPassword(accounts, v.params.get("Company"), &v.company);
    if (!password) {
        v.reason = "Unknown company";
        return v;
    }

    // The token covers the parameters as text: the query percent-decoded (UTF-8), in Windows-1252.
    const std::string expected = sha256Hex(utf8ToCp1252(percentDecode(signedRaw)) + utf8ToCp1252(*password));
    // CRYPTO_memcmp takes the same time wherever the bytes differ; the length check before it
    // keeps the comparison within both strings.
    const bool tokenOk =
        expected.size() == token.size() && CRYPTO_memcmp(expected.data(), token.data(), token.size()) == 0;
    if (!tokenOk) {
        v.reason = "Invalid token";
        return v;
    }

    std::time_t sent = 0;
    if (!parseTimePart(v.params.get("Time"), sent)) {
        v.reason = "Missing or malformed time";
        return v;
    }
    if (std::llabs(static_cast<long long>(sent) - static_cast<long long>(nowUtc)) > 300) {
        v.reason = "Time is more than 5 minutes off";
        return v;
    }
    v.ok = true;
    return v;
}
