/*
 * Orders, filters, lists and copies the rows of a LogTable for the table view. sortedRows
 * classifies the column and then sorts parsed numbers or yyyyMMddhhmmss keys through orderByKeys,
 * or sorts texts through the TextOrder's keys. visibleRows then keeps, in that order, the rows
 * that RowFilter::matches accepts. Row 0 is the header throughout: data rows run from 1 to
 * rowCount()-1 and are returned as those indices.
 */
#include "TableOrder.h"

#include "CellText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <unordered_set>

ViewSortDir nextSortDir(ViewSortDir dir) {
    switch (dir) {
    case ViewSortDir::Received:
        return ViewSortDir::Ascending;
    case ViewSortDir::Ascending:
        return ViewSortDir::Descending;
    case ViewSortDir::Descending:
        break;
    }
    return ViewSortDir::Received;
}

namespace {

std::optional<double> ParseNumber(std::string_view s) {
    double v = 0;
    const char* end = s.data() + s.size();
    // The whole cell must parse, so "12abc" fails on p != end and from_chars refuses a leading '+'
    // or space. "inf" and "nan" parse but are rejected as not finite.
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || p != end || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// "yyyy-MM-dd hh:mm:ss" as the number yyyyMMddhhmmss, which orders as the time does.
std::optional<std::int64_t> parseDateTime(std::string_view s) {
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    if (s.size() != shape.size())
        return std::nullopt;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (shape[i] == 'd') {
            if (s[i] < '0' || s[i] > '9')
                return std::nullopt;
            // Digits accumulate in order, so "2024-03-05 13:05:09" gives 20240305130509.
            v = v * 10 + (s[i] - '0');
        } else if (s[i] != shape[i]) {
            return std::nullopt;
        }
    }
    return v;
}

// Sorts (key, row) pairs; rows without a key follow in received order.
template <typename Key>
std::vector<int> orderByKeys(std::vector<std::pair<Key, int>>& keyed, std::vector<int>& empty, ViewSortDir dir) {
    // stable_sort keeps the received order among equal keys in both directions, because descending
    // uses > rather than reversing the ascending result.
    if (dir == ViewSortDir::Descending)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> rows;
    rows.reserve(keyed.size() + empty.size());
    for (const auto& k : keyed)
        rows.push_back(k.second);
    rows.insert(rows.end(), empty.begin(), empty.end());
    return rows;
}

template <typename Key, typename Parse>
std::vector<int> sortByParsed(const LogTable& table, int col, ViewSortDir dir, Parse parse) {
    std::vector<std::pair<Key, int>> keyed;
    std::vector<int> empty;
    keyed.reserve(std::size_t(table.rowCount()));
    for (int r = 1; r < table.rowCount(); ++r) {
        const std::string_view cell = table.cellUtf8(col, r);
        if (cell.empty())
            empty.push_back(r);
        else
            keyed.emplace_back(*parse(cell), r);
    }
    return orderByKeys(keyed, empty, dir);
}

// Text: the keys of the filled cells sort in one go, stable; descending lists the groups of equal
// texts from the last, each group still in received order.
std::vector<int> sortByText(const LogTable& table, int col, ViewSortDir dir, const TextOrder& order) {
    std::vector<int> filled;
    std::vector<int> empty;
    // Keys are numbered in the order add is called, so a sorted position p indexes filled[p].
    TextOrder::Keys keys = order.newKeys(std::size_t(std::max(0, table.rowCount() - 1)));
    for (int r = 1; r < table.rowCount(); ++r) {
        const std::string_view cell = table.cellUtf8(col, r);
        if (cell.empty()) {
            empty.push_back(r);
            continue;
        }
        filled.push_back(r);
        keys.add(QString::fromUtf8(cell.data(), qsizetype(cell.size())));
    }
    const std::vector<int> sorted = keys.sortedPositions();
    std::vector<int> rows;
    rows.reserve(filled.size() + empty.size());
    // Walks the sorted positions from the end, backs up over each group of equal keys and emits
    // that group forwards. Equal texts therefore keep their received order; for example, A1 A2 B1
    // becomes B1 A1 A2.
    if (dir == ViewSortDir::Descending) {
        std::size_t end = sorted.size();
        while (end > 0) {
            std::size_t begin = end - 1;
            while (begin > 0 && keys.equal(sorted[begin - 1], sorted[end - 1]))
                --begin;
            for (std::size_t i = begin; i < end; ++i)
                rows.push_back(filled[std::size_t(sorted[i])]);
            end = begin;
        }
    } else {
        for (int p : sorted)
            rows.push_back(filled[std::size_t(p)]);
    }
    rows.insert(rows.end(), empty.begin(), empty.end());
    return rows;
}

// Only ASCII capitals in the cell are lowered, so the needle must already be lower-case. Every
// start position is tried in turn.
bool containsFolded(std::string_view cell, std::string_view foldedNeedle) {
    if (foldedNeedle.size() > cell.size())
        return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    const std::size_t last = cell.size() - foldedNeedle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        std::size_t j = 0;
        while (j < foldedNeedle.size() && lower(cell[i + j]) == foldedNeedle[j])
            ++j;
        if (j == foldedNeedle.size())
            return true;
    }
    return false;
}

bool isAscii(const QString& s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 128; });
}

} // namespace

std::vector<bool> numberColumns(const LogTable& table) {
    // Empty and null cells are skipped, so a column holding only nulls is not a number column
    // because any stays false. The inner loop stops at the first cell that is not a number.
    std::vector<bool> numbers(std::size_t(std::max(table.colCount(), 0)), false);
    for (int c = 0; c < table.colCount(); ++c) {
        bool any = false;
        bool all = true;
        for (int r = 1; r < table.rowCount() && all; ++r) {
            const std::string_view cell = table.cellUtf8(c, r);
            if (cell.empty() || isNullCell(cell))
                continue;
            any = true;
            all = ParseNumber(cell).has_value();
        }
        numbers[std::size_t(c)] = any && all;
    }
    return numbers;
}

ColumnKind classifyColumn(const LogTable& table, int col) {
    bool numbers = true;
    bool dates = true;
    bool any = false;
    // The loop stops once both kinds are ruled out. Unlike numberColumns, a null cell is not
    // skipped here, so it makes the column Text.
    for (int r = 1; r < table.rowCount() && (numbers || dates); ++r) {
        const std::string_view cell = table.cellUtf8(col, r);
        if (cell.empty())
            continue;
        any = true;
        numbers = numbers && ParseNumber(cell).has_value();
        dates = dates && parseDateTime(cell).has_value();
    }
    if (!any)
        return ColumnKind::Text;
    return numbers ? ColumnKind::Number : dates ? ColumnKind::DateTime : ColumnKind::Text;
}

std::vector<int> sortedRows(const LogTable& table, int col, ViewSortDir dir, const TextOrder& order) {
    // Received, or a column out of range, gives 1..rowCount()-1 in order; a table with only the
    // header gives an empty list.
    if (dir == ViewSortDir::Received || col < 0 || col >= table.colCount()) {
        std::vector<int> rows(std::size_t(std::max(0, table.rowCount() - 1)));
        std::iota(rows.begin(), rows.end(), 1);
        return rows;
    }
    switch (classifyColumn(table, col)) {
    case ColumnKind::Number:
        return sortByParsed<double>(table, col, dir, ParseNumber);
    case ColumnKind::DateTime:
        return sortByParsed<std::int64_t>(table, col, dir, parseDateTime);
    case ColumnKind::Text:
        break;
    }
    return sortByText(table, col, dir, order);
}

bool RowFilter::matches(const LogTable& table, int row) const {
    // Hidden values are checked first against the raw UTF-8 cell, and the set's std::less<> lets
    // the string_view be looked up without building a std::string. An empty set hides nothing.
    for (const auto& [col, values] : hidden)
        if (!values.empty() && values.contains(table.cellUtf8(col, row)))
            return false;
    if (search.isEmpty())
        return true;
    // An ASCII search is folded once per call and matched with a byte scan. Any other search
    // decodes each cell and uses Qt's case-insensitive contains.
    const bool ascii = isAscii(search);
    const QByteArray folded = ascii ? search.toLower().toLatin1() : QByteArray();
    const auto found = [&](int col) {
        const std::string_view cell = table.cellUtf8(col, row);
        if (ascii) {
            return containsFolded(cell, std::string_view(folded.constData(), std::size_t(folded.size())));
        }
        return QString::fromUtf8(cell.data(), qsizetype(cell.size())).contains(search, Qt::CaseInsensitive);
    };
    if (shownColumns.empty()) {
        for (int c = 0; c < table.colCount(); ++c)
            if (found(c))
                return true;
        return false;
    }
    return std::any_of(shownColumns.begin(), shownColumns.end(), found);
}

std::vector<int> visibleRows(const LogTable& table, const std::vector<int>& order, const RowFilter& filter) {
    std::vector<int> rows;
    rows.reserve(order.size());
    std::copy_if(order.begin(), order.end(), std::back_inserter(rows), [&](int r) { return filter.matches(table, r); });
    return rows;
}

QStringList distinctValues(const LogTable& table, int col, const TextOrder& order) {
    return *distinctValuesUpTo(table, col, order, std::numeric_limits<std::size_t>::max());
}

std::optional<QStringList> distinctValuesUpTo(const LogTable& table, int col, const TextOrder& order,
                                              std::size_t limit) {
    // Stops as soon as limit + 1 distinct texts have been seen, and the empty cell counts as one
    // of them.
    std::unordered_set<std::string_view> seen;
    for (int r = 1; r < table.rowCount(); ++r) {
        seen.insert(table.cellUtf8(col, r));
        if (seen.size() > limit)
            return std::nullopt;
    }
    // A column of numbers lists them by value (the empty cell first), as it sorts.
    std::vector<std::pair<double, std::string_view>> numbers;
    // A single filled text that is not a number clears the list and falls back to text order. A
    // column of empty cells alone also ends in text order.
    for (std::string_view v : seen) {
        if (v.empty())
            continue;
        const std::optional<double> n = ParseNumber(v);
        if (!n) {
            numbers.clear();
            break;
        }
        numbers.emplace_back(*n, v);
    }
    QStringList values;
    if (!numbers.empty()) {
        // The pairs sort by value and then by text, which fixes an order that the unordered set
        // does not give.
        std::sort(numbers.begin(), numbers.end());
        if (seen.contains(std::string_view()))
            values << QString();
        for (const auto& n : numbers)
            values << QString::fromUtf8(n.second.data(), qsizetype(n.second.size()));
        return values;
    }
    std::vector<QString> texts;
    for (std::string_view v : seen)
        texts.push_back(QString::fromUtf8(v.data(), qsizetype(v.size())));
    // The texts are in the set's unspecified order, so the positions from sortedPositions decide
    // the listed order.
    for (int p : order.sortedPositions(texts))
        values << texts[std::size_t(p)];
    return values;
}

QString rowsText(const LogTable& table, const std::vector<int>& rows, const std::vector<int>& columns) {
    QByteArray text;
    const auto line = [&](int row) {
        for (int c : columns) {
            const std::string_view cell = table.cellUtf8(c, row);
            text.append(cell.data(), qsizetype(cell.size()));
            text.append('\t');
        }
        text.append("\r\n");
    };
    // The header line is always written first, even when rows is empty, and the last cell of each
    // line is still followed by a TAB.
    line(0);
    for (int r : rows)
        line(r);
    return QString::fromUtf8(text);
}

QString visibleCountText(qsizetype shown, qsizetype total, const QLocale& locale) {
    return QStringLiteral("%1 of %2 messages")
        .arg(locale.toString(qlonglong(shown)), locale.toString(qlonglong(total)));
}
