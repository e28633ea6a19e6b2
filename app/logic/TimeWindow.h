#pragma once

#include "Types.h"

#include <QDate>
#include <QTime>
#include <utility>

// The query's time window on the date-time value (days since 1899-12-30, local time).

// Ten days back at 00:00:00.
DateTime DefaultStart(DateTime now);
// Today at 23:59:59.
DateTime DefaultEnd(DateTime now);

// The whole days, truncated; and the time of day, the fraction.
DateTime DatePart(DateTime dt);
DateTime TimeOfDay(DateTime dt);

// The pickers' values as date-time parts, and back. Times are taken to the millisecond.
QDate ToQDate(DateTime dt);
QTime ToQTime(DateTime dt);
DateTime FromQDate(const QDate& date);
DateTime FromQTime(const QTime& time);

// A date picker's date plus a time picker's time of day.
DateTime CombinePickers(const QDate& date, const QTime& time);

// The quick choices beside the pickers: the last day, week or month up to now.
enum class TimePreset { Last24Hours, Last7Days, Last30Days };
// The time to the whole second below, as the pickers show it.
DateTime WholeSecond(DateTime dt);
// From now (to the second) back by the preset's period, to now.
std::pair<DateTime, DateTime> PresetWindow(TimePreset preset, DateTime now);
