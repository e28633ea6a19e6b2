/*
 * Tests the conversion between single-byte text and QString through fromAnsi and toAnsi. It checks
 * known byte-to-character pairs in both directions, a round trip of all 256 byte values, and that
 * characters outside the code page become one '?'. It also compares toAnsi with iconv's
 * WINDOWS-1252 converter over the whole 16-bit range. The concurrency test depends on being
 * declared first in the file, so that under the default order it is the first use of the
 * conversion.
 */
#include "Ansi.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <ostream>
#include <thread>
#include <vector>

// Lets gtest print QString values as quoted text in failure messages instead of raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Returns the byte values 0 to 255 in order, so index b holds byte b.
QByteArray allBytes() {
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

} // namespace

// Runs first, so the tables are built while several threads convert at once.
TEST(Ansi, ConcurrentFirstUseGivesTheSameResult) {
    // 200 copies give each thread 51200 bytes to convert, which makes it more likely that the four
    // conversions overlap.
    const QByteArray bytes = allBytes().repeated(200);
    // One slot per thread, and each lambda writes only its own slot, so the threads share only the
    // read-only input.
    std::vector<QString> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&bytes, &result] { result = fromAnsi(bytes); });
    for (auto& t : threads)
        t.join();
    for (const auto& result : results) {
        // Each byte must give exactly one UTF-16 unit, and converting back must restore the input,
        // whichever thread ran first.
        EXPECT_EQ(result.size(), bytes.size());
        EXPECT_EQ(toAnsi(result), bytes);
    }
}

TEST(Ansi, KnownCharacters) {
    struct Case {
        unsigned char byte;
        char16_t unit;
    };
    // Each pair is checked in both directions. The last five bytes map to the control character of
    // the same value, which the iconv test below treats as the code page's undefined bytes.
    const Case cases[] = {
        {0x00, u'\0'},     {0x41, u'A'},      {0x80, u'\u20AC'}, {0x8A, u'\u0160'}, {0x99, u'\u2122'},
        {0x9F, u'\u0178'}, {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'}, {0x81, u'\u0081'}, {0x8D, u'\u008D'},
        {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x9D, u'\u009D'},
    };
    for (const Case& c : cases) {
        const QByteArray byte(1, char(c.byte));
        // Streaming the byte value names the failing case in the message.
        EXPECT_EQ(fromAnsi(byte), QString(QChar(c.unit))) << int(c.byte);
        EXPECT_EQ(toAnsi(QString(QChar(c.unit))), byte) << int(c.byte);
    }
}

TEST(Ansi, EveryByteRoundTrips) {
    const QByteArray bytes = allBytes();
    const QString text = fromAnsi(bytes);
    // A size other than 256 means some byte did not map to exactly one unit, so the round trip
    // below could not match and the test stops here.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toAnsi(text), bytes);
    // Empty input in either direction gives empty output.
    EXPECT_TRUE(fromAnsi(QByteArray()).isEmpty());
    EXPECT_TRUE(toAnsi(QString()).isEmpty());
}

TEST(Ansi, UnrepresentableCharactersBecomeOneQuestionMark) {
    struct Case {
        QString text;
        const char* expected;
    };
    // A character without a byte in the code page becomes a single '?', and the characters around
    // it are kept. This holds for a surrogate pair that stands for one character and for each lone
    // surrogate.
    const Case cases[] = {
        {QStringLiteral(u"caf\u00E9 \u0100"), "caf\xE9 ?"},
        {QStringLiteral(u"\u4E2D\u6587"), "??"},
        {QStringLiteral(u"a\u0080b"), "a?b"}, // U+0080 is not a character of the code page (0x80 is the euro sign)
        {QString::fromUtf8("x\xF0\x9F\x98\x80y"), "x?y"},  // one character outside the 16-bit range
        {QString(QChar(0xD800)) + QLatin1Char('z'), "?z"}, // lone surrogate
        {QString(QChar(0xDC00)), "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toAnsi(c.text), QByteArray(c.expected)) << c.text.toStdString();
}

// Every character of the 16-bit range against the C library's own converter.
TEST(Ansi, ToAnsiAgreesWithIconvOverTheWholeRange) {
    // iconv_open returns (iconv_t)-1 when the pair of encodings is not available, and the test
    // fails there.
    iconv_t cd = iconv_open("WINDOWS-1252", "UTF-16LE");
    ASSERT_NE(cd, iconv_t(-1));
    int mismatches = 0;
    for (char32_t u = 0; u < 0x10000; ++u) {
        // Lone surrogates are skipped here because they are not characters that iconv converts;
        // the test above covers them.
        if (u >= 0xD800 && u < 0xE000)
            continue;
        // The low byte comes first, as UTF-16LE requires.
        char in[2] = {char(u & 0xFF), char(u >> 8)};
        char out[4];
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = 2, outLeft = sizeof out;
        // Passing only nulls resets the converter's state, so an earlier failed conversion cannot
        // affect this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const bool converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != std::size_t(-1);
        const bool undefinedByte = u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D;
        // The expected bytes are iconv's output when it converted. Otherwise they are the
        // same-valued byte for the five undefined values, and otherwise a single '?'.
        const QByteArray expected = converted       ? QByteArray(out, int(sizeof out - outLeft))
                                    : undefinedByte ? QByteArray(1, char(u))
                                                    : QByteArray("?");
        // Only the first nine mismatches are reported one by one, but the count still includes
        // every mismatch.
        if (toAnsi(QString(QChar(char16_t(u)))) != expected && ++mismatches < 10)
            ADD_FAILURE() << "U+" << std::hex << unsigned(u);
    }
    iconv_close(cd);
    EXPECT_EQ(mismatches, 0);
}
