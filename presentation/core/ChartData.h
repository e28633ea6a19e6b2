#pragma once

#include "LogTable.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// The service's date-time "yyyy-MM-dd hh:mm:ss" read as local time, in milliseconds since the epoch;
// nullopt for any other text or an impossible date or time.
std::optional<std::int64_t> StationTimeMs(std::string_view cell);

// One plotted value: where it lies along the x axis, its value and its table row.
struct ChartPoint {
    double x = 0;
    double y = 0;
    int row = 0;
};

// A column's values in x order. A row without a value (an empty cell, or text) breaks the line: the
// points from segmentStarts[i] up to the next start are drawn as one line.
struct ChartSeriesData {
    QString column;
    std::vector<ChartPoint> points;
    std::vector<std::size_t> segmentStarts; // ascending; 0 first when there are points

    // The index of the point nearest to x along the axis (the first of equals); -1 without points.
    std::ptrdiff_t NearestByX(double x) const;
    // Whether the line breaks between points a and b (a < b).
    bool BreakBetween(std::size_t a, std::size_t b) const;
};

// The values of a table the chart can plot: the numeric columns and where each row lies along the x
// axis, the time of its "StationDT" cell, or its row number when the table has no such column.
class ChartData {
public:
    ChartData() = default;
    explicit ChartData(const LogTable& table);

    // Columns whose filled cells are all numbers, in table order.
    const QStringList& columns() const { return columns_; }
    bool timeAxis() const { return timeAxis_; }
    // The x of a data row (1..), nullopt when the row has no time.
    std::optional<double> X(int row) const;
    // The lowest and highest x of any row; nullopt when no row has one.
    std::optional<std::pair<double, double>> XRange() const;
    // The points of a column (in any letter case); none for an unknown column.
    ChartSeriesData Series(const LogTable& table, const QString& column) const;
    // Reads the points of these columns now, so that Series gives them without reading the table again
    // (done beside the window for a large table).
    void KeepSeries(const LogTable& table, const QStringList& columns);

private:
    QStringList columns_;
    bool timeAxis_ = false;
    std::vector<double> x_; // per data row; NaN without a time
    std::vector<int> byX_;  // the data rows with an x, in x order (received order among equals)
    std::vector<ChartSeriesData> kept_;
};

// "Battery" and "Rssi" (in any letter case, as named in columns) where present, in that order.
QStringList DefaultChartColumns(const QStringList& columns);
// The columns to plot first: the kept names (a "|"-ended list, nullopt when none is kept) that the
// reply offers, up to most; the default ones when the reply has none of them; none when the kept list
// is empty (the user ticked none).
QStringList ChooseChartColumns(const QStringList& offered, const std::optional<QString>& kept, int most);

// The indices of s.points to draw for the x range [xMin, xMax] spread over `pixels` columns: within
// each pixel column and each piece of line the first, lowest, highest and last point, plus the
// nearest point beyond either end of the range, so lines run on to the edges. In ascending order.
std::vector<std::size_t> ReducePoints(const ChartSeriesData& s, double xMin, double xMax, int pixels);
