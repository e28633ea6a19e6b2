#pragma once

#include "LogTable.h"
#include "TextOrder.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// How the table view orders its rows: a click on a header steps through these.
enum class ViewSortDir { Received, Ascending, Descending };
ViewSortDir nextSortDir(ViewSortDir dir); // received -> ascending -> descending -> received

// What the cells of a data column hold, empty cells aside: numbers, the service's date-times
// ("yyyy-MM-dd hh:mm:ss") or anything else. A column without a filled cell is text.
enum class ColumnKind { Number, DateTime, Text };
ColumnKind classifyColumn(const LogTable& table, int col);

// Per column, whether its filled cells (neither empty nor JSON's null) are all numbers, and there
// is at least one: the columns the view aligns to the right.
std::vector<bool> numberColumns(const LogTable& table);

// The data rows (1..rowCount()-1) ordered by one column: numbers by value, date-times by time, text
// without regard to case in the text order. Equal cells keep the received order, and empty
// cells come last in either direction. Received gives the rows as they came.
std::vector<int> sortedRows(const LogTable& table, int col, ViewSortDir dir, const TextOrder& order);

// Which rows the view shows: those that contain the search text (without regard to case) in one of
// the shown columns and whose cells are not among the hidden values of their column.
struct RowFilter {
    QString search;
    std::vector<int> shownColumns;                            // where the search looks; all when empty
    std::map<int, std::set<std::string, std::less<>>> hidden; // column -> hidden cell texts (UTF-8)

    bool matches(const LogTable& table, int row) const;
};

// The rows of `order` that pass the filter, in that order.
std::vector<int> visibleRows(const LogTable& table, const std::vector<int>& order, const RowFilter& filter);

// The distinct cell texts of a column (the value filter's list): numbers by value when every filled
// cell is one, else sorted by the text order; an empty cell shows as an empty text, listed first.
QStringList distinctValues(const LogTable& table, int col, const TextOrder& order);
// The same, or nothing when the column holds more than `limit` distinct texts (found without
// reading further than the first limit + 1 of them).
std::optional<QStringList> distinctValuesUpTo(const LogTable& table, int col, const TextOrder& order,
                                              std::size_t limit);

// The header and the given data rows as tab-separated text, with the cells of the given columns in
// that order: every cell followed by TAB, every line by CR LF, as the table's TSF text writes them.
QString rowsText(const LogTable& table, const std::vector<int>& rows, const std::vector<int>& columns);

// "1,234 of 150,000 messages", with the locale's group separators.
QString visibleCountText(qsizetype shown, qsizetype total, const QLocale& locale);
