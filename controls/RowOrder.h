#pragma once

#include "ListKeys.h"
#include "TextOrder.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

enum class TSortDir { sdDefault, sdUp, sdDown, sdNone };

// What decides which data items a column list shows, and in which order.
struct RowOrderRequest {
    int count = 0;   // data items
    int columns = 0; // columns of the list
    int sortColumn = 0;
    TSortDir sortDir = TSortDir::sdUp;
    QString searchString;
    bool searchCaseSensitive = false;
    QStringList filters; // value filter text per column

    // The text a column shows for a data item; empty texts when not set.
    std::function<QString(int dataInx, int column)> fieldText;
    // Optional special sort keys, asked only for the columns marked in sortColumnUsed (the
    // others sort as "-"). The field texts then serve the search and the filters only.
    std::function<QString(int dataInx, int column)> sortText;
    std::vector<bool> sortColumnUsed;
};

// The search and the value filters: whether a data item stays in the list.
class RowMatcher {
public:
    explicit RowMatcher(const RowOrderRequest& request);
    // `fields`: the trimmed texts of the item's columns.
    bool matches(const std::vector<QString>& fields) const;

private:
    QString searchKey_;
    bool caseSensitive_ = false;
    std::vector<std::pair<int, ValueFilter>> filters_; // only the columns that have one
};

// The data indexes of the rows to show, in row order. An item's sort key is the list of its
// trimmed fields starting at the sort column, each followed by a TAB, wrapping round to the
// columns before it; sdDown lists exactly the reverse of sdUp. With sdNone every item shows in
// data order, unsearched and unfiltered.
std::vector<int> computeRowOrder(const RowOrderRequest& request, const TextOrder& order);

// The distinct trimmed texts of one column over all data items, sorted (the filter pop-up's list);
// trimmed as the rows are when they are matched, so that each entry's key is the one its rows have.
QStringList distinctColumnTexts(const RowOrderRequest& request, int column, const TextOrder& order);
