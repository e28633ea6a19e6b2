/*
 * Gathers, for each batch of plotted rows, the columns that hold only numbers, and turns one of
 * them into a colour step per marker. MarkerValues keeps one part per append, plus named columns
 * that record each column's index in every part's table. A shared table is kept and read again on
 * each Values call, while a lent table has its numbers copied at append time. colourMarkers scales
 * one column onto the palette's steps between its minimum and maximum, and colourOf maps a step to
 * a colour name.
 */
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

// Parts and columns are dropped together, because each column's columnIn indexes positions in
// parts_.
void MarkerValues::clearAll() {
    parts_.clear();
    columns_.clear();
    markers_ = 0;
}

namespace {

// The cell's number, kNaN when it has none; nothing when it holds something else than a number.
std::optional<double> CellValue(std::string_view cell) {
    // An empty or null cell is a gap, not a non-number, so it does not rule the column out.
    if (cell.empty() || isNullCell(cell))
        return kNaN;
    return scaleNumber(cell);
}

} // namespace

void MarkerValues::append(std::shared_ptr<const LogTable> sg, const std::vector<int>& rows) {
    Part part;
    // The row list is copied into a shared vector so that Values can read the same rows of the
    // kept table later.
    part.rows = std::make_shared<const std::vector<int>>(rows);
    part.table = sg;
    append(*sg, rows, std::move(part));
}

void MarkerValues::append(const LogTable& sg, const std::vector<int>& rows) {
    // A part without a table makes the shared append copy the values now.
    append(sg, rows, Part());
}

void MarkerValues::append(const LogTable& sg, const std::vector<int>& rows, Part part) {
    part.count = rows.size();
    const std::size_t index = parts_.size();
    for (int c = 0; c < sg.colCount(); ++c) {
        // The member counts the flattening adds are no values of the device's.
        const QString name = sg.Cell(c, 0);
        if (isCountColumn(name))
            continue;
        bool numeric = true, filled = false;
        std::vector<double> values;
        // A lent table's numbers are gathered during the scan; for a shared one, nothing is
        // stored.
        if (!part.table)
            values.assign(rows.size(), kNaN);
        // The scan stops at the first non-number. Cells "3", "", "x" stop at "x" and the column is
        // skipped; cells "", "" pass as numeric but are never filled, and are skipped too.
        for (std::size_t i = 0; i < rows.size() && numeric; ++i) {
            const std::optional<double> v = CellValue(sg.cellUtf8(c, rows[i]));
            numeric = v.has_value();
            filled = filled || (v && !std::isnan(*v));
            if (v && !part.table)
                values[i] = *v;
        }
        if (!numeric || !filled)
            continue;
        // Names match without regard to case, so "RSSI" in one part and "Rssi" in another share a
        // column, which keeps the first spelling seen.
        auto it = std::find_if(columns_.begin(), columns_.end(),
                               [&](const Column& k) { return k.name.compare(name, Qt::CaseInsensitive) == 0; });
        if (it == columns_.end()) {
            columns_.push_back({name, {}});
            it = columns_.end() - 1;
        }
        // The resize fills earlier parts with -1, so a column first seen in a later part has no
        // value for earlier markers.
        it->columnIn.resize(index + 1, -1);
        it->columnIn[index] = c;
        if (!part.table) {
            // copied is indexed by column position and sized to the columns known so far; Values
            // checks that size before reading.
            part.copied.resize(columns_.size());
            part.copied[std::size_t(it - columns_.begin())] = std::move(values);
        }
    }
    markers_ += part.count;
    parts_.push_back(std::move(part));
}

std::vector<double> MarkerValues::Values(int index) const {
    // Everything starts as NaN, so markers of parts lacking this column keep no value; at advances
    // part by part.
    std::vector<double> out(markers_, kNaN);
    const Column& column = columns_[std::size_t(index)];
    std::size_t at = 0;
    for (std::size_t p = 0; p < parts_.size(); ++p) {
        const Part& part = parts_[p];
        // columnIn is shorter than parts_ when later parts lack the column, and reads as -1 there.
        const int c = p < column.columnIn.size() ? column.columnIn[p] : -1;
        if (c >= 0 && part.table) {
            for (std::size_t i = 0; i < part.count; ++i)
                out[at + i] = CellValue(part.table->cellUtf8(c, (*part.rows)[i])).value_or(kNaN);
        } else if (c >= 0 && std::size_t(index) < part.copied.size()) {
            const std::vector<double>& copied = part.copied[std::size_t(index)];
            std::copy(copied.begin(), copied.end(), out.begin() + std::ptrdiff_t(at));
        }
        at += part.count;
    }
    return out;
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
    // Built once on first use: step i takes the scale at i/(kSteps-1), so step 0 is the scale's
    // start and step 256 its end.
    static const QStringList palette = [] {
        QStringList colours;
        for (int i = 0; i < kSteps; ++i)
            colours << ColourScale::at(double(i) / (kSteps - 1)).Name();
        return colours;
    }();
    return palette;
}

QString MarkerColouring::colourOf(std::size_t marker) const {
    // Any marker beyond steps, including every marker when nothing is coloured, gets the
    // missing-value colour.
    if (marker >= steps.size() || steps[marker] == kNoValue)
        return ColourScale::Missing().Name();
    return palette()[steps[marker]];
}

MarkerColouring colourMarkers(const MarkerValues& values, const QString& column) {
    MarkerColouring colouring;
    const int index = column.isEmpty() ? -1 : values.indexOf(column);
    if (index < 0)
        return colouring;
    const std::vector<double> read = values.Values(index);
    const std::vector<double>* v = &read;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double x : *v) {
        if (!std::isnan(x)) {
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    }
    // lo stays above hi only when every value is NaN, and then nothing is coloured.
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
    // A kept empty choice means None and wins even when Rssi is offered. A kept name that is still
    // offered returns the offered spelling, and one no longer offered falls back to the default.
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
