#pragma once

#include "LogTable.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string_view>

// A colour as the map draws it.
struct ScaleColour {
    std::uint8_t r = 0, g = 0, b = 0;
    QString Name() const; // "#rrggbb"
    bool operator==(const ScaleColour&) const = default;
};

// Colours values from a minimum to a maximum on the viridis scale (perceptually even, readable
// with the common colour-blindnesses); a missing value is grey.
class ColourScale {
public:
    ColourScale(double min, double max);
    // The scale over a column's numbers; nullopt when the column holds no number.
    static std::optional<ColourScale> forColumn(const LogTable& table, int col);

    double min() const { return min_; }
    double max() const { return max_; }
    // Values outside the range take the colour of its nearer end; when min equals max, the middle.
    ScaleColour colourOf(std::optional<double> value) const;
    // Colour at t in [0, 1] along the scale.
    static ScaleColour at(double t);
    static ScaleColour Missing();

private:
    double min_;
    double max_;
};

// A cell's number as the scale reads it (plain decimal, '.' as separator); nullopt for anything else.
std::optional<double> scaleNumber(std::string_view cell);

// The columns of the table whose filled cells are all numbers, in table order ("Colour by" lists).
QStringList numericColumns(const LogTable& table);
// "Rssi" (in any letter case) when among the columns, else an empty text.
QString defaultColourColumn(const QStringList& numericColumns);
