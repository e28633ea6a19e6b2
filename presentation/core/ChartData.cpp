#include "ChartData.h"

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

std::optional<StampParts> SplitStamp(std::string_view s) {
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

std::optional<std::int64_t> HourStartMs(const StampParts& p) {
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
        const std::optional<StampParts> p = SplitStamp(cell);
        if (!p || p->minute > 59 || p->second > 59)
            return std::nullopt;
        const std::array<int, 4> key{p->year, p->month, p->day, p->hour};
        if (key != key_) {
            key_ = key;
            hourStart_ = HourStartMs(*p);
        }
        if (!hourStart_)
            return std::nullopt;
        return *hourStart_ + (p->minute * 60 + p->second) * std::int64_t(1000);
    }

private:
    std::array<int, 4> key_{-1, -1, -1, -1};
    std::optional<std::int64_t> hourStart_;
};

int FindColumn(const LogTable& table, const QString& name) {
    for (int c = 0; c < table.ColCount(); ++c)
        if (table.Cell(c, 0).compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

} // namespace

std::optional<std::int64_t> StationTimeMs(std::string_view cell) {
    return StampReader()(cell);
}

std::ptrdiff_t ChartSeriesData::NearestByX(double x) const {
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

bool ChartSeriesData::BreakBetween(std::size_t a, std::size_t b) const {
    const auto it = std::upper_bound(segmentStarts.begin(), segmentStarts.end(), a);
    return it != segmentStarts.end() && *it <= b;
}

ChartData::ChartData(const LogTable& table) : columns_(NumericColumns(table)) {
    const int rows = std::max(table.RowCount() - 1, 0);
    x_.assign(std::size_t(rows), std::numeric_limits<double>::quiet_NaN());
    const int timeCol = FindColumn(table, QStringLiteral("StationDT"));
    if (timeCol >= 0) {
        StampReader read;
        for (int r = 1; r <= rows; ++r)
            if (const auto ms = read(table.CellUtf8(timeCol, r))) {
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
    std::stable_sort(byX_.begin(), byX_.end(),
                     [this](int a, int b) { return x_[std::size_t(a - 1)] < x_[std::size_t(b - 1)]; });
}

std::optional<double> ChartData::X(int row) const {
    if (row < 1 || row > int(x_.size()) || std::isnan(x_[std::size_t(row - 1)]))
        return std::nullopt;
    return x_[std::size_t(row - 1)];
}

std::optional<std::pair<double, double>> ChartData::XRange() const {
    if (byX_.empty())
        return std::nullopt;
    return std::pair{x_[std::size_t(byX_.front() - 1)], x_[std::size_t(byX_.back() - 1)]};
}

void ChartData::KeepSeries(const LogTable& table, const QStringList& columns) {
    for (const QString& column : columns)
        kept_.push_back(Series(table, column));
}

ChartSeriesData ChartData::Series(const LogTable& table, const QString& column) const {
    for (const ChartSeriesData& kept : kept_)
        if (kept.column.compare(column, Qt::CaseInsensitive) == 0)
            return kept;
    ChartSeriesData s;
    const int col = FindColumn(table, column);
    if (col < 0)
        return s;
    s.column = table.Cell(col, 0);
    s.points.reserve(byX_.size());
    bool gap = true;
    for (int row : byX_) {
        const std::optional<double> y = ScaleNumber(table.CellUtf8(col, row));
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

QStringList ChooseChartColumns(const QStringList& offered, const std::optional<QString>& kept, int most) {
    if (!kept)
        return DefaultChartColumns(offered);
    const QStringList names = kept->split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList chosen;
    for (const QString& name : names)
        for (const QString& column : offered)
            if (column.compare(name, Qt::CaseInsensitive) == 0 && !chosen.contains(column) && chosen.size() < most)
                chosen << column;
    return chosen.isEmpty() && !names.isEmpty() ? DefaultChartColumns(offered) : chosen;
}

QStringList DefaultChartColumns(const QStringList& columns) {
    QStringList chosen;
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

    void Add(const std::vector<ChartPoint>& pts, std::size_t i) {
        last = i;
        if (pts[i].y < pts[low].y)
            low = i;
        if (pts[i].y > pts[high].y)
            high = i;
    }
    void AppendTo(std::vector<std::size_t>& out) const {
        std::array<std::size_t, 4> idx{first, low, high, last};
        std::sort(idx.begin(), idx.end());
        for (std::size_t i : idx)
            if (out.empty() || out.back() != i)
                out.push_back(i);
    }
};

} // namespace

std::vector<std::size_t> ReducePoints(const ChartSeriesData& s, double xMin, double xMax, int pixels) {
    std::vector<std::size_t> out;
    const std::vector<ChartPoint>& pts = s.points;
    if (pts.empty() || pixels < 1 || !(xMin <= xMax))
        return out;
    const auto byX = [](const ChartPoint& p, double v) { return p.x < v; };
    const std::size_t lo = std::size_t(std::lower_bound(pts.begin(), pts.end(), xMin, byX) - pts.begin());
    const std::size_t hi = std::size_t(
        std::upper_bound(pts.begin(), pts.end(), xMax, [](double v, const ChartPoint& p) { return v < p.x; }) -
        pts.begin());
    if (lo > 0)
        out.push_back(lo - 1);
    const double width = (xMax - xMin) / pixels;
    const auto column = [&](double x) {
        if (!(width > 0))
            return 0;
        return std::clamp(int((x - xMin) / width), 0, pixels - 1);
    };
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
        if (c != bucketColumn || newLine) {
            if (bucketColumn >= 0)
                bucket.AppendTo(out);
            bucketColumn = c;
            bucket = Bucket{i, i, i, i};
        } else {
            bucket.Add(pts, i);
        }
    }
    if (bucketColumn >= 0)
        bucket.AppendTo(out);
    if (hi < pts.size())
        out.push_back(hi);
    return out;
}
