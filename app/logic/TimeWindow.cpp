/*
 * Converts between the date-time value (days since 1899-12-30 as a double) and the pickers' QDate
 * and QTime, and derives the default and preset windows from the current time.
 */
#include "TimeWindow.h"

#include "Conversions.h"

#include <cmath>

namespace {
// The Julian day of 1899-12-30, so day 2 maps to 2415021, which is 1900-01-01.
constexpr qint64 epochJulianDay = 2415019; // 1899-12-30
constexpr double msPerDay = 86400000.0;
} // namespace

DateTime defaultStart(DateTime now) {
    return datePart(now) - 10;
}

DateTime defaultEnd(DateTime now) {
    return datePart(now) + 1 - 1.0 / 86400.0;
}

DateTime datePart(DateTime dt) {
    return std::trunc(dt);
}

DateTime timeOfDay(DateTime dt) {
    // fabs keeps the fraction positive for days before the epoch, where trunc rounds toward zero.
    return std::fabs(dt - std::trunc(dt));
}

QDate toQDate(DateTime dt) {
    return QDate::fromJulianDay(epochJulianDay + qint64(datePart(dt)));
}

QTime toQTime(DateTime dt) {
    const int ms = int(std::llround(timeOfDay(dt) * msPerDay));
    // Clamped so a fraction that rounds to a full day, e.g. 0.9999999999, gives 23:59:59.999
    // rather than an invalid time.
    return QTime::fromMSecsSinceStartOfDay(std::min(ms, 86399999));
}

DateTime fromQDate(const QDate& date) {
    return DateTime(date.toJulianDay() - epochJulianDay);
}

DateTime fromQTime(const QTime& time) {
    return time.msecsSinceStartOfDay() / msPerDay;
}

DateTime combinePickers(const QDate& date, const QTime& time) {
    return composeDateTime(fromQDate(date), fromQTime(time));
}

DateTime wholeSecond(DateTime dt) {
    // A hair above, so a time that is whole already is not taken one second down.
    return std::floor(dt * 86400.0 + 1e-6) / 86400.0;
}

std::pair<DateTime, DateTime> presetWindow(TimePreset preset, DateTime now) {
    const DateTime end = wholeSecond(now);
    switch (preset) {
    case TimePreset::Last24Hours:
        return {end - 1, end};
    case TimePreset::Last7Days:
        return {end - 7, end};
    case TimePreset::Last30Days:
        break;
    }
    return {end - 30, end};
}
