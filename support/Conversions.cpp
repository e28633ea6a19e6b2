/*
 * Converts between text, integers, byte arrays and date-time values, where a date-time counts days
 * from 1899-12-30 with the time of day as its fraction. Dates pass through a day count relative to
 * 1970-01-01, with unixEpochDays shifting between the two origins, and decodeDate and decodeTime
 * both split a value through splitDateTime. Integer parsing runs in two steps: rewriteInteger
 * normalizes suffix and binary notations, then parseInteger reads the result. Parsing and
 * formatting read the one mutable FormatSettings from processFormats, so changes there affect
 * every later call.
 */
#include "Conversions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

constexpr qint64 msPerDay = 86400000;
// 1899-12-30 counted from 1970-01-01.
constexpr qint64 unixEpochDays = -25569;
// 0001-01-01 and 9999-12-31 as date-time values.
constexpr qint64 firstDay = -693593;
constexpr qint64 lastDay = 2958465;

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so doy needs no leap-year test, and
    // January and February belong to the previous year. Tracing month 1, day 1 of 1970: y becomes
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 gives 0.
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, so each era is a
    // full 400-year block of 146097 days.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

void civilFromDays(qint64 z, int& year, int& month, int& day) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = unsigned(z - era * 146097);
    // Removes the leap days inside the era before dividing by 365, giving the year of the era for
    // years that start in March.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so values 10 and 11 are January and February, which then count
    // toward the next year.
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(qint64(yoe) + era * 400 + (month <= 2));
}

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; tryEncodeDate checks the month before calling this.
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Whole days and milliseconds of the day, rounded to the millisecond as a whole. The day count goes
// toward zero and the time of day is the absolute fraction, so -1.25 is 1899-12-29 06:00.
bool splitDateTime(DateTime dt, qint64& days, qint64& msOfDay) {
    // Values beyond ten million days are rejected so that multiplying by milliseconds per day and
    // rounding to qint64 stays in range.
    if (!std::isfinite(dt) || std::fabs(dt) > 1.0e7)
        return false;
    const qint64 ms = std::llround(dt * double(msPerDay));
    days = ms / msPerDay;
    // Because days truncates toward zero and msOfDay takes the absolute remainder, -0.25 and 0.25
    // both decode to day 0 at 06:00.
    msOfDay = std::llabs(ms) % msPerDay;
    return true;
}

// Position of the first occurrence of an ASCII placeholder, ignoring ASCII case.
qsizetype findPlaceholder(const QString& s, const char* placeholder, qsizetype from = 0) {
    const qsizetype n = qsizetype(std::char_traits<char>::length(placeholder));
    // Only the text is lowered, so the placeholder must be given in lower case; non-ASCII
    // characters compare unchanged.
    for (qsizetype i = from; i + n <= s.size(); ++i) {
        qsizetype k = 0;
        while (k < n) {
            const char16_t c = s[i + k].unicode();
            const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
            if (lower != char16_t(placeholder[k]))
                break;
            ++k;
        }
        if (k == n)
            return i;
    }
    return -1;
}

void replaceFirst(QString& s, const char* placeholder, const QString& value) {
    const qsizetype at = findPlaceholder(s, placeholder);
    if (at >= 0)
        s.replace(at, qsizetype(std::char_traits<char>::length(placeholder)), value);
}

QString zeroPadded(int value, int width) {
    // Values wider than the width are not cut, so zeroPadded(123, 2) gives "123".
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The final integer conversion: an optional sign, then decimal digits, or hexadecimal digits after
// "$", "x", "x", "0x" or "0X". Hexadecimal fills all 32 bits ($FFFFFFFF is -1); decimal must fit.
bool parseInteger(const QString& t, int& result) {
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < t.size() && (t[i] == QLatin1Char('$') || t[i] == QLatin1Char('x') || t[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < t.size() && t[i] == QLatin1Char('0') &&
               (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, and the empty text, are not numbers.
    if (i >= t.size())
        return false;
    std::uint64_t value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        int digit;
        if (hex) {
            digit = hexDigit(c);
        } else {
            digit = (c >= u'0' && c <= u'9') ? int(c - u'0') : -1;
        }
        if (digit < 0)
            return false;
        value = value * (hex ? 16 : 10) + std::uint64_t(digit);
        // Checking after every digit stops the value before it can overflow 64 bits and limits
        // hexadecimal to eight significant digits.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    if (hex) {
        const auto bits = std::uint32_t(value);
        // A minus sign negates in 32-bit two's complement, so "-$1" yields -1, the same as
        // "$FFFFFFFF".
        result = int(negative ? std::uint32_t(0u - bits) : bits);
        return true;
    }
    // The negative limit is one larger, so -2147483648 is accepted while 2147483648 is not.
    if (value > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return false;
    // Negating in 64 bits avoids overflowing int for -2147483648.
    result = negative ? int(-std::int64_t(value)) : int(value);
    return true;
}

bool hasHexPrefix(const QString& t) {
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    if (i >= t.size())
        return false;
    if (t[i] == QLatin1Char('$') || t[i] == QLatin1Char('x') || t[i] == QLatin1Char('X'))
        return true;
    return i + 1 < t.size() && t[i] == QLatin1Char('0') &&
           (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'));
}

// Rewrites the notations "0x1F", "1Fh", "0b101" and "101b" into the forms the final conversion
// reads. A text with a hexadecimal prefix keeps its digits, so 0x1b stays hexadecimal. Binary digits
// other than 0 and 1, or more than 32 significant bits, leave the text unreadable.
QString rewriteInteger(const QString& text) {
    QString t = TrimBlanks(text);
    // A text already in "$" form needs no rewriting, and an empty text is left for parseInteger to
    // reject.
    if (t.isEmpty() || t[0] == QLatin1Char('$'))
        return t;
    if (hasHexPrefix(t)) {
        // Only a lower-case "0x" at the very start is rewritten; "0X" and signed forms such as
        // "-0x1F" pass through, because parseInteger reads those prefixes directly.
        if (t.startsWith(QLatin1String("0x")))
            t.replace(0, 2, QLatin1String("$"));
        return t;
    }
    if (t.startsWith(QLatin1String("0b")))
        t = t.mid(2) + QLatin1Char('b');
    const QChar last = t.back();
    // Only a lower-case "h" marks hexadecimal: "1Fh" becomes "$1F", and parseInteger checks the
    // digits later.
    if (last == QLatin1Char('h')) {
        t.chop(1);
        return QLatin1Char('$') + t;
    }
    if (last == QLatin1Char('b')) {
        const QString digits = t.left(t.size() - 1);
        std::uint64_t value = 0;
        bool valid = !digits.isEmpty();
        for (const QChar c : digits) {
            if (c != QLatin1Char('0') && c != QLatin1Char('1')) {
                valid = false;
                break;
            }
            value = value * 2 + (c == QLatin1Char('1') ? 1 : 0);
            if (value > 0xFFFFFFFFull) {
                valid = false;
                break;
            }
        }
        // An invalid binary text is returned as rewritten, for example "0b12" as "12b", which
        // parseInteger then rejects.
        if (!valid)
            return t;
        // Thirty-two one bits give -1, matching how hexadecimal fills all 32 bits.
        return QString::number(int(std::uint32_t(value)));
    }
    return t;
}

// Decimal text with "." as the decimal point: sign, digits with an optional fraction, optional exponent.
bool parseDecimal(const std::string& s, long double& result) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // The sign is consumed here and applied at the end because std::from_chars does not accept a
    // leading "+".
    const std::size_t numberStart = i;
    std::size_t mantissaDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++mantissaDigits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++mantissaDigits;
        }
    }
    // At least one digit before or after the point is needed, so ".5" and "5." pass but "." and
    // words such as "inf" or "nan" do not.
    if (mantissaDigits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    // Any trailing character makes the whole text unreadable.
    if (i != s.size())
        return false;
    long double value = 0;
    const char* first = s.data() + numberStart;
    const char* last = s.data() + s.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // from_chars also reports values outside the range of long double, and those return false too.
    if (ec != std::errc() || end != last || !std::isfinite(value))
        return false;
    result = negative ? -value : value;
    return true;
}

} // namespace

QString TrimBlanks(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    // Every character up to code 32, controls included, counts as a blank.
    while (begin < end && s.at(begin).unicode() <= u' ')
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= u' ')
        --end;
    // When nothing needs trimming, the argument is returned as it is.
    if (begin == 0 && end == s.size())
        return s;
    return s.mid(begin, end - begin);
}

FormatSettings& processFormats() {
    // A single mutable instance for the process; every parse and format call below reads the
    // current settings from it.
    static FormatSettings formats;
    return formats;
}

QString BoolToStr(bool flag, const QString& sTrue, const QString& sFalse) {
    return flag ? sTrue : sFalse;
}

QString NextStrItem(QString& s, QChar separator, bool DoTrim) {
    QString item;
    const qsizetype p = s.indexOf(separator);
    // The item and its separator are removed from s, so repeated calls walk the text: "a,b" yields
    // "a" and leaves "b", then yields "b" and leaves "". Without a separator the whole rest is the
    // item.
    if (p >= 0) {
        item = s.left(p);
        s.remove(0, p + 1);
    } else {
        item = s;
        s.clear();
    }
    return DoTrim ? TrimBlanks(item) : item;
}

std::uint32_t IpToDword(const QString& dotted) {
    if (dotted.isEmpty())
        return 0;
    QString rest = dotted;
    std::uint32_t result = 0;
    for (int part = 0; part < 4; ++part) {
        // Missing or unreadable parts read as 255, so "10.1" gives 10, 1, 255 and 255, packed as
        // 0x0A01FFFF.
        const int item = StrToIntDef(NextStrItem(rest, QLatin1Char('.'), true), 255);
        result = (part == 0 ? 0u : result << 8) + std::uint32_t(item);
    }
    return result;
}

QString InttoStr(int number, int width) {
    // The width is clamped to 0..255 and padding uses blanks on the left; longer numbers are kept
    // whole.
    return QString::number(number).rightJustified(qBound(0, width, 255), QLatin1Char(' '));
}

QString DatetoStr(DateTime datum, const QString& dateformat) {
    int year = 1980, month = 1, day = 1;
    // An undecodable value, such as NaN or a day outside years 1 to 9999, prints as 1980-01-01.
    if (!decodeDate(datum, year, month, day)) {
        year = 1980;
        month = 1;
        day = 1;
    }
    QString result = dateformat;
    QString yearText = InttoStr(year, 4);
    // Longer placeholders are replaced before their shorter forms, so "mm" is not taken as two "m"
    // and "yyyy" not as two "yy"; matching ignores case.
    replaceFirst(result, "yyyy", yearText);
    replaceFirst(result, "jjjj", yearText);
    replaceFirst(result, "mm", zeroPadded(month, 2));
    replaceFirst(result, "dd", zeroPadded(day, 2));
    // Drops the first two characters of the four-character padded year, leaving the last two for
    // "yy" and "jj".
    yearText.remove(0, 2);
    replaceFirst(result, "m", QString::number(month));
    replaceFirst(result, "d", QString::number(day));
    replaceFirst(result, "yy", yearText);
    replaceFirst(result, "jj", yearText);
    return result;
}

QString TimeToStr(DateTime Tijd, const QString& Tijdformat) {
    if (Tijd == NoTime)
        return QStringLiteral("-");
    int hour, min, sec, msec;
    decodeTime(Tijd, hour, min, sec, msec);
    QString result = Tijdformat;
    // In "hh:mm:ss.mmm" the first "mm" is taken as minutes, so "mmm" only matches the later run,
    // here the milliseconds.
    replaceFirst(result, "hh", zeroPadded(hour, 2));
    replaceFirst(result, "mm", zeroPadded(min, 2));
    replaceFirst(result, "ss", zeroPadded(sec, 2));
    replaceFirst(result, "mmm", zeroPadded(msec, 3));
    return result;
}

int StrToDate(const QString& datestr) {
    if (datestr.isEmpty())
        return 0;
    qsizetype pos = 0;
    int numbers[3] = {0, 0, 0};
    for (int n = 0; n < 3; ++n) {
        if (n > 0 && pos < datestr.size())
            ++pos; // the separator, whatever it is
        int value = 0;
        while (pos < datestr.size() && datestr[pos] >= QLatin1Char('0') && datestr[pos] <= QLatin1Char('9')) {
            value = value * 10 + (datestr[pos].unicode() - u'0');
            // A number above 65535 rejects the whole text rather than overflowing.
            if (value > 65535)
                return 0;
            ++pos;
        }
        numbers[n] = value;
    }
    int& first = numbers[0];
    const int second = numbers[1];
    int& third = numbers[2];
    // Two-digit years apply only when neither outer number could be a full year: below 80 counts
    // as 20xx and otherwise 19xx, so 24 becomes 2024 and 85 becomes 1985.
    if (third < 100 && first < 100)
        third += third < 80 ? 2000 : 1900;
    DateTime date = 0;
    const bool ok =
        first > third ? tryEncodeDate(first, second, third, date) : tryEncodeDate(third, second, first, date);
    // The day count is truncated to an int, and an impossible date yields 0.
    return ok ? int(date) : 0;
}

long double StrToFloatDef(const QString& text, long double def) {
    const QChar decimal = processFormats().DecimalSeparator;
    QString t = text;
    // Both "." and "," become the configured decimal separator, so either is accepted; a thousands
    // separator therefore fails, for example "1,234.5" reads as "1.234.5" and returns def.
    if (decimal == QLatin1Char('.'))
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    else
        t.replace(QLatin1Char('.'), QLatin1Char(','));
    t = TrimBlanks(t);
    std::string ascii;
    ascii.reserve(std::size_t(t.size()));
    // Any non-ASCII character returns def immediately.
    for (const QChar c : t) {
        if (c == decimal)
            ascii.push_back('.');
        else if (c.unicode() < 128 && c != QLatin1Char('.'))
            ascii.push_back(char(c.unicode()));
        else
            return def;
    }
    long double value = 0;
    return parseDecimal(ascii, value) ? value : def;
}

int StrToIntDef(const QString& text, int def) {
    int value = 0;
    // Rewriting first lets StrToIntDef and StrToInt accept "0x", "h" and binary notations as well
    // as "$" and decimal.
    return parseInteger(rewriteInteger(text), value) ? value : def;
}

int StrToInt(const QString& text) {
    const QString rewritten = rewriteInteger(text);
    int value = 0;
    if (!parseInteger(rewritten, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(rewritten));
    return value;
}

QString ByteArrToHexStr(const ByteArray& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Two upper-case hex digits per byte, high nibble first.
    QString result(bytes.size() * 2, Qt::Uninitialized);
    QChar* out = result.data();
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        *out++ = QLatin1Char(digits[v >> 4]);
        *out++ = QLatin1Char(digits[v & 0x0F]);
    }
    return result;
}

int HexStrToByteArr(const QString& text, ByteArray& bytes) {
    // An odd length returns -1 before bytes is touched.
    if (text.size() % 2 != 0)
        return -1;
    const qsizetype count = text.size() / 2;
    bytes.resize(count);
    for (qsizetype i = 0; i < count; ++i) {
        const int high = hexDigit(text[2 * i].unicode());
        const int low = hexDigit(text[2 * i + 1].unicode());
        if (high < 0 || low < 0) {
            // By this point bytes is already resized and partly filled, so a caller catching the
            // exception sees partial content.
            throw EConvertError(QStringLiteral("'$%1' is not a valid integer value").arg(text.mid(2 * i, 2).toUpper()));
        }
        bytes[i] = char((high << 4) | low);
    }
    // Returns the number of bytes; an empty text gives 0 and an empty array.
    return int(count);
}

bool tryEncodeDate(int year, int month, int day, DateTime& result) {
    // The month is checked before daysInMonth reads its table, so the table index stays in range.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    // Converts from days since 1970-01-01 to days since 1899-12-30, so day 0 of 1970 becomes
    // 25569.
    result = DateTime(daysFromCivil(year, unsigned(month), unsigned(day)) - unixEpochDays);
    return true;
}

DateTime encodeDate(int year, int month, int day) {
    DateTime result = 0;
    if (!tryEncodeDate(year, month, day, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

DateTime encodeTime(int hour, int min, int sec, int msec) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    // Gives the fraction of a day: 12:00:00.000 is 43200000 / 86400000 = 0.5. Second 60 is
    // rejected.
    return DateTime((qint64(hour) * 3600 + min * 60 + sec) * 1000 + msec) / DateTime(msPerDay);
}

bool decodeDate(DateTime dt, int& year, int& month, int& day) {
    qint64 days = 0, ms = 0;
    // On failure all three outputs are set to 0, which formatDateTime then prints.
    if (!splitDateTime(dt, days, ms) || days < firstDay || days > lastDay) {
        year = month = day = 0;
        return false;
    }
    civilFromDays(days + unixEpochDays, year, month, day);
    return true;
}

void decodeTime(DateTime dt, int& hour, int& min, int& sec, int& msec) {
    qint64 days = 0, ms = 0;
    if (!splitDateTime(dt, days, ms))
        ms = 0;
    hour = int(ms / 3600000);
    min = int(ms / 60000 % 60);
    sec = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

DateTime composeDateTime(DateTime date, DateTime time) {
    const DateTime day = std::trunc(date);
    const DateTime fraction = std::fabs(time - std::trunc(time));
    // Negative days subtract the fraction so splitDateTime reads the same time back: date -1 with
    // time 0.25 gives -1.25.
    return day < 0 ? day - fraction : day + fraction;
}

QString formatDateTime(const QString& format, DateTime dt) {
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    decodeDate(dt, year, month, day);
    decodeTime(dt, hour, min, sec, msec);
    const FormatSettings& fs = processFormats();
    QString out;
    out.reserve(format.size() + 8);
    bool afterHour = false;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Text inside single or double quotes is copied literally, and an unclosed quote
            // copies the rest of the format.
            const qsizetype close = format.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? format.size() : close;
            out += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        const char16_t lower =
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? char16_t(c.unicode() + 32) : c.unicode();
        qsizetype run = 1;
        // Counts a run of the same letter in either case, so "MM" and "mm" form the same
        // two-letter placeholder.
        while (i + run < format.size() && format[i + run].toLower() == QChar(lower))
            ++run;
        const auto twoOrOne = [&](int value) { return run >= 2 ? zeroPadded(value, 2) : QString::number(value); };
        switch (lower) {
        case u'y':
            // One or two "y" print two digits, and three or more print four.
            out += run <= 2 ? zeroPadded(year % 100, 2) : zeroPadded(year, 4);
            break;
        case u'm':
            // After an hour placeholder "m" means minutes, so "hh:mm" prints minutes while "dd/mm"
            // prints the month; only "m" and "n" clear that state.
            out += twoOrOne(afterHour ? min : month);
            afterHour = false;
            break;
        case u'd':
            out += twoOrOne(day);
            break;
        case u'h':
            out += twoOrOne(hour);
            afterHour = true;
            break;
        case u'n':
            out += twoOrOne(min);
            afterHour = false;
            break;
        case u's':
            out += twoOrOne(sec);
            break;
        case u'z':
            // One or two "z" print milliseconds unpadded, and three or more pad them to three
            // digits.
            out += run >= 3 ? zeroPadded(msec, 3) : QString::number(msec);
            break;
        case u'/':
            // A separator consumes one character at a time, so "//" prints two date separators.
            run = 1;
            out += fs.DateSeparator;
            break;
        case u':':
            run = 1;
            out += fs.TimeSeparator;
            break;
        default:
            run = 1;
            out += c;
            break;
        }
        i += run;
    }
    return out;
}

QString dateTimeToStr(DateTime dt) {
    const FormatSettings& fs = processFormats();
    // Short date format, one blank, then long time format, each taken from the current process
    // settings.
    return formatDateTime(fs.ShortDateFormat, dt) + QLatin1Char(' ') + formatDateTime(fs.LongTimeFormat, dt);
}

QString timeOfDayToStr(DateTime dt) {
    return formatDateTime(processFormats().LongTimeFormat, dt);
}
