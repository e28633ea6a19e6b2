#include "TextOrder.h"

#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

using icu::UnicodeSet;
using icu::UnicodeSetIterator;
using icu::UnicodeString;

struct TextOrder::Impl {
    bool plain = true;
    UCollator* collator = nullptr;
    // For texts of plain ASCII: the rank of each character in the collation (0: ignorable), and a
    // character for each rank. Empty when the collation joins or splits ASCII characters.
    std::vector<unsigned char> asciiRank;
    std::vector<char16_t> rankChar;

    ~Impl() {
        if (collator)
            ucol_close(collator);
    }
    void rankAscii();
    void addCollationKey(std::vector<unsigned char>& bytes, const char16_t* text, int32_t length) const;
};

namespace {
bool allAscii(const UnicodeString& s) {
    for (int32_t i = 0; i < s.length(); ++i) {
        if (s.charAt(i) >= 0x80)
            return false;
    }
    return true;
}

// Whether the collation treats some run of ASCII characters as one (contraction) or one as
// several (expansion), so that ASCII texts do not collate character by character.
bool asciiCollatesPerCharacter(const UCollator* collator) {
    UErrorCode status = U_ZERO_ERROR;
    USet* contractions = uset_openEmpty();
    USet* expansions = uset_openEmpty();
    ucol_getContractionsAndExpansions(collator, contractions, expansions, true, &status);
    bool perCharacter = U_SUCCESS(status);
    for (USet* set : {contractions, expansions}) {
        const UnicodeSet* unicodeSet = UnicodeSet::fromUSet(set);
        for (int32_t i = 0; perCharacter && i < unicodeSet->getRangeCount(); ++i) {
            if (unicodeSet->getRangeStart(i) < 0x80)
                perCharacter = false;
        }
        UnicodeSetIterator it(*unicodeSet);
        while (perCharacter && it.next()) {
            if (it.isString() && allAscii(it.getString()))
                perCharacter = false;
        }
    }
    uset_close(contractions);
    uset_close(expansions);
    return perCharacter;
}
} // namespace

void TextOrder::Impl::rankAscii() {
    if (!asciiCollatesPerCharacter(collator))
        return;
    std::vector<char16_t> chars;
    for (char16_t c = 0; c < 0x80; ++c) {
        if (ucol_strcoll(collator, &c, 1, nullptr, 0) != UCOL_EQUAL)
            chars.push_back(c);
    }
    std::stable_sort(chars.begin(), chars.end(),
                     [&](char16_t a, char16_t b) { return ucol_strcoll(collator, &a, 1, &b, 1) == UCOL_LESS; });
    asciiRank.assign(0x80, 0);
    rankChar.assign(1, 0);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i == 0 || ucol_strcoll(collator, &chars[i - 1], 1, &chars[i], 1) != UCOL_EQUAL)
            rankChar.push_back(chars[i]);
        asciiRank[chars[i]] = static_cast<unsigned char>(rankChar.size() - 1);
    }
}

void TextOrder::Impl::addCollationKey(std::vector<unsigned char>& bytes, const char16_t* text, int32_t length) const {
    const std::size_t at = bytes.size();
    std::size_t room = std::size_t(length) * 4 + 16;
    for (;;) {
        bytes.resize(at + room);
        const int32_t needed =
            ucol_getSortKey(collator, reinterpret_cast<const UChar*>(text), length, bytes.data() + at, int32_t(room));
        if (needed <= 0) {
            bytes.resize(at);
            return;
        }
        if (std::size_t(needed) <= room) {
            bytes.resize(at + std::size_t(needed));
            return;
        }
        room = std::size_t(needed);
    }
}

TextOrder::TextOrder(const QLocale& locale) : d_(std::make_unique<Impl>()) {
    if (locale.language() == QLocale::C)
        return;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(locale.name().toLatin1().constData(), &status);
    if (U_FAILURE(status)) {
        if (collator)
            ucol_close(collator);
        return; // no collation for it: the plain order
    }
    // Secondary strength tells accents apart but not letter case. Normalisation stays off: texts in
    // the usual composed form (FCD) collate the same without it, at a good part of the cost.
    ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, UCOL_OFF, &status);
    ucol_setStrength(collator, UCOL_SECONDARY);
    d_->collator = collator;
    d_->plain = false;
    d_->rankAscii();
}

TextOrder::~TextOrder() = default;

TextOrder::Keys TextOrder::newKeys(std::size_t expected) const {
    Keys keys(*this);
    keys.offsets_.reserve(expected + 1);
    keys.bytes_.reserve(expected * 32);
    keys.asciiRanks_ = !d_->plain && !d_->rankChar.empty();
    return keys;
}

void TextOrder::Keys::add(QStringView text) {
    const Impl& d = *order_.d_;
    const qsizetype n = text.size();
    const std::size_t at = bytes_.size();
    if (d.plain) {
        // Case-folded code points in UTF-8, which compares as bytes in code point order.
        bytes_.resize(at + 3 * std::size_t(n)); // a surrogate pair takes 4 bytes for its 2 units
        unsigned char* out = bytes_.data() + at;
        for (qsizetype i = 0; i < n; ++i) {
            char32_t u = text[i].unicode();
            if (u < 0x80) {
                *out++ = (u >= 'A' && u <= 'Z') ? u + ('a' - 'A') : u;
                continue;
            }
            if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate())
                u = QChar::surrogateToUcs4(char16_t(u), text[++i].unicode());
            u = QChar::toCaseFolded(u);
            if (u < 0x800) {
                *out++ = 0xC0 | (u >> 6);
            } else if (u < 0x10000) {
                *out++ = 0xE0 | (u >> 12);
                *out++ = 0x80 | ((u >> 6) & 0x3F);
            } else {
                *out++ = 0xF0 | (u >> 18);
                *out++ = 0x80 | ((u >> 12) & 0x3F);
                *out++ = 0x80 | ((u >> 6) & 0x3F);
            }
            *out++ = 0x80 | (u & 0x3F);
        }
        bytes_.resize(out - bytes_.data());
    } else {
        if (asciiRanks_) {
            // While every text is ASCII, a key is the characters' ranks: the same order as the
            // collation's own keys, at a fraction of the cost.
            bytes_.resize(at + std::size_t(n));
            unsigned char* out = bytes_.data() + at;
            qsizetype i = 0;
            for (; i < n; ++i) {
                const char16_t u = text[i].unicode();
                if (u >= 0x80)
                    break;
                if (const unsigned char rank = d.asciiRank[u])
                    *out++ = rank;
            }
            if (i == n) {
                bytes_.resize(out - bytes_.data());
                offsets_.push_back(bytes_.size());
                return;
            }
            bytes_.resize(at);
            switchToCollationKeys();
        }
        d.addCollationKey(bytes_, text.utf16(), int32_t(n));
    }
    offsets_.push_back(bytes_.size());
}

void TextOrder::Keys::switchToCollationKeys() {
    const Impl& d = *order_.d_;
    asciiRanks_ = false;
    std::vector<unsigned char> ranks;
    ranks.swap(bytes_);
    bytes_.reserve(ranks.size() * 3);
    std::u16string text;
    for (std::size_t k = 0; k + 1 < offsets_.size(); ++k) {
        // Ignorable characters and letter case never count, so one character per rank will do.
        text.clear();
        for (std::size_t b = offsets_[k]; b < offsets_[k + 1]; ++b)
            text.push_back(d.rankChar[ranks[b]]);
        offsets_[k] = bytes_.size();
        d.addCollationKey(bytes_, text.data(), int32_t(text.size()));
    }
    offsets_.back() = bytes_.size();
}

bool TextOrder::Keys::equal(int a, int b) const {
    const std::size_t la = offsets_[a + 1] - offsets_[a];
    const std::size_t lb = offsets_[b + 1] - offsets_[b];
    return la == lb && std::memcmp(bytes_.data() + offsets_[a], bytes_.data() + offsets_[b], la) == 0;
}

namespace {
// One text during the sort: the next 8 bytes of its key from the current depth, how many key bytes
// are left from there (9 standing for "more than 8"), and its position.
struct SortItem {
    std::uint64_t chunk;
    std::uint32_t left;
    std::int32_t position;
};

// Sorts on 8 bytes at a time, kept beside the position so that the comparisons stay in the array;
// only groups that tie on all 8 bytes and go on look further into their keys.
void sortFrom(SortItem* first, SortItem* last, std::size_t depth, const unsigned char* bytes,
              const std::vector<std::size_t>& offsets) {
    for (SortItem* it = first; it != last; ++it) {
        const std::size_t begin = offsets[it->position];
        const std::size_t length = offsets[it->position + 1] - begin;
        const std::size_t left = length > depth ? length - depth : 0;
        const std::size_t take = std::min<std::size_t>(left, 8);
        std::uint64_t chunk = 0;
        if (take == 8) {
            std::memcpy(&chunk, bytes + begin + depth, 8);
            chunk = qFromBigEndian(chunk);
        } else {
            for (std::size_t i = 0; i < take; ++i)
                chunk |= std::uint64_t(bytes[begin + depth + i]) << (56 - 8 * i);
        }
        it->chunk = chunk;
        it->left = std::uint32_t(std::min<std::size_t>(left, 9));
    }
    std::sort(first, last, [](const SortItem& a, const SortItem& b) {
        if (a.chunk != b.chunk)
            return a.chunk < b.chunk;
        if (a.left != b.left)
            return a.left < b.left;
        return a.position < b.position;
    });
    for (SortItem* run = first; run != last;) {
        SortItem* end = run + 1;
        while (end != last && end->chunk == run->chunk && end->left == run->left)
            ++end;
        if (run->left == 9 && end - run > 1)
            sortFrom(run, end, depth + 8, bytes, offsets);
        run = end;
    }
}
} // namespace

std::vector<int> TextOrder::Keys::sortedPositions() const {
    const std::size_t n = size();
    std::vector<SortItem> items(n);
    for (std::size_t i = 0; i < n; ++i)
        items[i].position = std::int32_t(i);
    if (n > 1)
        sortFrom(items.data(), items.data() + n, 0, bytes_.data(), offsets_);
    std::vector<int> positions(n);
    for (std::size_t i = 0; i < n; ++i)
        positions[i] = items[i].position;
    return positions;
}

std::vector<int> TextOrder::sortedPositions(const std::vector<QString>& texts) const {
    Keys keys = newKeys(texts.size());
    for (const QString& t : texts)
        keys.add(t);
    return keys.sortedPositions();
}

QStringList TextOrder::sortedDistinct(const std::vector<QString>& texts) const {
    Keys keys = newKeys(texts.size());
    for (const QString& t : texts)
        keys.add(t);
    QStringList out;
    int previous = -1;
    for (int p : keys.sortedPositions()) {
        if (previous < 0 || !keys.equal(previous, p))
            out.append(texts[p]);
        previous = p;
    }
    return out;
}
