/*
 * Turns a flattened log table into chart data. Each data row gets an x value: its StationDT time
 * in milliseconds when any row has a readable time, else its row number. ChartData keeps the rows
 * ordered by x. Series are read per column along that order and split into pieces wherever a row
 * has no number; they can be kept so that later requests reuse them. For drawing, reducePoints
 * thins a series per pixel column, timeTicks and rowTickStep choose axis labels, and chartTitle
 * and chartFileName name the chart from the device columns and the period.
 */
#include "ChartData.h"

#include "CellText.h"
#include "ColourScale.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

struct StampParts {
    int year, month, day, hour, minute, second;
};

// Checks only the shape, a digit wherever the pattern has 'd' and the exact separators elsewhere,
// so a month 13 still passes here and is rejected later by QDate.
std::optional<StampParts> splitStamp(std::string_view s) {
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    if (s.size() != shape.size())
        return std::nullopt;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool digit = s[i] >= '0' && s[i] <= '9';
        if (shape[i] == 'd' ? !digit : s[i] != shape[i])
            return std::nullopt;
    }
    const auto num = [s](std::size_t at, std::size_t len) {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i)
            v = v * 10 + (s[i] - '0');
        return v;
    };
    return StampParts{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
}

// The local time at the start of the stamp's hour; an impossible date, or a local time QDateTime
// reports as invalid, gives none.
std::optional<std::int64_t> hourStartMs(const StampParts& p) {
    const QDate date(p.year, p.month, p.day);
    const QTime time(p.hour, 0, 0);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime local(date, time);
    if (!local.isValid())
        return std::nullopt;
    return local.toMSecsSinceEpoch();
}

// Local time changes its offset only at whole hours, so the start of the last hour seen is kept and
// the minutes and seconds added to it: a long log asks the time zone once an hour of messages.
class StampReader {
public:
    std::optional<std::int64_t> operator()(std::string_view cell) {
        const std::optional<StampParts> p = splitStamp(cell);
        // Minutes and seconds are checked here because hourStartMs looks only at the hour; a
        // second of 60 is rejected.
        if (!p || p->minute > 59 || p->second > 59)
            return std::nullopt;
        const std::array<int, 4> key{p->year, p->month, p->day, p->hour};
        // key_ starts at -1s, so the first cell always asks the time zone.
        if (key != key_) {
            key_ = key;
            hourStart_ = hourStartMs(*p);
        }
        // A failed hour is cached as well, so the other cells of that same hour give none without
        // asking again.
        if (!hourStart_)
            return std::nullopt;
        // For example minute 30, second 15 adds (30*60+15)*1000 = 1815000 ms to the hour's start.
        return *hourStart_ + (p->minute * 60 + p->second) * std::int64_t(1000);
    }

private:
    std::array<int, 4> key_{-1, -1, -1, -1};
    std::optional<std::int64_t> hourStart_;
};

// Row 0 holds the column names; the first case-insensitive match wins, and -1 means none.
int findColumn(const LogTable& table, const QString& name) {
    for (int c = 0; c < table.colCount(); ++c)
        if (table.Cell(c, 0).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

} // namespace

// A fresh reader, so nothing is cached between calls.
std::optional<std::int64_t> stationTimeMs(std::string_view cell) {
    return StampReader()(cell);
}

// points are sorted by x. With x values 1,3,3,5 and x=4, lower_bound finds index 3 (x=5); the
// point before, at 3, is as near, so the first 3 (index 1) is returned. An x past the end gives
// the last point.
std::ptrdiff_t ChartSeriesData::nearestByX(double x) const {
    if (points.empty())
        return -1;
    const auto it =
        std::lower_bound(points.begin(), points.end(), x, [](const ChartPoint& p, double v) { return p.x < v; });
    std::ptrdiff_t i = it - points.begin();
    if (i == std::ptrdiff_t(points.size()))
        return i - 1;
    if (i > 0) {
        // The first of the equals before x, when nearer or as near.
        const double before = points[std::size_t(i - 1)].x;
        if (x - before <= points[std::size_t(i)].x - x)
            i = std::lower_bound(points.begin(), points.end(), before,
                                 [](const ChartPoint& p, double v) { return p.x < v; }) -
                points.begin();
    }
    return i;
}

// True when a piece starts after a and at or before b. With starts {0,4}, points 3 and 4 are
// split, but 4 and 5 are not.
bool ChartSeriesData::breakBetween(std::size_t a, std::size_t b) const {
    const auto it = std::upper_bound(segmentStarts.begin(), segmentStarts.end(), a);
    return it != segmentStarts.end() && *it <= b;
}

// A column is offered when at least one cell reads as a number and no filled cell is other text;
// empty and null cells are ignored, so an all-empty column is not offered. The row loop stops at
// the first text cell.
QStringList chartColumns(const LogTable& table) {
    QStringList names;
    for (int c = 0; c < table.colCount(); ++c) {
        const QString name = table.Cell(c, 0);
        if (isCountColumn(name))
            continue;
        bool number = false;
        bool text = false;
        for (int r = 1; r < table.rowCount() && !text; ++r) {
            const std::string_view cell = table.cellUtf8(c, r);
            if (cell.empty() || isNullCell(cell))
                continue;
            if (scaleNumber(cell))
                number = true;
            else
                text = true;
        }
        if (number && !text)
            names << name;
    }
    return names;
}

// The column's place among the offered columns, wrapped around the palette: place 7 with 5 colours
// gives slot 2. An unknown column or an empty palette gives 0.
int chartColourSlot(const QStringList& offered, const QString& column, int paletteSize) {
    const qsizetype at = offered.indexOf(column);
    return at < 0 || paletteSize < 1 ? 0 : int(at % paletteSize);
}

// The pad is a tenth of the half-width, 5% of the range on each side: 10..30 becomes 9..31. A flat
// range at 40 gets max(1, 40/20) = 2, giving 38..42. The clamps keep the padding from reaching
// infinity.
std::pair<double, double> chartYRange(double lo, double hi) {
    constexpr double most = std::numeric_limits<double>::max();
    // Halves, so that the width of any two finite values stays finite.
    const double half = hi / 2 - lo / 2;
    const double pad = half > 0 ? half / 10 : std::max(1.0, std::abs(lo) / 20);
    return {std::max(lo - pad, -most), std::min(hi + pad, most)};
}

// (v/2 - lo/2) / (hi/2 - lo/2) equals (v - lo) / (hi - lo) without overflow: v=25 on 10..30 gives
// 0.75. A flat range puts every value in the middle.
double chartFraction(double v, double lo, double hi) {
    const double width = hi / 2 - lo / 2;
    return width > 0 ? (v / 2 - lo / 2) / width : 0.5;
}

ChartData::ChartData(const LogTable& table) : columns_(chartColumns(table)) {
    // x_ is indexed by table row minus one, since row 0 is the header.
    const int rows = std::max(table.rowCount() - 1, 0);
    x_.assign(std::size_t(rows), std::numeric_limits<double>::quiet_NaN());
    const int timeCol = findColumn(table, QStringLiteral("StationDT"));
    if (timeCol >= 0) {
        StampReader read;
        for (int r = 1; r <= rows; ++r)
            if (const auto ms = read(table.cellUtf8(timeCol, r))) {
                // One readable time makes the axis a time axis; rows without a time stay NaN and
                // are left out of byX_.
                x_[std::size_t(r - 1)] = double(*ms);
                timeAxis_ = true;
            }
    }
    if (!timeAxis_)
        std::iota(x_.begin(), x_.end(), 1.0);
    byX_.reserve(x_.size());
    for (int r = 1; r <= rows; ++r)
        if (!std::isnan(x_[std::size_t(r - 1)]))
            byX_.push_back(r);
    // byX_ holds 1-based table rows. The stable sort keeps rows with equal times in table order.
    std::stable_sort(byX_.begin(), byX_.end(),
                     [this](int a, int b) { return x_[std::size_t(a - 1)] < x_[std::size_t(b - 1)]; });
}

std::optional<double> ChartData::x(int row) const {
    if (row < 1 || row > int(x_.size()) || std::isnan(x_[std::size_t(row - 1)]))
        return std::nullopt;
    return x_[std::size_t(row - 1)];
}

std::optional<std::pair<double, double>> ChartData::xRange() const {
    if (byX_.empty())
        return std::nullopt;
    // The first and last rows of byX_ hold the smallest and largest x.
    return std::pair{x_[std::size_t(byX_.front() - 1)], x_[std::size_t(byX_.back() - 1)]};
}

// Kept series are answered by series before the table is looked at, so they keep the values read
// at this call.
void ChartData::keepSeries(const LogTable& table, const QStringList& columns) {
    for (const QString& column : columns)
        kept_.push_back(series(table, column));
}

// Walks rows in x order. A row whose cell is no number (empty, null or text) ends the current
// piece, and the next number records its index in segmentStarts. gap starts true, so index 0 is
// always a start when there are points.
ChartSeriesData ChartData::series(const LogTable& table, const QString& column) const {
    for (const ChartSeriesData& kept : kept_)
        if (kept.column.compare(column, Qt::CaseInsensitive) == 0)
            return kept;
    ChartSeriesData s;
    const int col = findColumn(table, column);
    if (col < 0)
        return s;
    s.column = table.Cell(col, 0);
    s.points.reserve(byX_.size());
    bool gap = true;
    for (int row : byX_) {
        const std::optional<double> y = scaleNumber(table.cellUtf8(col, row));
        if (!y) {
            gap = true;
            continue;
        }
        if (gap)
            s.segmentStarts.push_back(s.points.size());
        gap = false;
        s.points.push_back({x_[std::size_t(row - 1)], *y, row});
    }
    return s;
}

QStringList chooseChartColumns(const QStringList& offered, const std::optional<QString>& kept, int most) {
    if (!kept)
        return defaultChartColumns(offered);
    // The kept text is a '|'-separated list; names are taken in the kept order, matched
    // case-insensitively, without duplicates and up to most.
    const QStringList names = kept->split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList chosen;
    for (const QString& name : names)
        for (const QString& column : offered)
            if (column.compare(name, Qt::CaseInsensitive) == 0 && !chosen.contains(column) && chosen.size() < most)
                chosen << column;
    // When kept names exist but none is offered, the default is used; an empty kept list yields no
    // columns.
    return chosen.isEmpty() && !names.isEmpty() ? defaultChartColumns(offered) : chosen;
}

QStringList defaultChartColumns(const QStringList& columns) {
    QStringList chosen;
    // Battery first, then Rssi, each the first case-insensitive match.
    for (const char* wanted : {"Battery", "Rssi"})
        for (const QString& name : columns)
            if (name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0) {
                chosen << name;
                break;
            }
    return chosen;
}

namespace {

// The first, lowest, highest and last point of one pixel column of one piece of line.
struct Bucket {
    std::size_t first, last, low, high;

    void add(const std::vector<ChartPoint>& pts, std::size_t i) {
        last = i;
        if (pts[i].y < pts[low].y)
            low = i;
        if (pts[i].y > pts[high].y)
            high = i;
    }
    // Sorting keeps the indices in x order; a point that is both first and low, for instance, is
    // written once: first=low=5, high=7, last=9 gives 5,7,9.
    void appendTo(std::vector<std::size_t>& out) const {
        std::array<std::size_t, 4> idx{first, low, high, last};
        std::sort(idx.begin(), idx.end());
        for (std::size_t i : idx)
            if (out.empty() || out.back() != i)
                out.push_back(i);
    }
};

} // namespace

// Returns ascending indices of points to draw between xMin and xMax. The point just before and the
// one just after the range are added so the line reaches the edges. Within the range, each pixel
// column of each piece keeps its first, lowest, highest and last points.
std::vector<std::size_t> reducePoints(const ChartSeriesData& s, double xMin, double xMax, int pixels) {
    std::vector<std::size_t> out;
    const std::vector<ChartPoint>& pts = s.points;
    // The negated test also catches a NaN bound.
    if (pts.empty() || pixels < 1 || !(xMin <= xMax))
        return out;
    const auto byX = [](const ChartPoint& p, double v) { return p.x < v; };
    const std::size_t lo = std::size_t(std::lower_bound(pts.begin(), pts.end(), xMin, byX) - pts.begin());
    const std::size_t hi = std::size_t(
        std::upper_bound(pts.begin(), pts.end(), xMax, [](double v, const ChartPoint& p) { return v < p.x; }) -
        pts.begin());
    if (lo > 0)
        out.push_back(lo - 1);
    // For example 0..100 over 50 pixels gives width 2: x=7 lands in column 3, and x=100 is clamped
    // from 50 to 49.
    const double width = (xMax - xMin) / pixels;
    const auto column = [&](double x) {
        // A zero width (xMin equal to xMax) puts every point in column 0.
        if (!(width > 0))
            return 0;
        return std::clamp(int((x - xMin) / width), 0, pixels - 1);
    };
    // Only starts after lo are needed, since the first point always opens a new bucket.
    auto nextStart = std::upper_bound(s.segmentStarts.begin(), s.segmentStarts.end(), lo);
    int bucketColumn = -1;
    Bucket bucket{};
    for (std::size_t i = lo; i < hi; ++i) {
        const int c = column(pts[i].x);
        bool newLine = false;
        if (nextStart != s.segmentStarts.end() && *nextStart == i) {
            newLine = true;
            ++nextStart;
        }
        // A new piece also opens a bucket, so no bucket holds points from both sides of a gap.
        if (c != bucketColumn || newLine) {
            if (bucketColumn >= 0)
                bucket.appendTo(out);
            bucketColumn = c;
            bucket = Bucket{i, i, i, i};
        } else {
            bucket.add(pts, i);
        }
    }
    if (bucketColumn >= 0)
        bucket.appendTo(out);
    if (hi < pts.size())
        out.push_back(hi);
    return out;
}

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// A step between the labels of the time axis: a number of milliseconds of the clock (below a day),
// of days, weeks, months or years of the calendar.
struct TickStep {
    enum Unit { Clock, Days, Weeks, Months, Years } unit;
    std::int64_t n;
    // A rough length in milliseconds (a month as 30.4 days, a year as 365.25), used only to skip
    // steps that would give far too many labels.
    double nominal() const {
        switch (unit) {
        case Clock:
            return double(n);
        case Days:
            return double(n * kDay);
        case Weeks:
            return double(n * 7 * kDay);
        case Months:
            return double(n) * 30.4 * double(kDay);
        case Years:
            break;
        }
        return double(n) * 365.25 * double(kDay);
    }
};

// clang-format off
constexpr TickStep kTickSteps[] = {
    {TickStep::Clock, kSecond}, {TickStep::Clock, 2 * kSecond}, {TickStep::Clock, 5 * kSecond},
    {TickStep::Clock, 10 * kSecond}, {TickStep::Clock, 15 * kSecond}, {TickStep::Clock, 30 * kSecond},
    {TickStep::Clock, kMinute}, {TickStep::Clock, 2 * kMinute}, {TickStep::Clock, 5 * kMinute},
    {TickStep::Clock, 10 * kMinute}, {TickStep::Clock, 15 * kMinute}, {TickStep::Clock, 30 * kMinute},
    {TickStep::Clock, kHour}, {TickStep::Clock, 2 * kHour}, {TickStep::Clock, 3 * kHour},
    {TickStep::Clock, 6 * kHour}, {TickStep::Clock, 12 * kHour},
    {TickStep::Days, 1}, {TickStep::Days, 2}, {TickStep::Weeks, 1}, {TickStep::Weeks, 2},
    {TickStep::Months, 1}, {TickStep::Months, 3}, {TickStep::Months, 6},
    {TickStep::Years, 1}, {TickStep::Years, 2}, {TickStep::Years, 5}, {TickStep::Years, 10},
    {TickStep::Years, 20}, {TickStep::Years, 50}, {TickStep::Years, 100}, {TickStep::Years, 200},
    {TickStep::Years, 500}, {TickStep::Years, 1000}, {TickStep::Years, 10000},
};
// clang-format on

QString tickFormat(const TickStep& step, double span) {
    // The date is shown once the range spans a day, and seconds only for steps under a minute.
    const bool withinDay = span < double(kDay);
    switch (step.unit) {
    case TickStep::Clock:
        if (step.n < kMinute)
            return withinDay ? QStringLiteral("hh:mm:ss") : QStringLiteral("MM-dd hh:mm:ss");
        return withinDay ? QStringLiteral("hh:mm") : QStringLiteral("MM-dd hh:mm");
    case TickStep::Days:
    case TickStep::Weeks:
        return QStringLiteral("yyyy-MM-dd");
    case TickStep::Months:
        return QStringLiteral("yyyy-MM");
    case TickStep::Years:
        break;
    }
    return QStringLiteral("yyyy");
}

// Collects the ticks of one step, giving up once there are more than `most`.
class TickCollector {
public:
    TickCollector(double lo, double hi, int most, QString format)
        : lo_(lo), hi_(hi), most_(most), format_(std::move(format)) {}

    // Adds the time when within the range; false once past its end or over the count.
    bool add(const QDateTime& at) {
        // An invalid local time is skipped and collecting goes on.
        if (!at.isValid())
            return true;
        const double ms = double(at.toMSecsSinceEpoch());
        // Returning false at the first time past hi ends the collection loops.
        if (ms > hi_)
            return false;
        if (ms < lo_)
            return true;
        QString label = at.toString(format_);
        // An hour that repeats as the clock goes back shows once.
        if (!ticks_.empty() && (ticks_.back().label == label || ticks_.back().ms >= ms))
            return true;
        ticks_.push_back({ms, std::move(label)});
        // The tick over the count is stored anyway, so tooMany reports it.
        return int(ticks_.size()) <= most_;
    }
    double lo() const { return lo_; }
    bool tooMany() const { return int(ticks_.size()) > most_; }
    std::vector<TimeTick> Take() { return std::move(ticks_); }

private:
    double lo_, hi_;
    int most_;
    QString format_;
    std::vector<TimeTick> ticks_;
};

// Each loop ends only when add returns false, past the range's end or over the count.
void collectTicks(const TickStep& step, const QDate& first, TickCollector& out) {
    switch (step.unit) {
    case TickStep::Clock:
        for (QDate d = first;; d = d.addDays(1)) {
            const std::int64_t start = d.startOfDay().toMSecsSinceEpoch();
            // The clock times of the day that are multiples of the step, from near the range's start.
            // (an hour early: the clock may have gone back during the day).
            const double early = out.lo() - double(start) - double(kHour);
            // For example a 15-minute step with lo 10:47 into the day gives early 9:47 and a start
            // at 9:45; add skips the ticks before lo.
            const std::int64_t from = early > 0 ? std::int64_t(early) / step.n * step.n : 0;
            for (std::int64_t t = from; t < kDay; t += step.n) {
                if (!out.add(QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(t)))))
                    return;
            }
        }
    case TickStep::Days:
    case TickStep::Weeks:
        for (QDate d = first;; d = d.addDays(1)) {
            // Days whose Julian day number is a multiple of n; for weeks, Mondays whose Julian
            // week is a multiple of n. The labels therefore keep their places when the range
            // shifts.
            const bool on = step.unit == TickStep::Days ? d.toJulianDay() % step.n == 0
                                                        : d.dayOfWeek() == 1 && (d.toJulianDay() / 7) % step.n == 0;
            if (on && !out.add(d.startOfDay()))
                return;
        }
    case TickStep::Months:
        // From the first day of first's month; a step of 3 gives months 1, 4, 7 and 10.
        for (QDate d(first.year(), first.month(), 1);; d = d.addMonths(1))
            if ((d.month() - 1) % step.n == 0 && !out.add(d.startOfDay()))
                return;
    case TickStep::Years:
        // From a year that is a multiple of n; an invalid date also ends the loop.
        for (QDate d(first.year() - first.year() % int(step.n), 1, 1);; d = d.addYears(int(step.n)))
            if (!d.isValid() || !out.add(d.startOfDay()))
                return;
    }
}

} // namespace

std::vector<TimeTick> timeTicks(double lo, double hi, int most) {
    if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi) || most < 1)
        return {};
    // A day before lo's date, so the day that holds lo is covered under any offset.
    const QDate first = QDateTime::fromMSecsSinceEpoch(std::int64_t(std::floor(lo))).date().addDays(-1);
    if (!first.isValid())
        return {};
    const double span = hi - lo;
    for (const TickStep& step : kTickSteps) {
        // Steps are tried from the smallest. One that fits more than most+1 times in the span is
        // skipped without collecting; one that still gives over most ticks gives way to the next.
        // An hour with most 6 skips to 10 minutes, and if that gives 7 ticks, 15 minutes is used.
        if (span / step.nominal() > most + 1)
            continue;
        TickCollector ticks(lo, hi, most, tickFormat(step, span));
        collectTicks(step, first, ticks);
        if (!ticks.tooMany())
            return ticks.Take();
    }
    return {};
}

// Multiplies by 2, 2.5 and 2 in turn, giving 1, 2, 5, 10, 20, 50… until the span holds at most
// `most` steps. Span 130 with most 10 gives 20. The 1e300 cap ends the loop on an infinite span.
double rowTickStep(double span, int most) {
    double step = 1;
    while (step < 1e300 && span / step > std::max(most, 1))
        for (const double f : {2.0, 2.5, 2.0})
            if (span / step > std::max(most, 1))
                step *= f;
    return step;
}

namespace {

// The first filled cell of a column (found in any letter case), with its quotes decoded.
QString firstCell(const LogTable& table, const QString& column) {
    const int col = findColumn(table, column);
    for (int r = 1; col >= 0 && r < table.rowCount(); ++r)
        if (const QString cell = table.Cell(col, r); !cell.isEmpty() && !isNullCell(cell))
            return decodedCell(cell);
    return {};
}

// The first and last day of the messages, "yyyy-MM-dd"; none without times.
std::optional<std::pair<QString, QString>> Period(const ChartData& data) {
    const auto range = data.xRange();
    if (!data.timeAxis() || !range)
        return std::nullopt;
    const auto day = [](double ms) {
        return QDateTime::fromMSecsSinceEpoch(std::int64_t(ms)).toString(QStringLiteral("yyyy-MM-dd"));
    };
    return std::pair{day(range->first), day(range->second)};
}

} // namespace

QString chartTitle(const LogTable& table, const ChartData& data) {
    const QString name = firstCell(table, QStringLiteral("DevName")).simplified();
    const QString eui = firstCell(table, QStringLiteral("_DevEUI")).simplified();
    // Both present gives "name (eui)"; otherwise whichever is filled, or nothing.
    QString title = name.isEmpty() || eui.isEmpty() ? name + eui : QStringLiteral("%1 (%2)").arg(name, eui);
    if (const auto period = Period(data)) {
        const QString days = period->first == period->second
                                 ? period->first
                                 : QStringLiteral("%1 \u2013 %2").arg(period->first, period->second);
        title = title.isEmpty() ? days : QStringLiteral("%1, %2").arg(title, days);
    }
    return title;
}

// Keeps only ASCII letters and digits, '-' and '_' of the EUI, at most 64 of them, then joins EUI,
// first day and last day with '_' before "chart.png". With neither EUI nor times the name is just
// "chart.png".
QString chartFileName(const LogTable& table, const ChartData& data) {
    QString eui;
    for (const QChar c : firstCell(table, QStringLiteral("_DevEUI")))
        if ((c.isLetterOrNumber() && c.unicode() < 128) || c == u'-' || c == u'_')
            eui += c;
    QStringList parts;
    if (!eui.isEmpty())
        parts << eui.left(64);
    if (const auto period = Period(data))
        parts << period->first << period->second;
    parts << QStringLiteral("chart.png");
    return parts.join(QLatin1Char('_'));
}
