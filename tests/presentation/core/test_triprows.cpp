/*
 * Tests the texts a trip report is shown with: the totals line, one line per day, each column's
 * cell for a trip and a stop, numeric sort keys, and span and distance texts. twoSegments fills a
 * report by hand with four points, one trip, one stop, one day and the totals. The figures are set
 * directly, so only formatting is checked and no detection runs. Parts of a line are joined by a
 * middle dot with a space on each side.
 */
#include "TripRows.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {

// The English locale fixes the decimal point in texts such as "12.3 km".
const QLocale tripsLocale(QLocale::English);
const QString tripsDot = QStringLiteral(" \u00B7 ");

// 2024-03-05 as the table counts days; an hour is 1/24.
constexpr double kDay = 45356;
// Times are day counts with a fraction, so kDay + 8 * kHour shows as 2024-03-05 08:00:00.
constexpr double kHour = 1.0 / 24;

TripReport twoSegments() {
    TripReport r;
    r.points = {{3, kDay + 8 * kHour, 52.5, 13.4},
                {4, kDay + 9 * kHour, 52.6, 13.5},
                {5, kDay + 9.5 * kHour, 52.6, 13.5},
                {7, kDay + 11.25 * kHour, 52.6, 13.5}};
    TripSegment trip;
    trip.start = r.points[0].time;
    trip.end = r.points[1].time;
    trip.firstPoint = 0;
    trip.lastPoint = 1;
    trip.messageCount = 2;
    // 12345 m shows as "12.3 km", 12.345 km/h as "12.3", and 80 as "80.0".
    trip.distanceM = 12345;
    trip.averageKmh = 12.345;
    trip.maximumKmh = 80;
    trip.startLatitude = 52.5;
    trip.startLongitude = 13.4;
    trip.endLatitude = 52.6;
    trip.endLongitude = 13.5;
    TripSegment stop;
    stop.kind = SegmentKind::Stop;
    stop.start = r.points[1].time;
    stop.end = r.points[3].time;
    stop.firstPoint = 1;
    stop.lastPoint = 3;
    stop.messageCount = 3;
    stop.latitude = 52.6;
    stop.longitude = 13.5;
    r.segments = {trip, stop};
    // One day: 12345 m, 3600 s moving (08:00 to 09:00), 8100 s stopped (09:00 to 11:15), one trip
    // and one stop.
    r.days = {{QDate(2024, 3, 5), 12345, 3600, 8100, 1, 1}};
    // The sixth figure, 2, appears as "2 glitches left out". The last figure does not appear in
    // the totals text.
    r.totals = {12345, 3600, 8100, 1, 1, 2, 0};
    return r;
}

// An empty report still gives the full totals line, with zeros, plural forms, and a leading note
// that there are no positions. It gives no day lines.
TEST(TripRows, TotalsAndDays) {
    const TripReport report = twoSegments();
    EXPECT_EQ(tripTotalsText(report, tripsLocale), "Distance 12.3 km" + tripsDot + "Moving 1 h 0 min" + tripsDot +
                                                       "Stopped 2 h 15 min" + tripsDot + "1 trip" + tripsDot +
                                                       "1 stop" + tripsDot + "2 glitches left out");
    EXPECT_EQ(tripDayLines(report, tripsLocale),
              QStringList{"2024-03-05" + tripsDot + "12.3 km" + tripsDot + "1 h 0 min moving" + tripsDot +
                          "2 h 15 min stopped" + tripsDot + "1 trip" + tripsDot + "1 stop"});
    // Without positions the page says so, with every figure at zero.
    EXPECT_EQ(tripTotalsText(TripReport(), tripsLocale),
              "No positions in this reply" + tripsDot + "Distance 0 m" + tripsDot + "Moving 0 s" + tripsDot +
                  "Stopped 0 s" + tripsDot + "0 trips" + tripsDot + "0 stops" + tripsDot + "0 glitches left out");
    EXPECT_TRUE(tripDayLines(TripReport(), tripsLocale).isEmpty());
}

TEST(TripRows, ATripsAndAStopsCells) {
    // Times show as the table holds them, whatever the zone (Amsterdam ran 19 min 32 s ahead in 1899).
    const QByteArray oldTz = qgetenv("TZ");
    // tzset makes the C library reread TZ, so the cells below are formatted under the Amsterdam
    // zone.
    qputenv("TZ", "Europe/Amsterdam");
    tzset();
    const TripReport report = twoSegments();
    // Builds one text per column, in column order, for a segment.
    const auto cells = [&](const TripSegment& s) {
        QStringList texts;
        for (int c = 0; c < int(TripColumn::Count); ++c)
            texts << tripCellText(s, TripColumn(c), tripsLocale);
        return texts;
    };
    EXPECT_EQ(cells(report.segments[0]),
              (QStringList{"Trip", "2024-03-05 08:00:00", "2024-03-05 09:00:00", "1 h 0 min", "12.3 km", "12.3", "80.0",
                           "52.50000, 13.40000 \u2192 52.60000, 13.50000", "2"}));
    // A stop leaves the distance, average and maximum cells empty and shows a single place instead
    // of a from-to pair.
    EXPECT_EQ(cells(report.segments[1]), (QStringList{"Stop", "2024-03-05 09:00:00", "2024-03-05 11:15:00",
                                                      "2 h 15 min", "", "", "", "52.60000, 13.50000", "3"}));
    EXPECT_EQ(tripColumnCaptions().size(), int(TripColumn::Count));
    // Durations and distances sort by their values, not by their texts ("2 h" before "12 min" as text).
    EXPECT_GT(tripCellSortKey(report.segments[1], TripColumn::Duration).toDouble(),
              tripCellSortKey(report.segments[0], TripColumn::Duration).toDouble());
    // segmentRows maps the stop's point indices firstPoint..lastPoint (1..3) to those points'
    // rows.
    EXPECT_EQ(report.segmentRows(report.segments[1]), (std::vector<int>{4, 5, 7}));
    // Puts the previous TZ back so later tests run in the zone they started with.
    qputenv("TZ", oldTz);
    tzset();
}

TEST(TripRows, SpansAndDistances) {
    // Below 60 s the span is rounded to whole seconds (59.4 gives "59 s"). Up to 3599 s it shows
    // whole minutes, and from 3600 s hours with minutes. A negative span shows as "0 s".
    const std::pair<double, const char*> spans[] = {{0, "0 s"},       {59.4, "59 s"},      {60, "1 min"},
                                                    {3599, "59 min"}, {3600, "1 h 0 min"}, {8100, "2 h 15 min"},
                                                    {-5, "0 s"}};
    for (const auto& [seconds, text] : spans)
        EXPECT_EQ(spanText(seconds), QString::fromUtf8(text)) << seconds;
    // Below 1000 m the distance shows in whole metres (999.4 gives "999 m"); from 1000 m it shows
    // in km with one decimal.
    const std::pair<double, const char*> distances[] = {
        {0, "0 m"}, {999.4, "999 m"}, {1000, "1.0 km"}, {42300, "42.3 km"}};
    for (const auto& [meters, text] : distances)
        EXPECT_EQ(distanceText(meters, tripsLocale), QString::fromUtf8(text)) << meters;
    // With nothing to sum up, the summary is empty.
    EXPECT_EQ(tripSummaryText(0, 0, tripsLocale), QString());
}

} // namespace
