#include "TimeWindow.h"

#include "Conversions.h"

#include <cmath>

namespace {
constexpr qint64 epochJulianDay = 2415019; // 1899-12-30
constexpr double msPerDay = 86400000.0;
} // namespace

DateTime DefaultStart(DateTime now) {
    return DatePart(now) - 10;
}

DateTime DefaultEnd(DateTime now) {
    return DatePart(now) + 1 - 1.0 / 86400.0;
}

DateTime DatePart(DateTime dt) {
    return std::trunc(dt);
}

DateTime TimeOfDay(DateTime dt) {
    return std::fabs(dt - std::trunc(dt));
}

QDate ToQDate(DateTime dt) {
    return QDate::fromJulianDay(epochJulianDay + qint64(DatePart(dt)));
}

QTime ToQTime(DateTime dt) {
    const int ms = int(std::llround(TimeOfDay(dt) * msPerDay));
    return QTime::fromMSecsSinceStartOfDay(std::min(ms, 86399999));
}

DateTime FromQDate(const QDate& date) {
    return DateTime(date.toJulianDay() - epochJulianDay);
}

DateTime FromQTime(const QTime& time) {
    return time.msecsSinceStartOfDay() / msPerDay;
}

DateTime CombinePickers(const QDate& date, const QTime& time) {
    return composeDateTime(FromQDate(date), FromQTime(time));
}

DateTime WholeSecond(DateTime dt) {
    // A hair above, so a time that is whole already is not taken one second down.
    return std::floor(dt * 86400.0 + 1e-6) / 86400.0;
}

std::pair<DateTime, DateTime> PresetWindow(TimePreset preset, DateTime now) {
    const DateTime end = WholeSecond(now);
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
