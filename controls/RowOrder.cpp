/*
 * Keeps the rows of a column list in order: computeRowOrder builds one RowMatcher per request from
 * the search string and the active per-column filters, then reads each item's trimmed field texts
 * and drops the items the matcher rejects. For each item it keeps, it hands a TAB-joined sort key
 * to the TextOrder keys, and maps the sorted positions back to data indexes, reversed for sdDown.
 * distinctColumnTexts trims in the same way, so each filter entry equals the key its rows are
 * matched by.
 */
#include "RowOrder.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>

RowMatcher::RowMatcher(const RowOrderRequest& request) : caseSensitive_(request.searchCaseSensitive) {
    // The search key is upper-cased once here when the search ignores case, so matches only has to
    // upper-case the joined fields.
    searchKey_ = caseSensitive_ ? request.searchString : request.searchString.toUpper();
    // Columns beyond the filter list, and filters beyond the column count, get no filter; inactive
    // filters are not stored, so matches loops only over real ones.
    for (int c = 0; c < request.columns && c < request.filters.size(); ++c) {
        if (ValueFilter::IsActive(request.filters[c]))
            filters_.emplace_back(c, ValueFilter(request.filters[c]));
    }
}

bool RowMatcher::matches(const std::vector<QString>& fields) const {
    // Because a TAB comes before every field, a search holding a TAB can match at field starts:
    // "\tab" finds any field beginning with "ab".
    if (!searchKey_.isEmpty()) {
        // The key searched in begins with a TAB and has a TAB before every field.
        QString key;
        for (const QString& f : fields) {
            key += QLatin1Char('\t');
            key += f;
        }
        if (!caseSensitive_)
            key = std::move(key).toUpper();
        if (!key.contains(searchKey_))
            return false;
    }
    // A hidden value only sets a flag: a later column whose value shows always still wins, so
    // every filter must be seen before the row is hidden.
    bool excluded = false;
    for (const auto& [column, filter] : filters_) {
        if (column >= int(fields.size()))
            continue;
        const QString key = filterValueKey(fields[column]);
        if (filter.showsAlways(key))
            return true; // a grayed value shows its rows whatever the other columns say
        if (filter.hides(key))
            excluded = true;
    }
    return !excluded;
}

namespace {
// The fields from `first` on, wrapping round, each followed by a TAB.
void sortKeyFrom(QString& key, const std::vector<QString>& fields, int first) {
    const int n = int(fields.size());
    key.resize(0); // keeps the buffer
    for (int i = 0; i < n; ++i) {
        key += fields[(first + i) % n];
        key += QLatin1Char('\t');
    }
}
} // namespace

std::vector<int> computeRowOrder(const RowOrderRequest& request, const TextOrder& order) {
    if (request.count <= 0)
        return {};
    std::vector<int> rows;
    if (request.sortDir == TSortDir::sdNone) {
        rows.resize(request.count);
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    }

    const int columns = std::max(request.columns, 0);
    const RowMatcher matcher(request);
    // A set sortText switches the keys to the special sort texts; the field texts are still read,
    // for matching only.
    const bool specialSort = bool(request.sortText);
    // The sort column comes first in the key; a key with fewer fields is left as it is.
    const int first = (request.sortColumn >= 0 && request.sortColumn < columns) ? request.sortColumn : 0;

    std::vector<QString> fields(columns);
    std::vector<QString> sortFields(specialSort ? columns : 0);
    TextOrder::Keys keys = order.newKeys(std::size_t(request.count));
    QString key;
    rows.reserve(request.count);
    for (int d = 0; d < request.count; ++d) {
        for (int c = 0; c < columns; ++c)
            fields[c] = request.fieldText ? TrimBlanks(request.fieldText(d, c)) : QString();
        if (!matcher.matches(fields))
            continue;
        if (specialSort) {
            for (int c = 0; c < columns; ++c) {
                const bool used = c < int(request.sortColumnUsed.size()) && request.sortColumnUsed[c];
                sortFields[c] = used ? TrimBlanks(request.sortText(d, c)) : QStringLiteral("-");
            }
        }
        sortKeyFrom(key, specialSort ? sortFields : fields, first);
        keys.add(key);
        rows.push_back(d);
    }

    const std::vector<int> positions = keys.sortedPositions();
    std::vector<int> ordered(positions.size());
    if (request.sortDir == TSortDir::sdUp) {
        for (std::size_t i = 0; i < positions.size(); ++i)
            ordered[i] = rows[positions[i]];
    } else {
        for (std::size_t i = 0; i < positions.size(); ++i)
            ordered[positions.size() - 1 - i] = rows[positions[i]];
    }
    return ordered;
}

QStringList distinctColumnTexts(const RowOrderRequest& request, int column, const TextOrder& order) {
    std::vector<QString> texts;
    if (request.fieldText && column >= 0 && column < request.columns) {
        texts.reserve(std::max(request.count, 0));
        for (int d = 0; d < request.count; ++d)
            texts.push_back(TrimBlanks(request.fieldText(d, column)));
    }
    return order.sortedDistinct(texts);
}
