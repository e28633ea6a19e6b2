/*
 * Holds the two halves of the log table's data: a column list that stays sorted by a cached locale
 * collator and finds names through a case-folded hash, and a table whose cells point into a shared
 * text buffer. A data row's cells lie between two rowStart_ entries, sorted by column, so a lookup
 * is a binary search and the TSF writer can walk each row once. In every touched row, device cells
 * take the place of the row's own cell in their column. formatjson passes each flattened line to
 * LogTableBuilder, whose finish call moves the list's buffer and the built parts into the table
 * through assign.
 */
#include "LogTable.h"

#include "JsonDocument.h"
#include "LogTableBuilder.h"
#include "SmallCopy.h"

#include <QLocale>
#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

QString toQString(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Each CR LF, CR and LF as "|".
QString lineBreaksAsBars(QString s) {
    // CR LF must be replaced before the lone CR and LF, so that it becomes one bar rather than
    // two.
    s.replace(QLatin1String("\r\n"), QLatin1String("|"));
    s.replace(QLatin1Char('\r'), QLatin1Char('|'));
    s.replace(QLatin1Char('\n'), QLatin1Char('|'));
    return s;
}

QCollator makeCollator(const QLocale& locale) {
    // The C locale compares code points, which puts digits before "_"; use the common collation then.
    const QLocale used = locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
    // Making a collator is slow; copies share one.
    static std::mutex mutex;
    // The cache is keyed by locale name and shared by every ColumnList; the mutex guards it, and
    // each caller gets its own copy of the cached collator.
    static QHash<QString, QCollator> made;
    const std::lock_guard<std::mutex> lock(mutex);
    auto it = made.find(used.name());
    if (it == made.end()) {
        QCollator collator(used);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        it = made.insert(used.name(), collator);
    }
    return it.value();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ColumnList

ColumnList::ColumnList() : ColumnList(QLocale::system()) {}

ColumnList::ColumnList(const QLocale& locale) : collator_(makeCollator(locale)) {}

bool ColumnList::less(const QString& a, const QString& b) const {
    // Ties are broken first without case and then with it, so that two distinct names never
    // compare equal and the sort order is total.
    int c = collator_.compare(a, b);
    if (c == 0)
        c = QString::compare(a, b, Qt::CaseInsensitive);
    if (c == 0)
        c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0;
}

void ColumnList::rebuildIndex() {
    // An insertion shifts the positions of every later name, so the whole index is rebuilt after
    // each change.
    index_.clear();
    index_.reserve(names_.size());
    for (int i = 0; i < names_.size(); ++i)
        index_.insert(names_[i].toCaseFolded(), i);
}

int ColumnList::indexOf(const QString& name) const {
    return index_.value(name.toCaseFolded(), -1);
}

bool ColumnList::add(const QString& name) {
    if (index_.contains(name.toCaseFolded()))
        return false;
    // upper_bound keeps names_ sorted under the same comparator that addAll's merge uses.
    const auto pos = std::upper_bound(names_.begin(), names_.end(), name,
                                      [this](const QString& a, const QString& b) { return less(a, b); });
    names_.insert(pos, name);
    rebuildIndex();
    return true;
}

void ColumnList::addAll(const QStringList& names) {
    QStringList fresh;
    QSet<QString> freshFolded;
    for (const QString& name : names) {
        const QString folded = name.toCaseFolded();
        // The first spelling wins, whether it is already held or appears earlier in this batch:
        // "Time" followed by "TIME" keeps only "Time".
        if (index_.contains(folded) || freshFolded.contains(folded))
            continue;
        freshFolded.insert(folded);
        fresh << name;
    }
    if (fresh.isEmpty())
        return;
    const auto lessFn = [this](const QString& a, const QString& b) { return less(a, b); };
    // The new names are sorted once and then merged with the sorted list in linear time, instead
    // of being inserted one at a time, each with its own index rebuild.
    std::sort(fresh.begin(), fresh.end(), lessFn);
    QStringList merged;
    merged.reserve(names_.size() + fresh.size());
    std::merge(names_.begin(), names_.end(), fresh.begin(), fresh.end(), std::back_inserter(merged), lessFn);
    names_ = std::move(merged);
    rebuildIndex();
}

void ColumnList::clear() {
    names_.clear();
    index_.clear();
}

ColumnList ColumnList::fromHdrText(const QString& text) {
    ColumnList list;
    list.setHdrText(text);
    return list;
}

void ColumnList::setHdrText(const QString& text) {
    // The text replaces the whole list; it does not add to it.
    clear();
    // Every "|" ends a name; a line break inside the text does too.
    QStringList names = lineBreaksAsBars(text).split(QLatin1Char('|'));
    // "a|b|" splits into "a", "b" and an empty last item, which is dropped here; an empty text
    // leaves the list empty.
    if (!names.isEmpty() && names.last().isEmpty())
        names.removeLast(); // the "|" after the last name
    addAll(names);
}

QString ColumnList::toHdrText() const {
    QString text;
    for (const QString& name : names_) {
        text += lineBreaksAsBars(name);
        text += QLatin1Char('|');
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// LogTable

LogTable::LogTable() {
    // The default table has one column, a header row and one data row without cells.
    reset(2, 2);
}

void LogTable::reset(int cols, int rows) {
    colCount_ = std::max(1, cols);
    rowCount_ = std::max(1, rows);
    header_.assign(size_t(colCount_), std::string());
    buffer_ = QByteArray();
    extra_ = QByteArray();
    rowStart_.assign(size_t(rowCount_), 0);
    // Swapping with an empty array releases the memory itself; clearing would keep the capacity.
    PodArray<CompactCell>().swap(cells_);
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(longTexts_);
    PodArray<Entry>().swap(wide_);
    std::vector<bool>().swap(touched_);
    std::vector<Entry>().swap(deviceCells_);
}

void LogTable::assign(Parts parts) {
    colCount_ = std::max<int>(1, int(parts.header.size()));
    // rowStart holds one entry per data row plus the end, so its size equals the row count
    // including the header: three records give four entries and rows 0 to 3.
    rowCount_ = std::max<int>(1, int(parts.rowStart.size()));
    header_ = std::move(parts.header);
    header_.resize(size_t(colCount_));
    buffer_ = std::move(parts.buffer);
    extra_ = std::move(parts.extra);
    rowStart_ = std::move(parts.rowStart);
    // Padding with zeros keeps findCell in bounds when the parts have fewer rowStart entries than
    // the row count requires.
    rowStart_.resize(size_t(rowCount_), 0);
    compactEntries(std::move(parts.entries));
    touched_ = std::move(parts.touched);
    deviceCells_ = std::move(parts.deviceCells);
}

// The entries become 8-byte cells in their own memory; a table too wide for them keeps the entries.
void LogTable::compactEntries(PodArray<Entry> entries) {
    PodArray<CompactCell>().swap(cells_);
    longTexts_.clear();
    PodArray<Entry>().swap(wide_);
    // A CompactCell keeps its column in 16 bits, so up to kMaxCompactCols columns fit (indices up
    // to 0xFFFE); a wider table keeps the 12-byte entries.
    if (colCount_ > kMaxCompactCols) {
        wide_ = std::move(entries);
        return;
    }
    cells_ = entries.convertInPlace<CompactCell>([this](const Entry& e, std::size_t index) {
        if (e.length >= kLongText)
            longTexts_.emplace_back(std::uint32_t(index), e.length);
        // A length of kLongText or more is stored as kLongText, and the true length goes to
        // longTexts_: for example, 70000 is stored as 0xFFFF with (index, 70000) beside it.
        return CompactCell{e.offset, std::uint16_t(e.col), std::uint16_t(std::min<std::uint32_t>(e.length, kLongText))};
    });
    longTexts_.shrink_to_fit();
}

std::string_view LogTable::text(std::uint32_t offset, std::uint32_t length) const {
    const auto size = std::uint32_t(buffer_.size());
    // Offsets at or past the buffer's size lie in extra_. With a 1000-byte buffer, offset 1005 is
    // byte 5 of extra_.
    if (offset < size)
        return {buffer_.constData() + offset, length};
    return {extra_.constData() + (offset - size), length};
}

std::string_view LogTable::text(const Entry& e) const {
    return text(e.offset, e.length);
}

std::string_view LogTable::cellText(std::size_t index) const {
    if (!wide_.empty())
        return text(wide_[index]);
    const CompactCell& c = cells_[index];
    if (c.length != kLongText)
        return text(c.offset, c.length);
    // A binary search over longTexts_, which is looked up by cell index.
    const auto it = std::lower_bound(longTexts_.begin(), longTexts_.end(), std::uint32_t(index),
                                     [](const auto& entry, std::uint32_t i) { return entry.first < i; });
    Q_ASSERT(it != longTexts_.end() && it->first == index);
    return text(c.offset, it->second);
}

std::size_t LogTable::findCell(int col, int row) const {
    // Data row r owns cells rowStart_[r-1] up to rowStart_[r]; row 1 spans rowStart_[0] to
    // rowStart_[1].
    std::size_t first = rowStart_[size_t(row - 1)];
    std::size_t last = rowStart_[size_t(row)];
    // A binary search for the column among the row's cells, sorted by column.
    while (first < last) {
        const std::size_t mid = first + (last - first) / 2;
        if (cellColumn(mid) < std::uint32_t(col))
            first = mid + 1;
        else
            last = mid;
    }
    // The search ends at the first cell whose column is not less than col; it is a hit only when
    // it lies inside the row and has that exact column. npos means not found.
    return first < std::size_t(rowStart_[size_t(row)]) && cellColumn(first) == std::uint32_t(col)
               ? first
               : std::string_view::npos;
}

const LogTable::Entry* LogTable::deviceCell(int col, int row) const {
    // Device cells appear only in rows that got a field of their record.
    if (deviceCells_.empty() || !touched_[size_t(row - 1)])
        return nullptr;
    for (const Entry& e : deviceCells_)
        if (int(e.col) == col)
            return &e;
    return nullptr;
}

std::string_view LogTable::cellUtf8(int col, int row) const {
    if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_)
        return {};
    if (row == 0)
        return header_[size_t(col)];
    // A device cell takes the place of the row's own cell in the same column.
    if (const Entry* device = deviceCell(col, row))
        return text(*device);
    const std::size_t cell = findCell(col, row);
    return cell != std::string_view::npos ? cellText(cell) : std::string_view();
}

std::size_t LogTable::heldBytes() const {
    std::size_t bytes = textBytes();
    bytes += cells_.capacity() * sizeof(CompactCell) + wide_.capacity() * sizeof(Entry) +
             longTexts_.capacity() * sizeof(longTexts_[0]) + rowStart_.capacity() * sizeof(std::uint32_t);
    bytes += touched_.capacity() / 8 + deviceCells_.capacity() * sizeof(Entry);
    for (const std::string& name : header_)
        bytes += sizeof(std::string) + (name.capacity() > 15 ? name.capacity() : 0);
    return bytes;
}

QString LogTable::Cell(int col, int row) const {
    return toQString(cellUtf8(col, row));
}

void LogTable::writeTSF(const std::function<void(std::string_view)>& sink) const {
    // Pieces of up to 1 MB; a small table takes a buffer of its own size.
    std::size_t estimate = std::size_t(buffer_.size()) + std::size_t(extra_.size()) +
                           std::size_t(rowCount_) * std::size_t(colCount_ + 2) + 64;
    for (const std::string& name : header_)
        estimate += name.size();
    // The estimate counts the texts plus a tab per cell and CR LF per row. The chunk is the
    // smaller of this estimate and 1 MB.
    const std::size_t capacity = std::min<std::size_t>(std::size_t(1) << 20, estimate);
    std::string chunk(capacity, '\0');
    char* const begin = chunk.data();
    char* const end = begin + capacity;
    char* w = begin;
    const auto flush = [&] {
        if (w != begin)
            sink(std::string_view(begin, std::size_t(w - begin)));
        w = begin;
    };
    const auto put = [&](const char* p, std::size_t n) {
        if (std::size_t(end - w) < n) {
            flush();
            // A piece larger than the whole chunk is sent on its own after the flush, so the
            // output stays in order.
            if (n > capacity) {
                sink(std::string_view(p, n));
                return;
            }
        }
        copySmall(w, p, n);
        w += n;
    };
    const auto putChar = [&](char c) {
        if (w == end)
            flush();
        *w++ = c;
    };

    for (const std::string& name : header_) {
        put(name.data(), name.size());
        putChar('\t');
    }
    put("\r\n", 2);
    // The device cells of a filled row, by column; columns without one hold no entry.
    std::vector<const Entry*> deviceByCol(size_t(colCount_), nullptr);
    // Indexing the device cells by column once avoids a scan of deviceCells_ for every cell.
    for (const Entry& e : deviceCells_)
        deviceByCol[e.col] = &e;
    for (int row = 1; row < rowCount_; ++row) {
        std::size_t e = rowStart_[size_t(row - 1)];
        const std::size_t last = rowStart_[size_t(row)];
        const bool withDevice = !deviceCells_.empty() && touched_[size_t(row - 1)];
        for (int col = 0; col < colCount_; ++col) {
            std::string_view t;
            // The row's cells are sorted by column, so a single cursor e moves along with col; a
            // column without a cell writes nothing before its tab.
            if (e != last && cellColumn(e) == std::uint32_t(col))
                t = cellText(e++);
            if (withDevice && deviceByCol[size_t(col)] != nullptr)
                t = text(*deviceByCol[size_t(col)]);
            if (!t.empty())
                put(t.data(), t.size());
            // Every cell, the last in the row included, is followed by a tab.
            putChar('\t');
        }
        put("\r\n", 2);
    }
    // Sends the last partly filled chunk.
    flush();
}

QByteArray LogTable::getTSFUtf8() const {
    QByteArray tsf;
    writeTSF([&tsf](std::string_view piece) { tsf.append(piece.data(), qsizetype(piece.size())); });
    return tsf;
}

QString LogTable::GetTSFText() const {
    return QString::fromUtf8(getTSFUtf8());
}

// ---------------------------------------------------------------------------------------------

QString UnQuote(const QString& s) {
    if (s.size() >= 2) {
        const QChar first = s.front();
        // "\"ab\"" becomes "ab", while "'a\"" and a lone "\"" stay as they are.
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && s.back() == first)
            return s.mid(1, s.size() - 2);
    }
    return s;
}

std::string_view UnQuote(std::string_view s) {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

void formatjson(FlatJsonList& sl, ColumnList& slHdr, LogTable& sg) {
    // The extra offset is the buffer's size, so texts the builder stores itself get offsets past
    // the buffer, which is where LogTable::text looks for them in extra_.
    LogTableBuilder builder(slHdr, std::uint64_t(sl.buffer().size()));
    // A known line count lets the builder limit the rows at once instead of holding lines back.
    builder.setLineCount(std::uint32_t(sl.count()));
    const char* const base = sl.buffer().constData();
    for (int i = 0; i < sl.count(); ++i) {
        // Every line stands in the list's buffer, which the table takes over.
        LogTableBuilder::Line line;
        line.text = sl.view(i);
        line.storedBegin = line.text.data();
        line.storedEnd = line.text.data() + line.text.size();
        // The line's offset in the buffer lets the builder point cells into it without copying
        // their texts.
        line.storedOffset = std::uint32_t(line.text.data() - base);
        builder.addLine(line);
    }
    // The list's buffer is handed to the table here, which leaves the list empty.
    builder.finish(sl.takeBuffer(), sg);
}
