/*
 * Keeps the user's column order and hidden columns by name and stores both in the settings file as
 * "|"-ended lists. viewOrder maps the saved names onto the current table's columns: StationDT
 * first unless the saved order names it, then the saved names the table has, then the rest in
 * table order, each column once. move rebuilds order_ from the current view, so the saved order
 * then names every shown column. Hidden names are stored case-folded and returned sorted.
 */
#include "ColumnLayout.h"

#include "IniFile.h"

#include <algorithm>

const QString ColumnLayout::kSection = QStringLiteral("Form7");
const QString ColumnLayout::kOrderKey = QStringLiteral("TableColumnOrder");
const QString ColumnLayout::kHiddenKey = QStringLiteral("TableColumnHidden");

namespace {

QStringList fromListText(const QString& text) {
    // SkipEmptyParts drops the empty piece after the final "|", and an empty setting gives an
    // empty list.
    return text.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

QString toListText(const QStringList& names) {
    QString text;
    for (const QString& name : names)
        text += name + QLatin1Char('|');
    return text;
}

// Matching ignores letter case and returns the first match, or -1 when there is none.
int indexOfName(const QStringList& names, const QString& name) {
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

void ColumnLayout::load(const IniFile& ini) {
    order_ = fromListText(ini.readString(kSection, kOrderKey, QString()));
    hidden_.clear();
    for (const QString& name : fromListText(ini.readString(kSection, kHiddenKey, QString())))
        hidden_.insert(name.toCaseFolded());
}

void ColumnLayout::save(IniFile& ini) const {
    ini.writeStrings(kSection, {{kOrderKey, toListText(order_)}, {kHiddenKey, toListText(hidden())}});
}

std::vector<int> ColumnLayout::viewOrder(const QStringList& columns) const {
    std::vector<int> view;
    // placed stops a column from appearing twice, for example when the saved order names it twice
    // in different letter cases, and lets the last loop add only the columns not yet placed.
    std::vector<bool> placed(std::size_t(columns.size()), false);
    const auto place = [&](int i) {
        if (i >= 0 && !placed[std::size_t(i)]) {
            placed[std::size_t(i)] = true;
            view.push_back(i);
        }
    };
    // Example: columns [A, StationDT, B] with no saved order give the view [1, 0, 2].
    if (indexOfName(order_, QStringLiteral("StationDT")) < 0)
        place(indexOfName(columns, QStringLiteral("StationDT")));
    for (const QString& name : order_)
        place(indexOfName(columns, name));
    for (int i = 0; i < columns.size(); ++i)
        place(i);
    return view;
}

void ColumnLayout::move(const QStringList& columns, int from, int to) {
    const std::vector<int> view = viewOrder(columns);
    const int n = int(view.size());
    // Positions outside the current view leave the order unchanged.
    if (from < 0 || from >= n || to < 0 || to >= n)
        return;
    QStringList names;
    for (int i : view)
        names << columns[i];
    names.move(from, to);
    // Names of earlier replies' columns that this table lacks keep their place after the shown ones.
    for (const QString& name : std::as_const(order_))
        if (indexOfName(names, name) < 0)
            names << name;
    // After this the saved order names every shown column, so StationDT keeps wherever the user
    // put it.
    order_ = names;
}

bool ColumnLayout::isHidden(const QString& name) const {
    return hidden_.contains(name.toCaseFolded());
}

void ColumnLayout::setHidden(const QString& name, bool hidden) {
    if (hidden)
        hidden_.insert(name.toCaseFolded());
    else
        hidden_.remove(name.toCaseFolded());
}

void ColumnLayout::reset() {
    order_.clear();
    hidden_.clear();
}

QStringList ColumnLayout::hidden() const {
    // Sorting keeps the saved hidden list in the same text whatever the set's internal order is.
    QStringList names(hidden_.begin(), hidden_.end());
    names.sort();
    return names;
}

QStringList columnsInUse(const LogTable& table) {
    QStringList names;
    for (int c = 0; c < table.colCount(); ++c) {
        for (int r = 1; r < table.rowCount(); ++r) {
            if (!table.cellUtf8(c, r).empty()) {
                // Row 0 holds the header name; one filled data cell is enough, so the scan stops
                // there.
                names << table.Cell(c, 0);
                break;
            }
        }
    }
    return names;
}

// The column list is cleared and refilled with the columns that hold values before the layout
// returns to its default.
void resetColumns(const LogTable& table, ColumnList& slHdr, ColumnLayout& layout) {
    const QStringList inUse = columnsInUse(table);
    slHdr.clear();
    slHdr.addAll(inUse);
    layout.reset();
}
