// The chart's values: which columns it offers, where rows lie along the x axis, the breaks in a line,
// and the points drawn per pixel column.
#include "ChartData.h"
#include "LogTable.h"
#include "ReplyTable.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

// Both members are constructed before the body runs, because they are declared before the
// constructor, so buildLogTable can fill them. Each reply gets the same _DevEUI and wraps the
// given log objects in its Logs array.
struct Reply {
    ColumnList slHdr{QLocale::c()};
    LogTable sg;
    explicit Reply(const QString& logs) {
        buildLogTable(QStringLiteral(R"({"_DevEUI":"0004A30B001C2D3E","Logs":[%1]})").arg(logs), slHdr, sg);
    }
};

// Milliseconds are taken in the process's own time zone, so these expectations follow whatever
// zone the test runs under. This matches the local-time reading that stationTimeMs is checked for
// below.
double LocalMs(int y, int mo, int d, int h, int mi, int s) {
    return double(QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch());
}

// Only each point's row is kept, in series order. Tests can then compare which rows were plotted,
// and in what order, without caring about x or y.
std::vector<int> Rows(const ChartSeriesData& s) {
    std::vector<int> rows;
    for (const ChartPoint& p : s.points)
        rows.push_back(p.row);
    return rows;
}

} // namespace

// Only the exact "yyyy-MM-dd HH:mm:ss" form with a real date and time is expected to parse. A 'T'
// separator, missing seconds, a trailing space, 24:00, minute 60, month 13, 29 February in 2023
// and empty text all give nullopt.
TEST(ChartData, StationTimeIsReadAsLocalTimeAndAnythingElseIsNoTime) {
    struct Case {
        const char* cell;
        std::optional<double> ms;
    };
    // clang-format off
    const Case cases[] = {
        {"2024-03-05 14:07:09", LocalMs(2024, 3, 5, 14, 7, 9)},
        {"2024-02-29 23:59:59", LocalMs(2024, 2, 29, 23, 59, 59)},
        {"2024-07-01 00:00:00", LocalMs(2024, 7, 1, 0, 0, 0)},   // summer time where the zone has one
        {"2023-02-29 10:00:00", std::nullopt},                   // no such day
        {"2024-13-01 10:00:00", std::nullopt},
        {"2024-03-05 24:00:00", std::nullopt},
        {"2024-03-05 10:60:00", std::nullopt},
        {"2024-03-05T10:00:00", std::nullopt},
        {"2024-03-05 10:00",    std::nullopt},
        {"2024-03-05 10:00:00 ", std::nullopt},
        {"",                    std::nullopt},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::optional<std::int64_t> ms = stationTimeMs(c.cell);
        // ASSERT rather than EXPECT, so a presence mismatch ends the whole test before *ms could
        // be read on an empty optional.
        ASSERT_EQ(ms.has_value(), c.ms.has_value()) << c.cell;
        if (ms) {
            EXPECT_EQ(double(*ms), *c.ms) << c.cell;
        }
    }
}

// Type holds text and StationDT is the time column, so neither is offered. Snr has only an empty
// string, so it is not offered either. defaultChartColumns keeps just Battery and RSSI from what
// it is given, and gives an empty list when neither is present.
TEST(ChartData, OffersTheNumericColumnsAndTicksBatteryAndRssi) {
    const Reply r(QStringLiteral(R"({"StationDT":"2024-03-05 10:00:00","RSSI":-70,"Battery":3.6,"Type":"GPS"},)"
                                 R"({"StationDT":"2024-03-05 10:10:00","RSSI":-80,"Snr":"","Type":"Status"})"));
    const ChartData data(r.sg);
    EXPECT_TRUE(data.columns().contains("RSSI"));
    EXPECT_TRUE(data.columns().contains("Battery"));
    EXPECT_FALSE(data.columns().contains("Type"));
    EXPECT_FALSE(data.columns().contains("StationDT"));
    EXPECT_FALSE(data.columns().contains("Snr")) << "a column without a filled cell is not offered";
    EXPECT_EQ(defaultChartColumns(data.columns()), (QStringList{"Battery", "RSSI"}));
    EXPECT_EQ(defaultChartColumns({"Snr", "Speed"}), QStringList());
}

// Saved lists end in '|'. The cases expect names to match case-insensitively and to come back in
// the offered spelling. Unknown names and a repeat ("temp" after "Temp") are dropped, and the
// limit of 4 cuts the last case to four. Nothing saved, or nothing that matches, falls back to the
// defaults. An empty string means none were ticked and yields an empty list.
TEST(ChartData, TheFirstColumnsAreTheKeptOnesTheReplyHasElseTheDefault) {
    const QStringList offered{"Battery", "RSSI", "Snr", "Speed", "Temp"};
    struct Case {
        std::optional<QString> kept;
        QStringList chosen;
    };
    // clang-format off
    const Case cases[] = {
        {std::nullopt,                    {"Battery", "RSSI"}},
        {QString("snr|speed|"),           {"Snr", "Speed"}},
        {QString("Temp|Nope|temp|"),      {"Temp"}},
        {QString("Nope|"),                {"Battery", "RSSI"}},  // none of them in this reply
        {QString(""),                     {}},                   // the user ticked none
        {QString("Temp|Speed|Snr|RSSI|Battery|"), {"Temp", "Speed", "Snr", "RSSI"}},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(chooseChartColumns(offered, c.kept, 4), c.chosen) << c.kept.value_or("(none)").toStdString();
}

// The rows are out of time order and RSSI has an empty cell, so the comparison covers sorting and
// breaks. Series for the kept column, in either spelling, and for one not kept (Battery) must
// equal those computed fresh.
TEST(ChartData, KeptSeriesAreTheSeriesReadFromTheTable) {
    const Reply r(QStringLiteral(R"({"StationDT":"2024-03-05 10:10:00","RSSI":-70,"Battery":3.6},)"
                                 R"({"StationDT":"2024-03-05 10:00:00","RSSI":"","Battery":3.5},)"
                                 R"({"StationDT":"2024-03-05 10:20:00","RSSI":-90})"));
    const ChartData fresh(r.sg);
    ChartData kept(r.sg);
    kept.keepSeries(r.sg, {"rssi"});
    for (const QString column : {"RSSI", "rssi", "Battery"}) {
        const ChartSeriesData a = fresh.series(r.sg, column), b = kept.series(r.sg, column);
        EXPECT_EQ(a.column, b.column);
        EXPECT_EQ(Rows(a), Rows(b));
        EXPECT_EQ(a.segmentStarts, b.segmentStarts);
    }
}

// Rows are numbered from 1. x(3) is the third log, at 10:00, and row 2's unreadable time gives
// nullopt. Sorting by time gives rows 3 (10:00), 4 (10:10) and 1 (10:20).
TEST(ChartData, RowsLieAtTheirTimeInTimeOrderOrAtTheirNumberWithoutATimeColumn) {
    // Newest first, as the service sends them; a row whose time cannot be read is not plotted.
    const Reply timed(QStringLiteral(R"({"StationDT":"2024-03-05 10:20:00","Rssi":-60},)"
                                     R"({"StationDT":"bad","Rssi":-61},)"
                                     R"({"StationDT":"2024-03-05 10:00:00","Rssi":-62},)"
                                     R"({"StationDT":"2024-03-05 10:10:00","Rssi":-63})"));
    const ChartData data(timed.sg);
    EXPECT_TRUE(data.timeAxis());
    EXPECT_EQ(data.x(3), LocalMs(2024, 3, 5, 10, 0, 0));
    EXPECT_EQ(data.x(2), std::nullopt);
    EXPECT_EQ(Rows(data.series(timed.sg, "rssi")), (std::vector<int>{3, 4, 1}));

    // With no StationDT column, x is the row number, so the third row lies at x 3.0.
    const Reply untimed(QStringLiteral(R"({"Rssi":-60},{"Rssi":-61},{"Rssi":-62})"));
    const ChartData byRow(untimed.sg);
    EXPECT_FALSE(byRow.timeAxis());
    const ChartSeriesData s = byRow.series(untimed.sg, "Rssi");
    ASSERT_EQ(s.points.size(), 3u);
    EXPECT_EQ(s.points[2].x, 3.0);
    EXPECT_EQ(s.points[2].y, -62.0);
    EXPECT_TRUE(byRow.series(untimed.sg, "Nope").points.empty());
}

// Rows 1 to 7 hold 5, "", no Speed, 7, 8, "n/a" and 0. Points are rows 1, 4, 5 and 7. A segment
// starts at point 0, at point 1 after the gap of rows 2–3, and at point 3 after "n/a".
// breakBetween(i, j) is true when a segment start lies in (i, j]. nearestByX(4.4) picks x 4 (index
// 1), and values outside the range clamp to the first or last index.
TEST(ChartData, ARowWithoutAValueBreaksTheLineAndIsNeverZero) {
    const Reply r(QStringLiteral(R"({"Speed":5},{"Speed":""},{"Type":"Status"},{"Speed":7},{"Speed":8},)"
                                 R"({"Speed":"n/a"},{"Speed":0})"));
    const ChartSeriesData s = ChartData(r.sg).series(r.sg, "Speed");
    EXPECT_EQ(Rows(s), (std::vector<int>{1, 4, 5, 7}));
    EXPECT_EQ(s.segmentStarts, (std::vector<std::size_t>{0, 1, 3}));
    EXPECT_EQ(s.points[3].y, 0.0) << "a zero in the reply is a value";
    EXPECT_TRUE(s.breakBetween(0, 1));
    EXPECT_FALSE(s.breakBetween(1, 2));
    EXPECT_TRUE(s.breakBetween(1, 3));
    EXPECT_EQ(s.nearestByX(4.4), 1);
    EXPECT_EQ(s.nearestByX(-3), 0);
    EXPECT_EQ(s.nearestByX(99), 3);
}

namespace {

// The fixed seed 7 gives every run the same y values. Points sit at x = i with row i + 1, and by
// default the data forms a single segment.
ChartSeriesData Synthetic(std::size_t n, std::vector<std::size_t> starts = {0}) {
    ChartSeriesData s;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 10);
    for (std::size_t i = 0; i < n; ++i)
        s.points.push_back({double(i), noise(rng), int(i + 1)});
    s.segmentStarts = std::move(starts);
    return s;
}

} // namespace

TEST(ChartData, ReductionKeepsEveryPixelColumnsExtremesEndsAndBreaks) {
    struct Case {
        std::size_t points;
        double xMin, xMax;
        int pixels;
    };
    // The cases cover the full range into 800 columns, a sub-range with neighbours beyond both
    // ends, fewer points than columns, and a zero-width range (5 to 5).
    const Case cases[] = {{100000, 0, 99999, 800}, {100000, 20000, 30000, 333}, {50, 0, 49, 800}, {1000, 5, 5, 10}};
    for (const Case& c : cases) {
        // Starts at n/3 and n/3 + 1 leave a one-point segment, for example point 333 when n is
        // 1000, so breaks inside a column are exercised.
        const ChartSeriesData s = Synthetic(c.points, {0, c.points / 3, c.points / 3 + 1});
        const std::vector<std::size_t> kept = reducePoints(s, c.xMin, c.xMax, c.pixels);
        ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
        ASSERT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end()) << "no point twice";
        // The bound allows four points per pixel column, four more for each of the three segments
        // that can split a column, and the two neighbours outside the range.
        EXPECT_LE(kept.size(), std::size_t(4 * c.pixels + 4 * 3 + 2));
        // Per pixel column and piece of line: its lowest and highest point, its first and last.
        std::map<std::pair<int, std::size_t>, std::vector<std::size_t>> buckets;
        const double width = (c.xMax - c.xMin) / c.pixels;
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            const double x = s.points[i].x;
            if (x < c.xMin || x > c.xMax)
                continue;
            // A zero width puts every point in column 0. The min keeps x == xMax in the last
            // column; for the full case the width is 99999/800, so x 99999 would compute column
            // 800 and is clamped to 799.
            const int col = width > 0 ? std::min(int((x - c.xMin) / width), c.pixels - 1) : 0;
            const std::size_t line = std::size_t(std::upper_bound(s.segmentStarts.begin(), s.segmentStarts.end(), i) -
                                                 s.segmentStarts.begin());
            buckets[{col, line}].push_back(i);
        }
        const auto has = [&kept](std::size_t i) { return std::binary_search(kept.begin(), kept.end(), i); };
        for (const auto& [key, members] : buckets) {
            // minmax_element returns the first lowest and the last highest point by y. Either one
            // must be among those kept.
            const auto [lo, hi] = std::minmax_element(members.begin(), members.end(),
                                                      [&s](auto a, auto b) { return s.points[a].y < s.points[b].y; });
            EXPECT_TRUE(has(*lo) && has(*hi) && has(members.front()) && has(members.back()))
                << c.points << " points, column " << key.first;
        }
        // The neighbours beyond the range, so lines reach the edges.
        if (c.xMin > 0) {
            EXPECT_TRUE(has(std::size_t(c.xMin) - 1));
        }
        if (c.xMax < double(c.points - 1)) {
            EXPECT_TRUE(has(std::size_t(c.xMax) + 1));
        }
    }
    // An empty series, or zero pixels, gives no indices.
    EXPECT_TRUE(reducePoints(ChartSeriesData{}, 0, 1, 100).empty());
    EXPECT_TRUE(reducePoints(Synthetic(10), 0, 9, 0).empty());
}

// The nested object and the array flatten to "Gps.Sats" and "Tags[0]". Off and Note are null
// wherever they appear, so neither is offered. Temp is null in row 2, which leaves rows 1 and 3 in
// separate segments.
TEST(ChartData, ANullIsAnEmptyCellAndTheCountColumnsAreNotOffered) {
    const Reply r(
        QStringLiteral(R"({"StationDT":"2024-03-05 10:00:00","Temp":21.5,"Gps":{"Sats":7},"Tags":[1],"Off":null},)"
                       R"({"StationDT":"2024-03-05 10:10:00","Temp":null,"Gps":{"Sats":8},"Tags":[2]},)"
                       R"({"StationDT":"2024-03-05 10:20:00","Temp":22.5,"Note":null,"Off":null})"));
    const ChartData data(r.sg);
    EXPECT_EQ(data.columns(), (QStringList{"Gps.Sats", "Tags[0]", "Temp"}))
        << "no Cnt, Gps{}.Cnt, Tags[].Cnt; nor a column of nulls only";
    const ChartSeriesData temp = data.series(r.sg, "Temp");
    EXPECT_EQ(Rows(temp), (std::vector<int>{1, 3}));
    EXPECT_EQ(temp.segmentStarts, (std::vector<std::size_t>{0, 1})) << "the null breaks the line";
}

TEST(ChartData, TimeTicksFallOnRoundTimesAsTheSpanAsks) {
    // The start is 09:17:23.417, off every round value, so the first tick must round up. For
    // example, 5-second ticks start at 09:17:25.
    const double from = LocalMs(2026, 12, 1, 9, 17, 23) + 417;
    struct Case {
        double span;       // ms
        QTime round;       // each tick's time of day is a multiple of this (00:00:00: a midnight)
        int dayOfWeek;     // 1: every tick on a Monday; 0: any day
        bool firstOfMonth; // every tick on the first of a month
        const char* firstLabel;
    };
    constexpr double s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
    // clang-format off
    const Case cases[] = {
        {40 * s,      QTime(0, 0, 5),  0, false, "09:17:25"},
        {9 * m,       QTime(0, 1),     0, false, "09:18"},
        {50 * m,      QTime(0, 5),     0, false, "09:20"},
        {7 * h,       QTime(1, 0),     0, false, "10:00"},
        {30 * h,      QTime(3, 0),     0, false, "12-01 12:00"},
        {9 * d,       QTime(0, 0),     0, false, "2026-12-02"},
        {60 * d,      QTime(0, 0),     1, false, "2026-12-07"},
        {300 * d,     QTime(0, 0),     0, true,  "2027-01"},
        {3650 * d,    QTime(0, 0),     0, true,  "2027"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::vector<TimeTick> ticks = timeTicks(from, from + c.span, 10);
        ASSERT_GE(ticks.size(), 3u) << c.span;
        EXPECT_LE(ticks.size(), 10u) << c.span;
        EXPECT_EQ(ticks.front().label, c.firstLabel) << c.span;
        // An interval of 00:00:00 means whole days (86400 s). Reading its msecsSinceStartOfDay
        // directly would give 0 and a modulo by zero.
        const int unit = c.round == QTime(0, 0) ? 86400 : c.round.msecsSinceStartOfDay() / 1000;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(ticks[i].ms));
            EXPECT_GE(ticks[i].ms, from);
            EXPECT_LE(ticks[i].ms, from + c.span);
            // For example, in the 3-hour case 12:00 is 43200000 ms into the day, a multiple of
            // 10800000.
            EXPECT_EQ(at.time().msecsSinceStartOfDay() % (unit * 1000), 0)
                << c.span << " " << ticks[i].label.toStdString();
            if (c.dayOfWeek) {
                EXPECT_EQ(at.date().dayOfWeek(), c.dayOfWeek) << ticks[i].label.toStdString();
            }
            if (c.firstOfMonth) {
                EXPECT_EQ(at.date().day(), 1) << ticks[i].label.toStdString();
            }
            if (i > 0) {
                // Neighbouring labels must differ, so a label carries as much date as the step
                // needs. The 30-hour case, for instance, adds "12-01".
                EXPECT_NE(ticks[i].label, ticks[i - 1].label);
            }
        }
    }
    EXPECT_TRUE(timeTicks(from, from - 1, 10).empty());
    EXPECT_EQ(timeTicks(from, from, 10).size(), 0u) << "no round time in no time";
}

// The expected ranges widen by 5% of the span on each side (0..10 gives −0.5..10.5), and a lone
// value widens by 1. At ±1e308 the padded ends still fit below the largest double (about 1.8e308).
TEST(ChartData, AnyFiniteValuesGetAFiniteRange) {
    constexpr double big = 1e308;
    const auto [lo, hi] = chartYRange(-big, big);
    EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
    EXPECT_LT(lo, -big);
    EXPECT_GT(hi, big);
    // hi − lo is past the largest double here, so these fractions hold only if chartFraction
    // avoids an infinite span.
    EXPECT_DOUBLE_EQ(chartFraction(0, lo, hi), 0.5);
    EXPECT_DOUBLE_EQ(chartFraction(-big, -big, big), 0);
    EXPECT_DOUBLE_EQ(chartFraction(big, -big, big), 1);
    EXPECT_EQ(chartYRange(0, 10), (std::pair<double, double>{-0.5, 10.5}));
    EXPECT_EQ(chartYRange(3, 3), (std::pair<double, double>{2, 4})) << "a lone value";
    // 1e308 + 1 rounds back to 1e308, so a fixed ±1 could not make one < two. The padding must
    // scale with the value.
    const auto [one, two] = chartYRange(big, big);
    EXPECT_TRUE(std::isfinite(one) && std::isfinite(two) && one < two);
}

// The EUI contains '/' and the name contains quotes. The title runs from the earliest date to the
// latest, whatever the row order. The file name drops the '/' so the reply cannot add a folder,
// and it carries the dates only.
TEST(ChartData, TheTitleAndFileNameNameTheDeviceAndPeriod) {
    const QString logs = QStringLiteral(R"({"StationDT":"2026-12-17 08:00:00","Rssi":-70},)"
                                        R"({"StationDT":"2026-12-01 10:00:00","Rssi":-80})");
    ColumnList slHdr{QLocale::c()};
    LogTable sg;
    buildLogTable(
        QStringLiteral(R"({"_DevEUI":"0004A30B/001C2D3E","DevName":"Vrachtwagen \"7\"","Logs":[%1]})").arg(logs), slHdr,
        sg);
    const ChartData data(sg);
    EXPECT_EQ(chartTitle(sg, data),
              QStringLiteral("Vrachtwagen \"7\" (0004A30B/001C2D3E), 2026-12-01 \u2013 2026-12-17"));
    EXPECT_EQ(chartFileName(sg, data), "0004A30B001C2D3E_2026-12-01_2026-12-17_chart.png")
        << "no folder from the reply";

    // Without a time column there is no period, so the title is just the EUI and the file name has
    // no dates.
    const Reply noTime(QStringLiteral(R"({"Rssi":-70})"));
    const ChartData rows(noTime.sg);
    EXPECT_EQ(chartTitle(noTime.sg, rows), "0004A30B001C2D3E");
    EXPECT_EQ(chartFileName(noTime.sg, rows), "0004A30B001C2D3E_chart.png");
}

// Each case takes the smallest step of 1, 2 or 5 times a power of ten with span / step ≤ most. For
// example, 36 needs 5 (36 / 2 = 18 > 10, 36 / 5 = 7.2), and a zero span gives 1.
TEST(ChartData, RowLabelsStepByWholeRoundNumbers) {
    struct Case {
        double span;
        int most;
        double step;
    };
    const Case cases[] = {{2, 10, 1}, {9, 10, 1}, {15, 10, 2}, {36, 10, 5}, {80, 10, 10}, {1e6, 4, 5e5}, {0, 10, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(rowTickStep(c.span, c.most), c.step) << c.span;
}
