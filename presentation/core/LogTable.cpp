#include "LogTable.h"

#include "Conversions.h"
#include "JsonDocument.h"
#include "SmallCopy.h"
#include "TextScan.h"

#include <QLocale>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

inline bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualSmall(s.data(), prefix.data(), prefix.size());
}

// Text before the first occurrence of c, empty when there is none.
std::string_view Before(std::string_view s, char c) {
    const std::size_t p = s.find(c);
    return p == std::string_view::npos ? std::string_view() : s.substr(0, p);
}

// Text after the first occurrence of c, the whole text when there is none.
std::string_view After(std::string_view s, char c) {
    const std::size_t p = s.find(c);
    return p == std::string_view::npos ? s : s.substr(p + 1);
}

QString ToQString(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// StrToIntDef, with a shortcut for the plain decimal numbers that make up nearly every index.
int ToIntDef(std::string_view s, int def) {
    if (!s.empty() && s.size() <= 9) {
        int value = 0;
        bool digits = true;
        for (const char c : s) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            value = value * 10 + (c - '0');
        }
        if (digits)
            return value;
    }
    return StrToIntDef(ToQString(s), def);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Each CR LF, CR and LF as "|".
QString LineBreaksAsBars(QString s) {
    s.replace(QLatin1String("\r\n"), QLatin1String("|"));
    s.replace(QLatin1Char('\r'), QLatin1Char('|'));
    s.replace(QLatin1Char('\n'), QLatin1Char('|'));
    return s;
}

QCollator MakeCollator(const QLocale& locale) {
    // The C locale compares code points, which puts digits before "_"; use the common collation then.
    const QLocale used = locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
    // Making a collator is slow; copies share one.
    static std::mutex mutex;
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

ColumnList::ColumnList(const QLocale& locale) : collator_(MakeCollator(locale)) {}

bool ColumnList::less(const QString& a, const QString& b) const {
    int c = collator_.compare(a, b);
    if (c == 0)
        c = QString::compare(a, b, Qt::CaseInsensitive);
    if (c == 0)
        c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0;
}

void ColumnList::rebuildIndex() {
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
        if (index_.contains(folded) || freshFolded.contains(folded))
            continue;
        freshFolded.insert(folded);
        fresh << name;
    }
    if (fresh.isEmpty())
        return;
    const auto lessFn = [this](const QString& a, const QString& b) { return less(a, b); };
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

ColumnList ColumnList::FromHdrText(const QString& text) {
    ColumnList list;
    list.SetHdrText(text);
    return list;
}

void ColumnList::SetHdrText(const QString& text) {
    clear();
    // Every "|" ends a name; a line break inside the text does too.
    QStringList names = LineBreaksAsBars(text).split(QLatin1Char('|'));
    if (!names.isEmpty() && names.last().isEmpty())
        names.removeLast(); // the "|" after the last name
    addAll(names);
}

QString ColumnList::ToHdrText() const {
    QString text;
    for (const QString& name : names_) {
        text += LineBreaksAsBars(name);
        text += QLatin1Char('|');
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// LogTable

LogTable::LogTable() {
    Reset(2, 2);
}

void LogTable::Reset(int cols, int rows) {
    colCount_ = std::max(1, cols);
    rowCount_ = std::max(1, rows);
    header_.assign(size_t(colCount_), std::string());
    buffer_ = QByteArray();
    rowStart_.assign(size_t(rowCount_), 0);
    std::vector<Entry>().swap(entries_);
    std::vector<bool>().swap(touched_);
    std::vector<Entry>().swap(deviceCells_);
}

void LogTable::Assign(Parts parts) {
    colCount_ = std::max<int>(1, int(parts.header.size()));
    rowCount_ = std::max<int>(1, int(parts.rowStart.size()));
    header_ = std::move(parts.header);
    header_.resize(size_t(colCount_));
    buffer_ = std::move(parts.buffer);
    rowStart_ = std::move(parts.rowStart);
    rowStart_.resize(size_t(rowCount_), 0);
    entries_ = std::move(parts.entries);
    touched_ = std::move(parts.touched);
    deviceCells_ = std::move(parts.deviceCells);
}

std::string_view LogTable::text(const Entry& e) const {
    return {buffer_.constData() + e.offset, e.length};
}

const LogTable::Entry* LogTable::deviceCell(int col, int row) const {
    if (deviceCells_.empty() || !touched_[size_t(row - 1)])
        return nullptr;
    for (const Entry& e : deviceCells_)
        if (int(e.col) == col)
            return &e;
    return nullptr;
}

std::string_view LogTable::CellUtf8(int col, int row) const {
    if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_)
        return {};
    if (row == 0)
        return header_[size_t(col)];
    if (const Entry* device = deviceCell(col, row))
        return text(*device);
    const auto first = entries_.begin() + rowStart_[size_t(row - 1)];
    const auto last = entries_.begin() + rowStart_[size_t(row)];
    const auto it =
        std::lower_bound(first, last, std::uint32_t(col), [](const Entry& e, std::uint32_t c) { return e.col < c; });
    return (it != last && int(it->col) == col) ? text(*it) : std::string_view();
}

QString LogTable::Cell(int col, int row) const {
    return ToQString(CellUtf8(col, row));
}

void LogTable::WriteTSF(const std::function<void(std::string_view)>& sink) const {
    // Pieces of up to 1 MB; a small table takes a buffer of its own size.
    std::size_t estimate = std::size_t(buffer_.size()) + std::size_t(rowCount_) * std::size_t(colCount_ + 2) + 64;
    for (const std::string& name : header_)
        estimate += name.size();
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
            if (n > capacity) {
                sink(std::string_view(p, n));
                return;
            }
        }
        CopySmall(w, p, n);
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
    for (const Entry& e : deviceCells_)
        deviceByCol[e.col] = &e;
    const char* const text = buffer_.constData();
    for (int row = 1; row < rowCount_; ++row) {
        const Entry* e = entries_.data() + rowStart_[size_t(row - 1)];
        const Entry* const last = entries_.data() + rowStart_[size_t(row)];
        const bool withDevice = !deviceCells_.empty() && touched_[size_t(row - 1)];
        for (int col = 0; col < colCount_; ++col) {
            const Entry* cell = nullptr;
            if (e != last && int(e->col) == col)
                cell = e++;
            if (withDevice && deviceByCol[size_t(col)] != nullptr)
                cell = deviceByCol[size_t(col)];
            if (cell != nullptr)
                put(text + cell->offset, cell->length);
            putChar('\t');
        }
        put("\r\n", 2);
    }
    flush();
}

QByteArray LogTable::GetTSFUtf8() const {
    QByteArray tsf;
    WriteTSF([&tsf](std::string_view piece) { tsf.append(piece.data(), qsizetype(piece.size())); });
    return tsf;
}

QString LogTable::GetTSFText() const {
    return QString::fromUtf8(GetTSFUtf8());
}

// ---------------------------------------------------------------------------------------------

QString UnQuote(const QString& s) {
    if (s.size() >= 2) {
        const QChar first = s.front();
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

namespace {

// The parts of a line of the "Logs" array: the index (the text after the first "[" of the line, or the
// whole line, cut before its first "]", or empty) and the rest after the first "." (or the whole line).
struct LogsLine {
    std::string_view index;
    std::string_view rest;
};

inline std::size_t FindChar(std::string_view s, std::size_t from, char c) {
    for (std::size_t k = from; k < s.size(); ++k)
        if (s[k] == c)
            return k;
    return std::string_view::npos;
}

// Text from position from on, without the bounds check of substr.
inline std::string_view Tail(std::string_view s, std::size_t from) {
    return std::string_view(s.data() + from, s.size() - from);
}

inline std::string_view TrimUnQuote(std::string_view s) {
    return UnQuote(TrimControl(s));
}

LogsLine SplitLogsLine(std::string_view line) {
    LogsLine parts;
    const std::size_t open = FindChar(line, 0, '[');
    const std::size_t indexStart = open == std::string_view::npos ? 0 : open + 1;
    const std::size_t close = FindChar(line, indexStart, ']');
    parts.index =
        close == std::string_view::npos ? std::string_view("", 0) : line.substr(indexStart, close - indexStart);
    const std::size_t dot = FindChar(line, 0, '.');
    parts.rest = dot == std::string_view::npos ? line : line.substr(dot + 1);
    return parts;
}

bool IsPlainName(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos && TrimControl(name).size() == name.size() &&
           UnQuote(name).size() == name.size();
}

// Column names met in one reply, each given a number; names equal but for letter case share one.
class NameIds {
public:
    std::uint32_t idOf(std::string_view name) {
        // Records repeat their fields in the same order: try the name that followed the last one.
        if (last_ < next_.size()) {
            const std::uint32_t guess = next_[last_];
            if (guess != kNone && spelling_[guess] == name)
                return remember(guess);
        }
        const auto exact = exact_.find(name);
        if (exact != exact_.end())
            return remember(exact->second);
        const QString qname = ToQString(name);
        const QString folded = qname.toCaseFolded();
        std::uint32_t id;
        const auto it = folded_.constFind(folded);
        if (it != folded_.constEnd()) {
            id = it.value();
        } else {
            id = std::uint32_t(names_.size());
            names_ << qname;
            folded_.insert(folded, id);
            next_.push_back(kNone);
            spelling_.push_back(name);
            plain_.push_back(IsPlainName(name));
        }
        exact_.emplace(name, id);
        return remember(id);
    }

    // When the part of rest before its first "=" is, untouched by trimming and unquoting, the name
    // that followed the last one, gives its number and length.
    bool matchNext(std::string_view rest, std::uint32_t& id, std::size_t& length) {
        if (last_ >= next_.size())
            return false;
        const std::uint32_t guess = next_[last_];
        if (guess == kNone || !plain_[guess])
            return false;
        const std::string_view name = spelling_[guess];
        if (rest.size() <= name.size() || rest[name.size()] != '=' ||
            !EqualSmall(rest.data(), name.data(), name.size()))
            return false;
        id = remember(guess);
        length = name.size();
        return true;
    }

    // The first spelling of every name, in order of appearance.
    const QStringList& names() const { return names_; }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;

    std::uint32_t remember(std::uint32_t id) {
        if (last_ < next_.size())
            next_[last_] = id;
        last_ = id;
        return id;
    }

    QStringList names_;
    QHash<QString, std::uint32_t> folded_;
    std::unordered_map<std::string_view, std::uint32_t> exact_;
    std::vector<std::string_view> spelling_;
    std::vector<bool> plain_; // holds no "=" and trimming and unquoting leave it as it is
    std::vector<std::uint32_t> next_;
    std::uint32_t last_ = kNone;
};

// Builds the parts of the log table from the flattened list of a reply, phase by phase: reading the
// lines, placing the columns, grouping the cells by row, sorting each row, placing the device fields.
class LogTableBuilder {
public:
    LogTableBuilder(FlatJsonList& sl, ColumnList& slHdr)
        : sl_(sl), slHdr_(slHdr), lineCount_(sl.count()), base_(sl.buffer().constData()) {
        entries_.reserve(size_t(lineCount_)); // at most one cell per line; pages are taken as they are written
    }

    void readLines();
    void placeColumns();
    void groupByRow();
    void sortRows();
    void placeDeviceFields();
    // The finished parts; the list gives up its buffer (the cells' texts) and is left empty.
    LogTable::Parts takeParts();

private:
    // A device field, in the order of the reply.
    struct DeviceField {
        std::string_view name;
        std::string_view value;
    };
    struct PendingCell {
        LogTable::Entry entry;
        std::uint32_t row;
    };

    std::uint32_t offsetOf(std::string_view s) const { return std::uint32_t(s.data() - base_); }
    void readCountLine(std::string_view line);
    void readDeviceLine(std::string_view line);
    std::string_view readRecordStart(std::string_view line);
    void readField(std::string_view rest);
    void addCell(const LogTable::Entry& entry, std::uint32_t row);

    FlatJsonList& sl_;
    ColumnList& slHdr_;
    const int lineCount_;
    const char* const base_;

    NameIds ids_;
    std::vector<DeviceField> deviceFields_;
    long long rows_ = 0;
    bool haveRows_ = false;
    std::vector<LogTable::Entry> entries_;
    std::vector<std::uint32_t> counts_; // cells of row r at r + 1; after grouping, the start of each row
    std::vector<std::uint32_t> rowOf_;  // the row of each cell, kept once the records come out of order
    std::vector<bool> touched_;
    std::vector<PendingCell> pending_; // cells before the number of rows is known (a rare order)
    bool rowsAscending_ = true;
    std::uint32_t lastRow_ = 0;

    std::string_view lastIndex_;
    int lastRowValue_ = -1;
    // "Logs[" + digits + "]." of the last line: the next lines of its record begin with it too.
    std::string_view recordPrefix_;

    std::vector<std::string> header_;
    std::vector<std::uint32_t> colOfId_;
    std::vector<LogTable::Entry> deviceCells_;
};

// One pass over the lines. The first line that begins with "Logs[]" (the count line of "Logs")
// gives the number of rows; lines that begin with "Logs" give the cells; other lines outside
// the reply's own count line may be device fields.
void LogTableBuilder::readLines() {
    for (int i = 0; i < lineCount_; ++i) {
        const std::string_view line = sl_.view(i);
        std::string_view rest;
        if (!recordPrefix_.empty() && StartsWith(line, recordPrefix_)) {
            rest = Tail(line, recordPrefix_.size());
        } else if (StartsWith(line, "Logs[]")) {
            readCountLine(line);
            continue;
        } else if (StartsWith(line, "{}")) {
            continue;
        } else if (!StartsWith(line, "Logs")) {
            readDeviceLine(line);
            continue;
        } else {
            rest = readRecordStart(line);
        }
        readField(rest);
    }
    if (!haveRows_) {
        counts_.assign(1, 0);
        pending_.clear();
    }
}

void LogTableBuilder::readCountLine(std::string_view line) {
    if (haveRows_)
        return;
    haveRows_ = true;
    // Every real record gives at least one line, so more rows than lines can only come
    // from a member that merely looks like the count; it must not blow the table up.
    rows_ = std::clamp<long long>(ToIntDef(UnQuote(After(line, '=')), 0), 0, lineCount_);
    counts_.assign(size_t(rows_) + 1, 0);
    touched_.assign(size_t(rows_), false);
    for (const PendingCell& cell : pending_)
        if (cell.row < rows_)
            addCell(cell.entry, cell.row);
    std::vector<PendingCell>().swap(pending_);
}

void LogTableBuilder::readDeviceLine(std::string_view line) {
    std::string_view name = UnQuote(Before(line, '='));
    if (EqualsIgnoringAsciiCase(name, "DEVSN"))
        name = "_DevEUI";
    if (name == "_DevEUI" || name == "DevDesc" || name == "DevName" || name == "DevOwnerName")
        deviceFields_.push_back({name, UnQuote(After(line, '='))});
}

// The first line of a record (or any line of an unusual one): its row, and the rest after the index.
std::string_view LogTableBuilder::readRecordStart(std::string_view line) {
    const LogsLine parts = SplitLogsLine(line);
    if (parts.index != lastIndex_) {
        lastIndex_ = parts.index;
        lastRowValue_ = ToIntDef(parts.index, -1);
    }
    const std::string_view rest = parts.rest;
    const std::size_t prefixLength = parts.index.size() + 7; // "Logs[" + index + "]."
    recordPrefix_ = std::string_view();
    if (line.size() > prefixLength && line[4] == '[' && parts.index.data() == line.data() + 5 &&
        line[prefixLength - 2] == ']' && line[prefixLength - 1] == '.' && rest.data() == line.data() + prefixLength &&
        parts.index.find('.') == std::string_view::npos)
        recordPrefix_ = line.substr(0, prefixLength);
    return rest;
}

// The field "name=value" of the current record.
void LogTableBuilder::readField(std::string_view rest) {
    std::uint32_t id;
    std::size_t nameLength;
    std::string_view value;
    if (ids_.matchNext(rest, id, nameLength)) {
        value = TrimUnQuote(Tail(rest, nameLength + 1));
    } else {
        const std::size_t eq = FindChar(rest, 0, '=');
        const std::string_view name =
            eq == std::string_view::npos ? std::string_view("", 0) : TrimUnQuote(std::string_view(rest.data(), eq));
        value = TrimUnQuote(eq == std::string_view::npos ? rest : Tail(rest, eq + 1));
        id = ids_.idOf(name);
    }
    const int row = lastRowValue_;
    const LogTable::Entry entry{id, offsetOf(value), std::uint32_t(value.size())};
    if (!haveRows_) {
        if (row >= 0)
            pending_.push_back({entry, std::uint32_t(row)});
    } else if (row >= 0 && row < rows_) {
        addCell(entry, std::uint32_t(row));
    }
}

void LogTableBuilder::addCell(const LogTable::Entry& entry, std::uint32_t row) {
    touched_[row] = true;
    entries_.push_back(entry);
    if (rowsAscending_ && row < lastRow_) {
        rowsAscending_ = false;
        // The cells so far came in row order, so their rows follow from the counts.
        rowOf_.reserve(entries_.capacity());
        for (std::size_t r = 0; r < size_t(rows_); ++r)
            rowOf_.insert(rowOf_.end(), counts_[r + 1], std::uint32_t(r));
    }
    if (!rowsAscending_)
        rowOf_.push_back(row);
    ++counts_[size_t(row) + 1];
    lastRow_ = row;
}

// Column positions: the list sorts the names it did not hold yet, the device fields' first (so
// their spelling stays when a record spells one otherwise).
void LogTableBuilder::placeColumns() {
    QStringList newNames;
    for (auto it = deviceFields_.rbegin(); it != deviceFields_.rend(); ++it)
        newNames << ToQString(it->name);
    newNames << ids_.names();
    slHdr_.addAll(newNames);
    colOfId_.resize(size_t(ids_.names().size()));
    for (int id = 0; id < ids_.names().size(); ++id)
        colOfId_[size_t(id)] = std::uint32_t(slHdr_.indexOf(ids_.names()[id]));

    header_.resize(size_t(slHdr_.count()));
    for (int c = 0; c < slHdr_.count(); ++c) {
        const QByteArray name = slHdr_.at(c).toUtf8();
        header_[size_t(c)].assign(name.constData(), size_t(name.size()));
    }
}

// Group the cells by row (a counting sort unless the records came in order).
void LogTableBuilder::groupByRow() {
    std::vector<std::uint32_t>& rowStart = counts_;
    for (std::size_t r = 1; r < rowStart.size(); ++r)
        rowStart[r] += rowStart[r - 1];
    if (!rowsAscending_) {
        std::vector<LogTable::Entry> grouped(entries_.size());
        std::vector<std::uint32_t> fill(rowStart.begin(), rowStart.end() - 1);
        for (std::size_t k = 0; k < entries_.size(); ++k)
            grouped[fill[rowOf_[k]]++] = entries_[k];
        entries_.swap(grouped);
    }
    std::vector<std::uint32_t>().swap(rowOf_);
}

// Within a row: columns in order, and of two cells in one column the later one.
void LogTableBuilder::sortRows() {
    std::vector<std::uint32_t>& rowStart = counts_;
    std::vector<LogTable::Entry>& entries = entries_;
    const std::size_t colCount = size_t(slHdr_.count());
    std::vector<std::uint32_t> slot(colCount, 0);
    std::vector<std::uint32_t> stamp(colCount, 0);
    std::vector<LogTable::Entry> row;
    std::size_t out = 0;
    std::uint32_t previousEnd = 0;
    for (std::size_t r = 0; r + 1 < rowStart.size(); ++r) {
        const std::uint32_t first = previousEnd;
        const std::uint32_t last = rowStart[r + 1];
        previousEnd = last;
        rowStart[r] = std::uint32_t(out);
        const std::size_t n = last - first;
        for (std::size_t k = first; k < last; ++k)
            entries[k].col = colOfId_[entries[k].col];
        if (n * 4 >= colCount) {
            // Dense row: drop each cell into its column's slot, then collect the slots in order.
            const auto rowStamp = std::uint32_t(r + 1);
            for (std::size_t k = first; k < last; ++k) {
                slot[entries[k].col] = std::uint32_t(k);
                stamp[entries[k].col] = rowStamp;
            }
            row.clear();
            for (std::size_t c = 0; c < colCount; ++c)
                if (stamp[c] == rowStamp)
                    row.push_back(entries[slot[c]]);
            std::copy(row.begin(), row.end(), entries.begin() + std::ptrdiff_t(out));
            out += row.size();
        } else {
            const auto b = entries.begin() + first;
            const auto e = entries.begin() + last;
            std::stable_sort(b, e, [](const LogTable::Entry& x, const LogTable::Entry& y) { return x.col < y.col; });
            for (auto it = b; it != e; ++it)
                if (it + 1 == e || (it + 1)->col != it->col)
                    entries[out++] = *it;
        }
    }
    rowStart.back() = std::uint32_t(out);
    entries.resize(out);
}

// The device fields go into every filled row; of two in one column the one first in the reply.
void LogTableBuilder::placeDeviceFields() {
    std::vector<bool> deviceSet(size_t(slHdr_.count()), false);
    for (const DeviceField& field : deviceFields_) {
        const auto col = std::uint32_t(slHdr_.indexOf(ToQString(field.name)));
        if (deviceSet[col])
            continue;
        deviceSet[col] = true;
        deviceCells_.push_back({col, offsetOf(field.value), std::uint32_t(field.value.size())});
    }
}

LogTable::Parts LogTableBuilder::takeParts() {
    LogTable::Parts parts;
    parts.header = std::move(header_);
    parts.rowStart = std::move(counts_);
    parts.entries = std::move(entries_);
    parts.touched = std::move(touched_);
    parts.deviceCells = std::move(deviceCells_);
    parts.buffer = sl_.takeBuffer();
    return parts;
}

} // namespace

void formatjson(FlatJsonList& sl, ColumnList& slHdr, LogTable& sg) {
    LogTableBuilder builder(sl, slHdr);
    builder.readLines();
    builder.placeColumns();
    builder.groupByRow();
    builder.sortRows();
    builder.placeDeviceFields();
    sg.Assign(builder.takeParts());
}
