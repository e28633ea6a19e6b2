#pragma once

#include "ListKeys.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

enum class TSortDir { sdDefault, sdUp, sdDown, sdNone };

// Orders texts without regard to case in the order of a locale. The "C" locale compares the
// case-folded code points; any other locale uses its collation (ICU). Each text becomes one
// byte key, and the keys are sorted in place in memory, so a million texts sort in well under a second.
class TextOrder {
public:
    explicit TextOrder(const QLocale& locale = QLocale());
    ~TextOrder();
    TextOrder(const TextOrder&) = delete;
    TextOrder& operator=(const TextOrder&) = delete;

    // The keys of a list of texts, added one by one.
    class Keys {
    public:
        void Add(QStringView text);
        std::size_t size() const { return offsets_.size() - 1; }
        // Ascending and stable: equal texts keep the order in which they were added.
        std::vector<int> SortedPositions() const;
        // Whether the texts added at positions a and b are equal in this order.
        bool Equal(int a, int b) const;

    private:
        friend class TextOrder;
        explicit Keys(const TextOrder& order) : order_(order) {}
        void SwitchToCollationKeys();
        const TextOrder& order_;
        bool asciiRanks_ = false;
        std::vector<unsigned char> bytes_;
        std::vector<std::size_t> offsets_{0};
    };

    Keys NewKeys(std::size_t expected = 0) const;
    std::vector<int> SortedPositions(const std::vector<QString>& texts) const;
    // Sorted, each text that equals an earlier one without regard to case left out.
    QStringList SortedDistinct(const std::vector<QString>& texts) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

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
    bool Matches(const std::vector<QString>& fields) const;

private:
    QString searchKey_;
    bool caseSensitive_ = false;
    std::vector<std::pair<int, ValueFilter>> filters_; // only the columns that have one
};

// The data indexes of the rows to show, in row order. An item's sort key is the list of its
// trimmed fields starting at the sort column, each followed by a TAB, wrapping round to the
// columns before it; sdDown lists exactly the reverse of sdUp. With sdNone every item shows in
// data order, unsearched and unfiltered.
std::vector<int> ComputeRowOrder(const RowOrderRequest& request, const TextOrder& order);

// The distinct trimmed texts of one column over all data items, sorted (the filter pop-up's list);
// trimmed as the rows are when they are matched, so that each entry's key is the one its rows have.
QStringList DistinctColumnTexts(const RowOrderRequest& request, int column, const TextOrder& order);
