#include "TimeWindow.h"

#include "Conversions.h"

#include <cmath>

namespace {
constexpr qint64 epochJulianDay = 2415019; // 1899-12-30
constexpr double msPerDay = 86400000.0;
} // namespace

TDateTime DefaultStart(TDateTime now) {
    return DatePart(now) - 10;
}

TDateTime DefaultEnd(TDateTime now) {
    return DatePart(now) + 1 - 1.0 / 86400.0;
}

TDateTime DatePart(TDateTime dt) {
    return std::trunc(dt);
}

TDateTime TimeOfDay(TDateTime dt) {
    return std::fabs(dt - std::trunc(dt));
}

QDate ToQDate(TDateTime dt) {
    return QDate::fromJulianDay(epochJulianDay + qint64(DatePart(dt)));
}

QTime ToQTime(TDateTime dt) {
    const int ms = int(std::llround(TimeOfDay(dt) * msPerDay));
    return QTime::fromMSecsSinceStartOfDay(std::min(ms, 86399999));
}

TDateTime FromQDate(const QDate& date) {
    return TDateTime(date.toJulianDay() - epochJulianDay);
}

TDateTime FromQTime(const QTime& time) {
    return time.msecsSinceStartOfDay() / msPerDay;
}

TDateTime CombinePickers(const QDate& date, const QTime& time) {
    return ComposeDateTime(FromQDate(date), FromQTime(time));
}

TDateTime WholeSecond(TDateTime dt) {
    // A hair above, so a time that is whole already is not taken one second down.
    return std::floor(dt * 86400.0 + 1e-6) / 86400.0;
}

std::pair<TDateTime, TDateTime> PresetWindow(TimePreset preset, TDateTime now) {
    const TDateTime end = WholeSecond(now);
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
