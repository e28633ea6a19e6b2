#pragma once

#include "Exceptions.h"
#include "Types.h"

#include <QString>

// Stands for "no time": half a second expressed in days.
constexpr DateTime NoTime = 0.5 / 86400.0;

// Process-wide number and date formats. The first window sets the decimal separator to "." and
// the long time format to "hh:mm:ss"; the time tables set the date separator to "/".
// In the formats, "/" stands for DateSeparator and ":" for TimeSeparator.
struct FormatSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongTimeFormat = QStringLiteral("hh:mm:ss");
};
// The one object is written only at start, on the GUI thread, before other threads run; after that
// it is only read, from any thread, without locking.
FormatSettings& processFormats();

// Trims characters up to and including the blank (control characters too) from both ends.
QString TrimBlanks(const QString& s);
QString BoolToStr(bool flag, const QString& sTrue, const QString& sFalse);
QString NextStrItem(QString& s, QChar separator, bool DoTrim);
std::uint32_t IpToDword(const QString& dotted);
QString InttoStr(int number, int width);
QString DatetoStr(DateTime datum, const QString& dateformat);
QString TimeToStr(DateTime Tijd, const QString& Tijdformat);
int StrToDate(const QString& datestr);
long double StrToFloatDef(const QString& text, long double def);
int StrToIntDef(const QString& text, int def);
int StrToInt(const QString& text); // throws EConvertError naming the rewritten text
QString ByteArrToHexStr(const ByteArray& bytes);
int HexStrToByteArr(const QString& text, ByteArray& bytes); // -1 on odd length; throws EConvertError on a non-hex digit

// Calendar helpers on the date-time value.
DateTime encodeDate(int year, int month, int day); // throws EConvertError on an invalid date
bool tryEncodeDate(int year, int month, int day, DateTime& result);
DateTime encodeTime(int hour, int min, int sec, int msec);
bool decodeDate(DateTime dt, int& year, int& month, int& day); // false when out of range
void decodeTime(DateTime dt, int& hour, int& min, int& sec, int& msec);
// Short date plus long time in the process-wide formats, e.g. "16/12/2026 09:30:00".
QString dateTimeToStr(DateTime dt);
// Long time format alone.
QString timeOfDayToStr(DateTime dt);
// Date-time formatting with the tokens d, dd, m, mm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz ("m" right
// after an hour token means minutes), "/" and ":" as the process separators and quoted literal text.
QString formatDateTime(const QString& format, DateTime dt);
// Date part plus time part of one moment; for days before 1899-12-30 the time counts away from zero.
DateTime composeDateTime(DateTime date, DateTime time);
