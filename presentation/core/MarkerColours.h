#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class LogTable;

// The numbers the map can colour its markers by: the numeric columns of the plotted rows, one value
// per marker. The values of a table that is shared are read from its cells when asked (a million
// markers would otherwise keep a copy of every numeric column, a hundred megabytes); those of a table
// that is only lent are copied. Either way the colouring can change while the table moves on.
class MarkerValues {
public:
    void clearAll();
    // Adds the markers of the given table rows (in marker order) after those held. A column counts
    // as numeric when its filled cells in these rows are all numbers and at least one is filled (a
    // JSON null is an empty cell); markers added earlier have no value in a column they lacked. The
    // count columns the flattening adds are left out. The shared table is kept, the lent one copied from.
    void append(std::shared_ptr<const LogTable> sg, const std::vector<int>& rows);
    void append(const LogTable& sg, const std::vector<int>& rows);

    std::size_t markerCount() const { return markers_; }
    // The numeric columns, in the order first seen.
    QStringList columns() const;
    // Where a column is among columns(), matched without regard to case as the column list does; -1
    // for a column not held.
    int indexOf(const QString& column) const;
    // A column's value per marker (NaN where it has none), by its place among columns(); a shared
    // table's cells are read now.
    std::vector<double> Values(int index) const;

private:
    // The markers of one Append.
    struct Part {
        std::shared_ptr<const LogTable> table;        // kept, its cells read when asked; or nothing
        std::shared_ptr<const std::vector<int>> rows; // with a kept table
        std::size_t count = 0;
        std::vector<std::vector<double>> copied; // without one: per column of columns() (empty: none)
    };
    struct Column {
        QString name;
        std::vector<int> columnIn; // per part: its column in the part's table, -1 when it has none
    };
    void append(const LogTable& sg, const std::vector<int>& rows, Part part);

    std::vector<Part> parts_;
    std::vector<Column> columns_;
    std::size_t markers_ = 0;
};

// Markers coloured by one column: each marker's step along the scale from the column's minimum to
// its maximum over the markers.
struct MarkerColouring {
    static constexpr int kSteps = 257; // odd, so that the middle of the scale is a step
    static constexpr std::int16_t kNoValue = -1;

    QString column; // empty: the markers are not coloured
    double min = 0;
    double max = 0;
    std::vector<std::int16_t> steps; // per marker: 0..kSteps-1, or kNoValue

    bool active() const { return !column.isEmpty(); }
    // The colour of every step, "#rrggbb"; step 0 is the minimum's colour, the last the maximum's.
    static const QStringList& palette();
    // The colour drawn for a marker: its step's, or the grey of a missing value.
    QString colourOf(std::size_t marker) const;
};

// Colours the markers by the column; an unknown column (or one without any value) colours nothing.
// A column whose values are all alike takes the scale's middle.
MarkerColouring colourMarkers(const MarkerValues& values, const QString& column);

// The column "Colour by" shows for a new set of columns: the user's kept choice (an empty text for
// "None") when still offered, else "Rssi" when there is one, else none.
QString chooseColourColumn(const QStringList& columns, const std::optional<QString>& kept);

// A legend's number: at most 10 significant digits, no exponent for the usual magnitudes.
QString legendNumber(double value);
