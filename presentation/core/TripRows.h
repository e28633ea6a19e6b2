#pragma once

#include "Trips.h"
#include "TripsExport.h" // tripTimeText: the times of the rows are those of the exports

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

// The texts of the Trips page: the totals of a reply, one line per day, and one row per trip and
// per stop.

enum class TripColumn { Kind, Start, End, Duration, Distance, Average, Maximum, Position, Messages, Count };

// "Trips and stops" page column captions, in TripColumn order.
QStringList tripColumnCaptions();

// "42.3 km", "850 m".
QString distanceText(double meters, const QLocale& locale);
// "2 h 15 min", "12 min", "40 s".
QString spanText(double seconds);
// "52.51234, 13.40123".
QString positionText(double latitude, double longitude);

// "Distance 42.3 km · Moving 3 h 5 min · Stopped 20 h 1 min · 12 trips · 14 stops · 2 glitches left
// out"; for a reply without positions "No positions in this reply" and the zero figures after it.
QString tripTotalsText(const TripReport& report, const QLocale& locale);
// "2024-03-05  42.3 km  3 h 5 min moving  20 h 1 min stopped  12 trips  14 stops", one per day.
QStringList tripDayLines(const TripReport& report, const QLocale& locale);

// What a cell of the segments' table shows and what it sorts by.
QString tripCellText(const TripSegment& segment, TripColumn column, const QLocale& locale);
QVariant tripCellSortKey(const TripSegment& segment, TripColumn column);

// "· 42.3 km in 12 trips" for the summary line; empty without trips.
QString tripSummaryText(double distanceM, int trips, const QLocale& locale);
