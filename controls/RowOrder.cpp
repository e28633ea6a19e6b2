#include "RowOrder.h"

#include <QCollator>
#include <algorithm>
#include <numeric>

struct TTextOrder::Impl {
    bool plain = false;
    QCollator collator;
};

TTextOrder::TTextOrder(const QLocale& locale) : d_(std::make_unique<Impl>()) {
    d_->plain = locale.language() == QLocale::C;
    d_->collator.setLocale(locale);
    d_->collator.setCaseSensitivity(Qt::CaseInsensitive);
}

TTextOrder::~TTextOrder() = default;

std::vector<int> TTextOrder::SortedPositions(std::vector<QString>&& texts) const {
    std::vector<int> positions(texts.size());
    std::iota(positions.begin(), positions.end(), 0);
    if (d_->plain) {
        for (QString& t : texts)
            t = std::move(t).toCaseFolded();
        std::stable_sort(positions.begin(), positions.end(),
                         [&](int a, int b) { return QStringView(texts[a]) < QStringView(texts[b]); });
        return positions;
    }
    // One collation key per text; the text is freed as soon as its key exists.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (QString& t : texts) {
        keys.push_back(d_->collator.sortKey(t));
        t = QString();
    }
    std::stable_sort(positions.begin(), positions.end(),
                     [&](int a, int b) { return keys[a].compare(keys[b]) < 0; });
    return positions;
}

QStringList TTextOrder::SortedDistinct(std::vector<QString> texts) const {
    const std::vector<QString> originals = texts;
    const std::vector<int> positions = SortedPositions(std::move(texts));
    QStringList out;
    for (int p : positions) {
        const QString& t = originals[p];
        if (out.isEmpty() || out.last().compare(t, Qt::CaseInsensitive) != 0)
            out.append(t);
    }
    return out;
}

TRowMatcher::TRowMatcher(const TRowOrderRequest& request) : caseSensitive_(request.searchCaseSensitive) {
    searchKey_ = caseSensitive_ ? request.searchString : request.searchString.toUpper();
    for (int c = 0; c < request.columns && c < request.filters.size(); ++c) {
        if (TValueFilter::IsActive(request.filters[c]))
            filters_.emplace_back(c, TValueFilter(request.filters[c]));
    }
}

bool TRowMatcher::Matches(const std::vector<QString>& fields) const {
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
    bool excluded = false;
    for (const auto& [column, filter] : filters_) {
        if (column >= int(fields.size()))
            continue;
        const QString key = FilterValueKey(fields[column]);
        if (filter.ShowsAlways(key))
            return true; // a grayed value shows its rows whatever the other columns say
        if (filter.Hides(key))
            excluded = true;
    }
    return !excluded;
}

namespace {
QString SortKeyFrom(const std::vector<QString>& fields, int first) {
    const int n = int(fields.size());
    qsizetype length = n;
    for (const QString& f : fields)
        length += f.size();
    QString key;
    key.reserve(length);
    for (int i = 0; i < n; ++i) {
        key += fields[(first + i) % n];
        key += QLatin1Char('\t');
    }
    return key;
}
} // namespace

std::vector<int> ComputeRowOrder(const TRowOrderRequest& request, const TTextOrder& order) {
    if (request.count <= 0)
        return {};
    std::vector<int> rows;
    if (request.sortDir == TSortDir::sdNone) {
        rows.resize(request.count);
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    }

    const int columns = std::max(request.columns, 0);
    const TRowMatcher matcher(request);
    const bool specialSort = bool(request.sortText);
    // The sort column comes first in the key; a key with fewer fields is left as it is.
    const int first = (request.sortColumn >= 0 && request.sortColumn < columns) ? request.sortColumn : 0;

    std::vector<QString> fields(columns);
    std::vector<QString> sortFields(specialSort ? columns : 0);
    std::vector<QString> keys;
    keys.reserve(request.count);
    rows.reserve(request.count);
    for (int d = 0; d < request.count; ++d) {
        for (int c = 0; c < columns; ++c)
            fields[c] = request.fieldText ? TrimBlanks(request.fieldText(d, c)) : QString();
        if (!matcher.Matches(fields))
            continue;
        if (specialSort) {
            for (int c = 0; c < columns; ++c) {
                const bool used = c < int(request.sortColumnUsed.size()) && request.sortColumnUsed[c];
                sortFields[c] = used ? TrimBlanks(request.sortText(d, c)) : QStringLiteral("-");
            }
        }
        keys.push_back(SortKeyFrom(specialSort ? sortFields : fields, first));
        rows.push_back(d);
    }

    const std::vector<int> positions = order.SortedPositions(std::move(keys));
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

QStringList DistinctColumnTexts(const TRowOrderRequest& request, int column, const TTextOrder& order) {
    std::vector<QString> texts;
    if (request.fieldText && column >= 0 && column < request.columns) {
        texts.reserve(std::max(request.count, 0));
        for (int d = 0; d < request.count; ++d)
            texts.push_back(request.fieldText(d, column));
    }
    return order.SortedDistinct(std::move(texts));
}
