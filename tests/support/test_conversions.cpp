/*
 * Tests the text, number and date conversion helpers against fixed tables of inputs and expected
 * outputs. A DateTime is a day number whose whole part counts days from 30 December 1899 and whose
 * fraction is the time of day, as the calendar round-trip cases show. Tests that change
 * processFormats hold a FormatsGuard, so the changes end with the test. The other tests rely on
 * the default formats, which show dates as dd/mm/yyyy and times with colons.
 */
#include "Conversions.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Restores the process formats a test changed.
class FormatsGuard {
public:
    // Copies the current process formats on construction, and the destructor writes the copy back.
    // This restore also happens when a failed ASSERT returns from the test early.
    FormatsGuard() : saved_(processFormats()) {}
    ~FormatsGuard() { processFormats() = saved_; }

private:
    FormatSettings saved_;
};

const DateTime march5th2024 = 45356; // 5 March 2024

// Builds a DateTime by adding the time fraction to the day number. encodeDate and encodeTime throw
// EConvertError on invalid parts, as the round-trip test shows.
DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return encodeDate(y, mo, d) + encodeTime(h, mi, s, ms);
}

} // namespace

TEST(Conversions, BoolToStrAndInttoStr) {
    EXPECT_EQ(BoolToStr(true, "1", "0"), "1");
    EXPECT_EQ(BoolToStr(false, "1", "0"), "0");

    struct Case {
        int number, width;
        const char* expected;
    };
    // A width pads with leading blanks up to that many characters, and a negative or too-small
    // width leaves the number as it is. Width 300 is checked only for its capped length of 255,
    // hence the null expected text.
    const Case cases[] = {
        {7, 3, "  7"}, {12345, 3, "12345"}, {-5, 4, "  -5"}, {0, 0, "0"}, {42, -3, "42"}, {1, 300, nullptr},
    };
    for (const Case& c : cases) {
        const QString text = InttoStr(c.number, c.width);
        if (c.expected)
            EXPECT_EQ(text, c.expected) << c.number << " width " << c.width;
        else
            EXPECT_EQ(text.size(), 255) << "width is capped at 255";
    }
}

TEST(Conversions, TrimBlanksTakesEveryCharacterUpToTheBlankOffBothEnds) {
    struct Case {
        QString in, out;
    };
    // Tab, CR, LF and the controls 0x01 and 0x1F are all removed from both ends. Blanks inside the
    // text stay, and U+00A0, which lies above the blank, is kept.
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {" \t\r\n\x01"
         "both ends\x1f ",
         "both ends"},
        {"inner  \t blanks", "inner  \t blanks"},
        {"\t \n", ""},
        {QString(QChar(0xA0)) + "x" + QChar(0xA0), QString(QChar(0xA0)) + "x" + QChar(0xA0)}, // no-break space stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimBlanks(c.in), c.out) << c.in.toStdString();
}

TEST(Conversions, NextStrItemTakesItemsOffTheFront) {
    // Each call removes one item and its separator from the front of s, and the flag trims only
    // the returned item. The calls give 'a', then ' b', then the empty item between the two dots,
    // then 'c', which leaves s empty. A further call on the empty string returns an empty item.
    QString s = " a . b..c ";
    EXPECT_EQ(NextStrItem(s, '.', true), "a");
    EXPECT_EQ(s, " b..c ") << "the rest is not trimmed";
    EXPECT_EQ(NextStrItem(s, '.', false), " b");
    EXPECT_EQ(NextStrItem(s, '.', true), "");
    EXPECT_EQ(NextStrItem(s, '.', true), "c");
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(NextStrItem(s, '.', true), "");
}

TEST(Conversions, IpToDword) {
    struct Case {
        const char* text;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"192.168.1.10", 0xC0A8010Au},
        {"10.0.0", 0x0A0000FFu},            // a missing part counts as 255
        {"", 0},                            //
        {"1.x.3.4", 0x01FF0304u},           // unreadable part counts as 255
        {" 1 . 2 . 3 . 4 .9", 0x01020304u}, // trimmed, text after the fourth part ignored
        {"1.256.0.0", 0x02000000u},         // items above 255 spill into the higher byte
        {"0x7F.0.0.1", 0x7F000001u},        // items follow the integer notations
    };
    for (const Case& c : cases)
        EXPECT_EQ(IpToDword(c.text), c.expected) << c.text;
}

TEST(Conversions, DatetoStrFillsPlaceholdersOnce) {
    struct Case {
        const char* pattern;
        const char* expected;
    };
    // The date is 5 March 2024 plus 0.75, and the time part must not show. Placeholders work in
    // either letter case, with jjjj and jj also meaning the year. After the first of each is used,
    // leftover letters can be taken by the single-letter forms, as in the second DD turning into
    // 5D.
    const Case cases[] = {
        {"yyyy-MM-dd", "2024-03-05"},
        {"yyyyMMdd", "20240305"},
        {"D-M-YY", "5-3-24"},
        {"dd/mm/yyyy", "05/03/2024"},
        {"DD/MM/YYYY DD", "05/03/2024 5D"}, // only the first of each placeholder is replaced
        {"jjjj.mm.dd", "2024.03.05"},
        {"dd-mm-jj", "05-03-24"},
        {"Date dd", "5ate 05"}, // a stray d is taken by the plain day
        {"<-+->", "<-+->"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DatetoStr(march5th2024 + 0.75, c.pattern), c.expected) << c.pattern;
}

TEST(Conversions, DatetoStrOfAnUnsplittableDateShows1980) {
    // Values that are too large, too negative, NaN or infinite cannot be split into year, month
    // and day, and each of them gives the fixed text 01/01/1980.
    for (const DateTime bad : {1.0e12, -1.0e9, std::nan(""), double(INFINITY)})
        EXPECT_EQ(DatetoStr(bad, "dd/mm/yyyy"), "01/01/1980") << bad;
}

TEST(Conversions, TimeToStr) {
    // t is 13:05:09.007 on 5 March 2024.
    const DateTime t = at(2024, 3, 5, 13, 5, 9, 7);
    struct Case {
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"hh:mm:ss.mmm", "13:05:09.007"},
        {"hhmmss", "130509"},
        {"ss.mmm", "09.05m"}, // the first mm takes the minutes
        {"HH:MM:SS", "13:05:09"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeToStr(t, c.pattern), c.expected) << c.pattern;
    // NoTime gives '-' whatever the pattern.
    EXPECT_EQ(TimeToStr(NoTime, "hh:mm:ss"), "-");
    EXPECT_EQ(TimeToStr(NoTime, "anything"), "-");
    // Rounded to the millisecond as a whole: just before midnight becomes 00:00:00.000.
    EXPECT_EQ(TimeToStr(march5th2024 + 0.9999999999, "hh:mm:ss.mmm"), "00:00:00.000");
}

TEST(Conversions, StrToDate) {
    struct Case {
        const char* text;
        int expected;
    };
    // The parts may be split by slash, dash or dot, in day-first or year-first order. Two-digit
    // years from 80 up are 19xx, so 1/1/80 is 29221. A date that is invalid or cannot be read
    // gives 0, which is also the real day number of 30/12/1899, so the result alone cannot tell
    // the epoch from a failure.
    const Case cases[] = {
        {"25/03/2001", 36975},
        {"2001-03-25", 36975},
        {"25.3.01", 36975},
        {"1/1/80", 29221},
        {"31/12/79", 65745},   // two-digit years below 80 are 20xx
        {"29/02/2024", 45351}, // leap day
        {"31/02/2001", 0},
        {"", 0},
        {"abc", 0},
        {"29/02/2023", 0},
        {"25/03/70000", 0},
        {"25/03", 36610},  // a missing year reads as 0, that is 2000
        {"30/12/1899", 0}, // the day number of the epoch itself
        {"01/01/1800", -36522},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToDate(c.text), c.expected) << c.text;
}

TEST(Conversions, StrToFloatDefFollowsTheDecimalSeparator) {
    // Restores the decimal separator that this test changes.
    FormatsGuard guard;
    processFormats().DecimalSeparator = '.';
    struct Case {
        const char* text;
        long double expected;
    };
    const long double def = -99;
    // Comma and point are both read as the decimal mark whatever the separator, so text with both,
    // such as 1,234.5, gives the default. The default is also returned for inf, nan, hexadecimal,
    // a bare exponent and inner blanks. Blanks around the number are allowed.
    const Case cases[] = {
        {"3,14", 3.14L},  {"3.14", 3.14L},
        {"1,234.5", def}, {" -2.5e3 ", -2500.0L},
        {"+.5", 0.5L},    {"5.", 5.0L},
        {"", def},        {"abc", def},
        {"1e", def},      {"inf", def},
        {"nan", def},     {"0x10", def},
        {"1 2", def},     {"52.0905123", 52.0905123L},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(double(StrToFloatDef(c.text, def)), double(c.expected)) << c.text;

    // With ',' set, both marks are still accepted and text with both still fails.
    processFormats().DecimalSeparator = ',';
    EXPECT_DOUBLE_EQ(double(StrToFloatDef("3.14", def)), 3.14);
    EXPECT_DOUBLE_EQ(double(StrToFloatDef("3,14", def)), 3.14);
    EXPECT_DOUBLE_EQ(double(StrToFloatDef("1.234,5", def)), double(def));
}

TEST(Conversions, StrToIntDefNotations) {
    struct Case {
        const char* text;
        int expected;
    };
    const int def = -7;
    // Hexadecimal is written with 0x, 0X, x or $, or with a lower-case h suffix. Binary uses a
    // lower-case 0b prefix or b suffix. Decimal text must fit a signed 32-bit int, while
    // hexadecimal and binary may use all 32 bits and wrap to negative values, as -1 for $FFFFFFFF
    // and for 32 ones shows. One more digit gives the default, and a sign may stand before the $
    // form.
    const Case cases[] = {
        {"0x1F", 31},
        {"1Fh", 31},
        {"$1f", 31},
        {"0X1F", 31},
        {"x1f", 31},
        {"0b101", 5},
        {"101b", 5},
        {" 42 ", 42},
        {"-42", -42},
        {"+42", 42},
        {"1FH", def}, // only a lower-case h is a suffix
        {"0B101", def},
        {"", def},
        {"abc", def},
        {"2147483647", 2147483647},
        {"-2147483648", int(0x80000000u)},
        {"2147483648", def},
        {"$FFFFFFFF", -1}, // hexadecimal fills all 32 bits
        {"$100000000", def},
        {"-$10", -16},
        {"0x1b", 27}, // a hexadecimal prefix wins over the binary suffix
        {"-0x1b", -27},
        {"$1b", 27},
        {"12b", def}, // not binary digits
        {"b", def},
        {"0b", def},
        {"11111111111111111111111111111111b", -1},
        {"111111111111111111111111111111111b", def}, // 33 bits
        {"$", def},
        {"-", def},
        {"0x", def},
        {"1 2", def},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrToIntDef(c.text, def), c.expected) << c.text;
}

TEST(Conversions, StrToIntAgreesWithStrToIntDefAndNamesTheRewrittenText) {
    // For valid text, StrToInt returns the same value as StrToIntDef.
    for (const char* text : {"0x1F", "1Fh", "0b101", "101b", " 42 ", "$FFFFFFFF", "0x1b"})
        EXPECT_EQ(StrToInt(text), StrToIntDef(text, 0)) << text;

    struct Case {
        const char* text;
        const char* message;
    };
    // The message quotes the text as rewritten for parsing. The text is trimmed, hexadecimal forms
    // become $ followed by upper-case digits, and binary forms get a b suffix.
    const Case cases[] = {
        {"1Gh", "'$1G' is not a valid integer value"},    {"0x1G", "'$1G' is not a valid integer value"},
        {" abc ", "'abc' is not a valid integer value"},  {"", "'' is not a valid integer value"},
        {"0b102", "'102b' is not a valid integer value"}, {"99999999999", "'99999999999' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        try {
            StrToInt(c.text);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(Conversions, HexTextRoundTrip) {
    // Each byte is written as two upper-case digits. Reading accepts lower-case digits and returns
    // the number of bytes read.
    EXPECT_EQ(ByteArrToHexStr(QByteArray::fromHex("0aff")), "0AFF");
    EXPECT_EQ(ByteArrToHexStr(ByteArray()), "");

    ByteArray bytes;
    EXPECT_EQ(HexStrToByteArr("0aff", bytes), 2);
    EXPECT_EQ(bytes, QByteArray::fromHex("0aff"));

    ByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    ByteArray back;
    // All 256 byte values must survive the round trip.
    EXPECT_EQ(HexStrToByteArr(ByteArrToHexStr(all), back), 256);
    EXPECT_EQ(back, all);

    // Empty text gives 0 and clears the array.
    EXPECT_EQ(HexStrToByteArr("", bytes), 0);
    EXPECT_TRUE(bytes.isEmpty());
}

TEST(Conversions, HexStrToByteArrFailures) {
    ByteArray bytes = "keep";
    // Odd length is rejected with -1 before the array is changed.
    EXPECT_EQ(HexStrToByteArr("ABC", bytes), -1);
    EXPECT_EQ(bytes, "keep") << "odd length leaves the array untouched";

    // Any character that is not a hex digit, including a sign, a blank or a non-ASCII letter,
    // throws EConvertError, and its message quotes the $-prefixed text given to the integer
    // parser.
    for (const char* bad : {"0G", "+1", " 1", "12x4", "é1"}) {
        try {
            HexStrToByteArr(QString::fromUtf8(bad), bytes);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.message().startsWith("'$")) << e.message().toStdString();
        }
    }
    try {
        // The digits are read in pairs, so the message names only the failing pair g4, written
        // upper-case after $.
        HexStrToByteArr("12g4", bytes);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "'$G4' is not a valid integer value");
    }
}

TEST(Conversions, CalendarRoundTripIncludingNegativeDays) {
    struct Case {
        int y, m, d;
        DateTime value;
    };
    // The epoch day 30/12/1899 is 0, and earlier days are negative. The valid range runs from
    // 1/1/1 (-693593) to 31/12/9999 (2958465).
    const Case cases[] = {
        {1899, 12, 30, 0},  {1899, 12, 29, -1},      {1900, 1, 1, 2},      {2024, 3, 5, 45356},
        {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {2000, 2, 29, 36585}, {1600, 3, 1, -109511},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(encodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
        int y, m, d;
        // Each day number is decoded again after a quarter day is added, which must not change its
        // date, including for negative days.
        ASSERT_TRUE(decodeDate(composeDateTime(c.value, 0.25), y, m, d));
        // Packs year, month and day into one number such as 20240305, so that one comparison
        // checks all three.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.value;
    }
    DateTime dummy;
    // tryEncodeDate returns false for invalid dates such as 29 February in a non-leap year, year 0
    // or month 13, whereas encodeDate and encodeTime throw.
    EXPECT_FALSE(tryEncodeDate(2023, 2, 29, dummy));
    EXPECT_FALSE(tryEncodeDate(0, 1, 1, dummy));
    EXPECT_FALSE(tryEncodeDate(2024, 13, 1, dummy));
    EXPECT_THROW(encodeDate(2024, 4, 31), EConvertError);
    EXPECT_THROW(encodeTime(24, 0, 0, 0), EConvertError);

    int y, m, d;
    // One day past either end of the range cannot be decoded.
    EXPECT_FALSE(decodeDate(2958466, y, m, d));
    EXPECT_FALSE(decodeDate(-693594, y, m, d));

    // Before the epoch the day counts toward zero and the time of day is the absolute fraction.
    int h, mi, s, ms;
    // -1.25 is day -1 with a fraction of 0.25, which is 6 hours.
    decodeTime(-1.25, h, mi, s, ms);
    EXPECT_EQ(h, 6);
    ASSERT_TRUE(decodeDate(-1.25, y, m, d));
    EXPECT_EQ(d, 29);
    // -0.5 truncates toward zero to day 0, which is 30 December 1899, and not to day -1.
    ASSERT_TRUE(decodeDate(-0.5, y, m, d));
    EXPECT_EQ(d, 30);
    // composeDateTime applies the time with the sign of the day, so day -1 at 6:00 gives -1.25.
    EXPECT_DOUBLE_EQ(composeDateTime(-1, encodeTime(6, 0, 0, 0)), -1.25);
    EXPECT_DOUBLE_EQ(composeDateTime(45356, encodeTime(6, 0, 0, 0)), 45356.25);
}

TEST(Conversions, DateTimeToStrUsesTheProcessFormats) {
    FormatsGuard guard;
    // t is 16 December 2026 at 09:30:05.042.
    const DateTime t = at(2026, 12, 16, 9, 30, 5, 42);
    EXPECT_EQ(dateTimeToStr(t), "16/12/2026 09:30:05");
    EXPECT_EQ(timeOfDayToStr(t), "09:30:05");

    // The date separator replaces each / of the short format, and the long time format decides the
    // time part, giving 2026-12-16 9:30:05.042.
    processFormats().DateSeparator = '-';
    processFormats().ShortDateFormat = "yyyy/mm/dd";
    processFormats().LongTimeFormat = "h:mm:ss.zzz";
    EXPECT_EQ(dateTimeToStr(t), "2026-12-16 9:30:05.042");

    struct Case {
        const char* format;
        const char* expected;
    };
    // Quoted text is copied as written, nn and an mm right after an hour are minutes, and z gives
    // the milliseconds without padding.
    const Case cases[] = {
        {"d-m-yy", "16-12-26"}, {"hh:nn", "09:30"}, {"hh 'at' mm", "09 at 30"}, // m right after an hour means minutes
        {"\"dd\" dd", "dd 16"}, {"z", "42"},
    };
    // With ':' as the time separator, the colon in hh:nn comes out as a colon.
    processFormats().TimeSeparator = ':';
    for (const Case& c : cases)
        EXPECT_EQ(formatDateTime(c.format, t), c.expected) << c.format;
}
