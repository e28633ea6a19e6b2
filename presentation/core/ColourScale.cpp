/*
 * Maps the numbers in table cells to colours on a nine-stop viridis ramp. forColumn reads every
 * data row (row 0 is the header) and builds a scale from the lowest and highest value that
 * numberOf accepts. colourOf turns a value into a fraction of that range, and at blends between
 * the two stops on either side of that fraction. Missing and non-finite values are grey.
 * numericColumns and defaultColourColumn choose the columns offered for colouring and the one
 * picked first.
 */
#include "ColourScale.h"

#include "TableOrder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

// clang-format off
// Viridis sampled at nine even steps.
constexpr std::array<std::array<int, 3>, 9> kViridis = {{
    { 68,   1,  84},
    { 72,  40, 120},
    { 62,  73, 137},
    { 49, 104, 142},
    { 38, 130, 142},
    { 31, 158, 137},
    { 53, 183, 121},
    {110, 206,  88},
    {253, 231,  37},
}};
// clang-format on

std::optional<double> numberOf(std::string_view s) {
    double v = 0;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    // The whole text must be consumed, so "12abc" and " 12" are rejected; isfinite rejects the
    // "inf" and "nan" that from_chars would otherwise accept.
    if (s.empty() || ec != std::errc() || p != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

std::optional<double> scaleNumber(std::string_view cell) {
    return numberOf(cell);
}

QString ScaleColour::Name() const {
    return QStringLiteral("#%1%2%3")
        .arg(int(r), 2, 16, QLatin1Char('0'))
        .arg(int(g), 2, 16, QLatin1Char('0'))
        .arg(int(b), 2, 16, QLatin1Char('0'));
}

// The bounds are put in order, so a reversed pair still gives a valid range.
ColourScale::ColourScale(double min, double max) : min_(std::min(min, max)), max_(std::max(min, max)) {}

std::optional<ColourScale> ColourScale::forColumn(const LogTable& table, int col) {
    std::optional<double> lo, hi;
    for (int r = 1; r < table.rowCount(); ++r) {
        if (auto v = numberOf(table.cellUtf8(col, r))) {
            lo = lo ? std::min(*lo, *v) : *v;
            hi = hi ? std::max(*hi, *v) : *v;
        }
    }
    if (!lo)
        return std::nullopt;
    return ColourScale(*lo, *hi);
}

// Example: t = 0.3 gives pos 2.4, i 2 and f 0.4, so red is 62 + (49 − 62) × 0.4 ≈ 57. At t = 1, i
// is capped at 7 and f becomes 1, giving exactly the last stop rather than reading past it.
ScaleColour ColourScale::at(double t) {
    t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
    const double pos = t * double(kViridis.size() - 1);
    const std::size_t i = std::min(std::size_t(pos), kViridis.size() - 2);
    const double f = pos - double(i);
    const auto mix = [&](int k) {
        return std::uint8_t(std::lround(kViridis[i][k] + (kViridis[i + 1][k] - kViridis[i][k]) * f));
    };
    return {mix(0), mix(1), mix(2)};
}

ScaleColour ColourScale::Missing() {
    return {160, 160, 160};
}

ScaleColour ColourScale::colourOf(std::optional<double> value) const {
    if (!value || !std::isfinite(*value))
        return Missing();
    // A column with a single distinct value would otherwise divide by zero.
    if (max_ == min_)
        return at(0.5);
    return at((*value - min_) / (max_ - min_));
}

QStringList numericColumns(const LogTable& table) {
    QStringList names;
    for (int c = 0; c < table.colCount(); ++c) {
        bool filled = false;
        for (int r = 1; r < table.rowCount() && !filled; ++r)
            filled = !table.cellUtf8(c, r).empty();
        if (filled && classifyColumn(table, c) == ColumnKind::Number)
            names << table.Cell(c, 0);
    }
    return names;
}

QString defaultColourColumn(const QStringList& numericColumns) {
    for (const QString& name : numericColumns)
        if (name.compare(QLatin1String("Rssi"), Qt::CaseInsensitive) == 0)
            return name;
    return {};
}
