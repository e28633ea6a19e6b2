#pragma once

#include "Types.h"

#include <QDate>
#include <QTime>
#include <utility>

// The query's time window on the date-time value (days since 1899-12-30, local time).

// Ten days back at 00:00:00.
DateTime defaultStart(DateTime now);
// Today at 23:59:59.
DateTime defaultEnd(DateTime now);

// The whole days, truncated; and the time of day, the fraction.
DateTime datePart(DateTime dt);
DateTime timeOfDay(DateTime dt);

// The pickers' values as date-time parts, and back. Times are taken to the millisecond.
QDate toQDate(DateTime dt);
QTime toQTime(DateTime dt);
DateTime fromQDate(const QDate& date);
DateTime fromQTime(const QTime& time);

// A date picker's date plus a time picker's time of day.
DateTime combinePickers(const QDate& date, const QTime& time);

// The quick choices beside the pickers: the last day, week or month up to now.
enum class TimePreset { Last24Hours, Last7Days, Last30Days };
// The time to the whole second below, as the pickers show it.
DateTime wholeSecond(DateTime dt);
// From now (to the second) back by the preset's period, to now.
std::pair<DateTime, DateTime> presetWindow(TimePreset preset, DateTime now);
