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
std::optional<std::int64_t> stationTimeMs(std::string_view cell);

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
    std::ptrdiff_t nearestByX(double x) const;
    // Whether the line breaks between points a and b (a < b).
    bool breakBetween(std::size_t a, std::size_t b) const;
};

// The values of a table the chart can plot: the numeric columns and where each row lies along the x
// axis, the time of its "StationDT" cell, or its row number when the table has no such column.
class ChartData {
public:
    ChartData() = default;
    explicit ChartData(const LogTable& table);

    // The columns offered for the chart, in table order: those whose filled cells are all numbers
    // (a JSON null counts as empty), without the count columns the flattening adds.
    const QStringList& columns() const { return columns_; }
    bool timeAxis() const { return timeAxis_; }
    // The x of a data row (1..), nullopt when the row has no time.
    std::optional<double> x(int row) const;
    // The lowest and highest x of any row; nullopt when no row has one.
    std::optional<std::pair<double, double>> xRange() const;
    // The points of a column (in any letter case); none for an unknown column.
    ChartSeriesData series(const LogTable& table, const QString& column) const;
    // Reads the points of these columns now, so that Series gives them without reading the table again
    // (done on a worker thread for a large table).
    void keepSeries(const LogTable& table, const QStringList& columns);

private:
    QStringList columns_;
    bool timeAxis_ = false;
    std::vector<double> x_; // per data row; NaN without a time
    std::vector<int> byX_;  // the data rows with an x, in x order (received order among equals)
    std::vector<ChartSeriesData> kept_;
};

// The columns of the table the chart offers (as ChartData::columns).
QStringList chartColumns(const LogTable& table);

// The place in the chart's palette of a column's colour: by its place among the offered columns, so a
// column keeps its colour whatever else is plotted; 0 for a column not offered.
int chartColourSlot(const QStringList& offered, const QString& column, int paletteSize);

// The y range an axis shows for values from lo to hi: a twentieth more on either side (a range around
// a lone value), always finite, also for values spanning nearly all of a double.
std::pair<double, double> chartYRange(double lo, double hi);
// Where v lies between lo and hi as a fraction (0 at lo, 1 at hi), without overflow for any finite
// values; 0.5 when lo equals hi.
double chartFraction(double v, double lo, double hi);

// A label of the time axis at a round time (local time, milliseconds since the epoch).
struct TimeTick {
    double ms = 0;
    QString label;
    bool operator==(const TimeTick&) const = default;
};
// The labels of a time axis from lo to hi (ms, local time), at most `most` of them, at round times:
// whole seconds, minutes or hours, midnights, Mondays, the first of a month or of a year, at the
// smallest step of those that gives no more than `most`. Each label is unique and names the time as
// far as the span needs it ("hh:mm", "MM-dd hh:mm", "yyyy-MM-dd", ...).
std::vector<TimeTick> timeTicks(double lo, double hi, int most);

// The step between the labels of a row axis spanning `span` rows with at most `most` labels: a
// whole 1, 2 or 5 times a power of ten.
double rowTickStep(double span, int most);

// The title of a saved chart: the device's name and EUI, and the period of its messages, e.g.
// "Vrachtwagen 7 (0004A30B001C2D3E), 2026-12-01 – 2026-12-17"; the parts the table lacks are left out.
QString chartTitle(const LogTable& table, const ChartData& data);
// The file name proposed for a saved chart: "DEVEUI_FROM_TO_chart.png" (the dates as yyyy-MM-dd; only
// letters, digits, "-" and "_" of the EUI), the parts the table lacks left out.
QString chartFileName(const LogTable& table, const ChartData& data);

// "Battery" and "Rssi" (in any letter case, as named in columns) where present, in that order.
QStringList defaultChartColumns(const QStringList& columns);
// The columns to plot first: the kept names (a "|"-ended list, nullopt when none is kept) that the
// reply offers, up to most; the default ones when the reply has none of them; none when the kept list
// is empty (the user ticked none).
QStringList chooseChartColumns(const QStringList& offered, const std::optional<QString>& kept, int most);

// The indices of s.points to draw for the x range [xMin, xMax] spread over `pixels` columns: within
// each pixel column and each piece of line the first, lowest, highest and last point, plus the
// nearest point beyond either end of the range, so lines run on to the edges. In ascending order.
std::vector<std::size_t> reducePoints(const ChartSeriesData& s, double xMin, double xMax, int pixels);
