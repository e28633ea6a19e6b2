#include "MarkerColours.h"

#include "CellText.h"
#include "ColourScale.h"
#include "LogTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

void MarkerValues::clearAll() {
    columns_.clear();
    markers_ = 0;
}

void MarkerValues::append(const LogTable& sg, const std::vector<int>& rows) {
    const std::size_t before = markers_;
    markers_ += rows.size();
    for (int c = 0; c < sg.colCount(); ++c) {
        // The member counts the flattening adds are no values of the device's.
        const QString name = sg.Cell(c, 0);
        if (isCountColumn(name))
            continue;
        std::vector<double> values(rows.size(), kNaN);
        bool numeric = true, filled = false;
        for (std::size_t i = 0; i < rows.size() && numeric; ++i) {
            const std::string_view cell = sg.cellUtf8(c, rows[i]);
            if (cell.empty() || isNullCell(cell))
                continue;
            const std::optional<double> v = scaleNumber(cell);
            numeric = v.has_value();
            filled = true;
            values[i] = v.value_or(kNaN);
        }
        if (!numeric || !filled)
            continue;
        auto it = std::find_if(columns_.begin(), columns_.end(),
                               [&](const Column& k) { return k.name.compare(name, Qt::CaseInsensitive) == 0; });
        if (it == columns_.end()) {
            columns_.push_back({name, {}});
            it = columns_.end() - 1;
        }
        it->values.resize(before, kNaN);
        it->values.insert(it->values.end(), values.begin(), values.end());
    }
    for (Column& k : columns_)
        k.values.resize(markers_, kNaN);
}

QStringList MarkerValues::columns() const {
    QStringList names;
    for (const Column& k : columns_)
        names << k.name;
    return names;
}

int MarkerValues::indexOf(const QString& column) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.compare(column, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

const QStringList& MarkerColouring::palette() {
    static const QStringList palette = [] {
        QStringList colours;
        for (int i = 0; i < kSteps; ++i)
            colours << ColourScale::at(double(i) / (kSteps - 1)).Name();
        return colours;
    }();
    return palette;
}

QString MarkerColouring::colourOf(std::size_t marker) const {
    if (marker >= steps.size() || steps[marker] == kNoValue)
        return ColourScale::Missing().Name();
    return palette()[steps[marker]];
}

MarkerColouring colourMarkers(const MarkerValues& values, const QString& column) {
    MarkerColouring colouring;
    const int index = column.isEmpty() ? -1 : values.indexOf(column);
    if (index < 0)
        return colouring;
    const std::vector<double>* v = &values.Values(index);
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double x : *v) {
        if (!std::isnan(x)) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    if (lo > hi)
        return colouring;
    colouring.column = values.columns()[index];
    colouring.min = lo;
    colouring.max = hi;
    colouring.steps.reserve(v->size());
    const double span = hi - lo;
    for (double x : *v) {
        if (std::isnan(x))
            colouring.steps.push_back(MarkerColouring::kNoValue);
        else if (span == 0)
            colouring.steps.push_back(MarkerColouring::kSteps / 2);
        else
            colouring.steps.push_back(std::int16_t(std::lround((x - lo) / span * (MarkerColouring::kSteps - 1))));
    }
    return colouring;
}

QString chooseColourColumn(const QStringList& columns, const std::optional<QString>& kept) {
    if (kept) {
        if (kept->isEmpty())
            return {};
        for (const QString& name : columns)
            if (name.compare(*kept, Qt::CaseInsensitive) == 0)
                return name;
    }
    return defaultColourColumn(columns);
}

QString legendNumber(double value) {
    return QString::number(value, 'g', 10);
}
