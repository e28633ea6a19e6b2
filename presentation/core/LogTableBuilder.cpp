#include "LogTableBuilder.h"

#include "Conversions.h"
#include "JsonDocument.h"
#include "JsonReading.h"
#include "SmallCopy.h"
#include "TextScan.h"

#include <algorithm>
#include <cstring>

namespace {

inline bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalSmall(s.data(), prefix.data(), prefix.size());
}

// Text before the first occurrence of c, empty when there is none.
std::string_view before(std::string_view s, char c) {
    const std::size_t p = s.find(c);
    return p == std::string_view::npos ? std::string_view() : s.substr(0, p);
}

// Text after the first occurrence of c, the whole text when there is none.
std::string_view after(std::string_view s, char c) {
    const std::size_t p = s.find(c);
    return p == std::string_view::npos ? s : s.substr(p + 1);
}

QString toQString(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// StrToIntDef, with a shortcut for the plain decimal numbers that make up nearly every index.
int toIntDef(std::string_view s, int def) {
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
    return StrToIntDef(toQString(s), def);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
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

// The parts of a line of the "Logs" array: the index (the text after the first "[" of the line, or the
// whole line, cut before its first "]", or empty) and the rest after the first "." (or the whole line).
struct LogsLine {
    std::string_view index;
    std::string_view rest;
};

inline std::size_t findChar(std::string_view s, std::size_t from, char c) {
    for (std::size_t k = from; k < s.size(); ++k)
        if (s[k] == c)
            return k;
    return std::string_view::npos;
}

// Text from position from on, without the bounds check of substr.
inline std::string_view Tail(std::string_view s, std::size_t from) {
    return std::string_view(s.data() + from, s.size() - from);
}

inline std::string_view trimUnQuote(std::string_view s) {
    return UnQuote(trimControl(s));
}

LogsLine splitLogsLine(std::string_view line) {
    LogsLine parts;
    const std::size_t open = findChar(line, 0, '[');
    const std::size_t indexStart = open == std::string_view::npos ? 0 : open + 1;
    const std::size_t close = findChar(line, indexStart, ']');
    parts.index =
        close == std::string_view::npos ? std::string_view("", 0) : line.substr(indexStart, close - indexStart);
    const std::size_t dot = findChar(line, 0, '.');
    parts.rest = dot == std::string_view::npos ? line : line.substr(dot + 1);
    return parts;
}

bool isPlainName(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos && trimControl(name).size() == name.size() &&
           UnQuote(name).size() == name.size();
}

// Counts below this share one stored text each.
constexpr std::uint32_t kSharedCounts = 4096;

} // namespace

// ---------------------------------------------------------------------------------------------
// NameIds

std::uint32_t NameIds::idOf(std::string_view name) {
    // Records repeat their fields in the same order: try the name that followed the last one.
    if (last_ < next_.size()) {
        const std::uint32_t guess = next_[last_];
        if (guess != kNone && spelling_[guess] == name)
            return remember(guess);
    }
    const auto exact = exact_.find(name);
    if (exact != exact_.end())
        return remember(exact->second);
    const QString qname = toQString(name);
    const QString folded = qname.toCaseFolded();
    // The name's text may live no longer than its line: keep a copy.
    const std::string_view kept = spellings_.emplace_back(name);
    std::uint32_t id;
    const auto it = folded_.constFind(folded);
    if (it != folded_.constEnd()) {
        id = it.value();
    } else {
        id = std::uint32_t(names_.size());
        names_ << qname;
        folded_.insert(folded, id);
        next_.push_back(kNone);
        spelling_.push_back(kept);
        plain_.push_back(isPlainName(kept));
    }
    exact_.emplace(kept, id);
    return remember(id);
}

bool NameIds::matchNext(std::string_view rest, std::uint32_t& id, std::size_t& length) {
    if (last_ >= next_.size())
        return false;
    const std::uint32_t guess = next_[last_];
    if (guess == kNone || !plain_[guess])
        return false;
    const std::string_view name = spelling_[guess];
    if (rest.size() <= name.size() || rest[name.size()] != '=' || !equalSmall(rest.data(), name.data(), name.size()))
        return false;
    id = remember(guess);
    length = name.size();
    return true;
}

std::uint32_t NameIds::remember(std::uint32_t id) {
    if (last_ < next_.size())
        next_[last_] = id;
    last_ = id;
    return id;
}

// ---------------------------------------------------------------------------------------------
// Reading the lines

LogTableBuilder::LogTableBuilder(ColumnList& slHdr, std::uint64_t extraOffset)
    : slHdr_(slHdr), extraOffset_(extraOffset) {}

void LogTableBuilder::setLineCount(std::uint32_t lines) {
    lineCountKnown_ = true;
    lineCount_ = lines;
    entries_.reserve(lines); // at most one cell per line
}

std::uint32_t LogTableBuilder::storeText(std::string_view text) {
    const std::uint64_t offset = extraOffset_ + std::uint64_t(extra_.size());
    if (offset + text.size() > kMaxBuffer)
        throw EJSONDocument(QStringLiteral("log table too large"));
    extra_.append(text.data(), qsizetype(text.size()));
    return std::uint32_t(offset);
}

// One line. The first line that begins with "Logs[]" (the count line of "Logs") gives the number of
// rows; lines that begin with "Logs" give the cells; other lines outside the reply's own count line
// may be device fields.
LogTableBuilder::CountTarget LogTableBuilder::addLine(const Line& line) {
    if (!lineCountKnown_)
        ++lines_;
    if (deferring_) {
        defer(line);
        return line.countFollows ? CountTarget{CountTarget::DeferredLine, std::uint32_t(deferredEnds_.size() - 1)}
                                 : CountTarget{};
    }
    line_ = &line;
    target_ = CountTarget{};
    late_ = false;
    readLine();
    line_ = nullptr;
    return target_;
}

void LogTableBuilder::readLine() {
    const std::string_view line = line_->text;
    std::string_view rest;
    if (!recordPrefix_.empty() && startsWith(line, recordPrefix_)) {
        rest = Tail(line, recordPrefix_.size());
    } else if (startsWith(line, "Logs[]")) {
        readCountLine();
        return;
    } else if (startsWith(line, "{}")) {
        return;
    } else if (!startsWith(line, "Logs")) {
        readDeviceLine();
        return;
    } else {
        rest = readRecordStart();
    }
    readField(rest);
}

void LogTableBuilder::readCountLine() {
    if (haveRows_)
        return;
    if (line_->countFollows) {
        // The count of a container: the rows of its members (all below that count) are taken as they
        // come, and the count closes the rows once the container ends. It never exceeds the lines.
        haveRows_ = true;
        rowsOpen_ = true;
        counts_.assign(1, 0);
        target_ = {CountTarget::Rows, 0};
        return;
    }
    const int value = toIntDef(UnQuote(after(line_->text, '=')), 0);
    if (!lineCountKnown_ && (long long)value > (long long)lines_) {
        // Every real record gives at least one line, so more rows than lines can only come from a
        // member that merely looks like the count, and the rows are cut at the number of lines: keep
        // the lines back until that is known.
        deferring_ = true;
        defer(*line_);
        return;
    }
    haveRows_ = true;
    // It must not blow the table up.
    rows_ = std::clamp<long long>(value, 0, lineCountKnown_ ? lineCount_ : lines_);
    counts_.assign(size_t(rows_) + 1, 0);
    touched_.assign(size_t(rows_), false);
    takePending();
}

// The cells that came before the number of rows, in their order, before any other.
void LogTableBuilder::takePending() {
    if (pending_.empty())
        return;
    std::vector<LogTable::Entry> early;
    std::vector<std::uint32_t> earlyRows;
    for (const PendingCell& cell : pending_) {
        if (cell.row < rows_) {
            early.push_back(cell.entry);
            earlyRows.push_back(cell.row);
        }
    }
    std::vector<PendingCell>().swap(pending_);
    if (early.empty())
        return;
    // The cells so far (of a container that gave the rows) follow them: their rows as a list.
    if (rowsAscending_) {
        rowOf_.clear();
        for (std::size_t r = 0; r + 1 < counts_.size(); ++r)
            rowOf_.insert(rowOf_.end(), counts_[r + 1], std::uint32_t(r));
    }
    rowsAscending_ = false;
    entries_.insert_front(early.data(), early.size());
    rowOf_.insert(rowOf_.begin(), earlyRows.begin(), earlyRows.end());
    for (const std::uint32_t row : earlyRows) {
        touched_[row] = true;
        ++counts_[size_t(row) + 1];
    }
}

void LogTableBuilder::closeRows(std::uint32_t rows) {
    rowsOpen_ = false;
    rows_ = rows;
    // The members' rows are all below the count.
    Q_ASSERT(counts_.size() <= size_t(rows) + 1);
    counts_.resize(size_t(rows) + 1, 0);
    touched_.resize(size_t(rows), false);
    takePending();
}

void LogTableBuilder::readDeviceLine() {
    const std::string_view line = line_->text;
    std::string_view name = UnQuote(before(line, '='));
    if (equalsIgnoringAsciiCase(name, "DEVSN"))
        name = "_DevEUI";
    if (name == "_DevEUI" || name == "DevDesc" || name == "DevName" || name == "DevOwnerName") {
        deviceFields_.push_back({std::string(name), place(UnQuote(after(line, '=')))});
        if (late_)
            target_ = {CountTarget::DeviceField, std::uint32_t(deviceFields_.size() - 1)};
    }
}

// The first line of a record (or any line of an unusual one): its row, and the rest after the index.
std::string_view LogTableBuilder::readRecordStart() {
    const std::string_view line = line_->text;
    const LogsLine parts = splitLogsLine(line);
    if (parts.index != lastIndex_) {
        lastIndex_.assign(parts.index);
        lastRowValue_ = toIntDef(parts.index, -1);
    }
    const std::string_view rest = parts.rest;
    const std::size_t prefixLength = parts.index.size() + 7; // "Logs[" + index + "]."
    recordPrefix_.clear();
    if (line.size() > prefixLength && line[4] == '[' && parts.index.data() == line.data() + 5 &&
        line[prefixLength - 2] == ']' && line[prefixLength - 1] == '.' && rest.data() == line.data() + prefixLength &&
        parts.index.find('.') == std::string_view::npos)
        recordPrefix_.assign(line.substr(0, prefixLength));
    return rest;
}

// The field "name=value" of the current record.
void LogTableBuilder::readField(std::string_view rest) {
    std::uint32_t id;
    std::size_t nameLength;
    std::string_view value;
    if (ids_.matchNext(rest, id, nameLength)) {
        value = trimUnQuote(Tail(rest, nameLength + 1));
    } else {
        const std::size_t eq = findChar(rest, 0, '=');
        const std::string_view name =
            eq == std::string_view::npos ? std::string_view("", 0) : trimUnQuote(std::string_view(rest.data(), eq));
        value = trimUnQuote(eq == std::string_view::npos ? rest : Tail(rest, eq + 1));
        id = ids_.idOf(name);
    }
    const int row = lastRowValue_;
    if (row < 0 || (haveRows_ && !rowsOpen_ && row >= rows_))
        return;
    LogTable::Entry entry = place(value);
    entry.col = id;
    if (!haveRows_) {
        pending_.push_back({entry, std::uint32_t(row)});
        if (late_)
            target_ = {CountTarget::PendingCell, std::uint32_t(pending_.size() - 1)};
    } else {
        addCell(entry, std::uint32_t(row));
        if (late_)
            target_ = {CountTarget::Cell, std::uint32_t(entries_.size() - 1)};
    }
}

// Where the text of a cell lies: in the buffer when it stands there as it is, else copied after it. The
// text of a count line that ends where the number will follow waits for it.
LogTable::Entry LogTableBuilder::place(std::string_view text) {
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const auto end = begin + text.size();
    const auto storedBegin = reinterpret_cast<std::uintptr_t>(line_->storedBegin);
    if (line_->storedBegin != nullptr && begin >= storedBegin &&
        end <= reinterpret_cast<std::uintptr_t>(line_->storedEnd))
        return {0, line_->storedOffset + std::uint32_t(begin - storedBegin), std::uint32_t(text.size())};
    if (line_->countFollows && text.data() + text.size() == line_->text.data() + line_->text.size()) {
        late_ = true;
        if (text.empty())
            return {0, 0, 0};
    }
    return {0, storeText(text), std::uint32_t(text.size())};
}

void LogTableBuilder::addCell(const LogTable::Entry& entry, std::uint32_t row) {
    if (rowsOpen_ && size_t(row) + 1 >= counts_.size()) {
        counts_.resize(size_t(row) + 2, 0);
        touched_.resize(size_t(row) + 1, false);
    }
    touched_[row] = true;
    entries_.push_back(entry);
    if (rowsAscending_ && row < lastRow_) {
        rowsAscending_ = false;
        // The cells so far came in row order, so their rows follow from the counts.
        rowOf_.reserve(entries_.capacity());
        for (std::size_t r = 0; r + 1 < counts_.size(); ++r)
            rowOf_.insert(rowOf_.end(), counts_[r + 1], std::uint32_t(r));
    }
    if (!rowsAscending_)
        rowOf_.push_back(row);
    ++counts_[size_t(row) + 1];
    lastRow_ = row;
}

// The text of a count, shared by the cells of small counts.
std::uint32_t LogTableBuilder::countText(std::uint32_t count) {
    char digits[20];
    const std::string_view text = decimalText(count, digits);
    if (count >= kSharedCounts)
        return storeText(text);
    if (countTexts_.empty())
        countTexts_.assign(kSharedCounts, 0);
    if (countTexts_[count] == 0)
        countTexts_[count] = storeText(text);
    return countTexts_[count];
}

void LogTableBuilder::setCount(const CountTarget& target, std::uint32_t count) {
    LogTable::Entry* entry = nullptr;
    switch (target.kind) {
    case CountTarget::None:
        return;
    case CountTarget::Rows:
        closeRows(count);
        return;
    case CountTarget::DeferredLine:
        deferredCounts_[target.index] = count;
        return;
    case CountTarget::Cell:
        entry = &entries_[target.index];
        break;
    case CountTarget::PendingCell:
        // A container whose count line came before the rows ends before the line that gives them.
        Q_ASSERT(target.index < pending_.size());
        if (target.index >= pending_.size())
            return;
        entry = &pending_[target.index].entry;
        break;
    case CountTarget::DeviceField:
        entry = &deviceFields_[target.index].value;
        break;
    }
    char digits[20];
    const std::string_view text = decimalText(count, digits);
    if (entry->length == 0) {
        entry->offset = countText(count);
    } else {
        // The text before the number (of a name with "=" in it) and the number, together.
        const std::size_t at = std::size_t(entry->offset - extraOffset_);
        std::string joined(extra_.constData() + at, entry->length);
        joined.append(text);
        entry->offset = storeText(joined);
    }
    entry->length += std::uint32_t(text.size());
}

void LogTableBuilder::defer(const Line& line) {
    deferredText_.append(line.text.data(), qsizetype(line.text.size()));
    if (std::uint64_t(deferredText_.size()) > kMaxBuffer)
        throw EJSONDocument(QStringLiteral("log table too large"));
    deferredEnds_.push_back(std::uint32_t(deferredText_.size()));
    deferredCounts_.push_back(-1);
}

// The lines kept back, now that the number of lines is known, as whole lines whose texts are copied.
void LogTableBuilder::drainDeferred() {
    deferring_ = false;
    const QByteArray text = std::move(deferredText_);
    std::uint32_t start = 0;
    std::string whole;
    for (std::size_t i = 0; i < deferredEnds_.size(); ++i) {
        whole.assign(text.constData() + start, deferredEnds_[i] - start);
        start = deferredEnds_[i];
        if (deferredCounts_[i] >= 0) {
            char digits[20];
            whole.append(decimalText(std::uint64_t(deferredCounts_[i]), digits));
        }
        Line line;
        line.text = whole;
        line_ = &line;
        target_ = CountTarget{};
        late_ = false;
        readLine();
        line_ = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// The table from the cells

void LogTableBuilder::finish(QByteArray buffer, LogTable& table) {
    if (!lineCountKnown_) {
        lineCountKnown_ = true;
        lineCount_ = lines_;
    }
    if (deferring_)
        drainDeferred();
    Q_ASSERT(!rowsOpen_);
    if (!haveRows_) {
        counts_.assign(1, 0);
        pending_.clear();
    }
    compactTexts(buffer);
    placeColumns();
    groupByRow();
    sortRows();
    placeDeviceFields();

    entries_.shrink_to_fit();

    LogTable::Parts parts;
    parts.header = std::move(header_);
    parts.rowStart = std::move(counts_);
    parts.entries = std::move(entries_);
    parts.touched = std::move(touched_);
    parts.deviceCells = std::move(deviceCells_);
    parts.buffer = std::move(buffer);
    parts.extra = std::move(extra_);
    table.assign(std::move(parts));
}

// The texts of the cells moved to the front of the buffer, back to back, and the rest of the buffer given
// back: the table keeps its cells' texts, not the whole reply. The cells come in the order of their texts
// in the buffer, so each text moves towards the front over texts already moved. The device fields' texts
// are copied after it first.
void LogTableBuilder::compactTexts(QByteArray& buffer) {
    const std::uint64_t size = extraOffset_;
    if (std::uint64_t(buffer.size()) != size)
        return;
    std::uint64_t end = 0;
    for (const LogTable::Entry& e : entries_) {
        if (e.offset >= size)
            continue;
        if (e.offset < end)
            return; // not in the buffer's order: the texts stay where they are
        end = std::uint64_t(e.offset) + e.length;
    }
    for (DeviceField& field : deviceFields_)
        if (field.value.offset < size)
            field.value.offset = storeText({buffer.constData() + field.value.offset, field.value.length});
    char* const p = buffer.data();
    std::uint32_t kept = 0;
    for (LogTable::Entry& e : entries_) {
        if (e.offset >= size)
            continue;
        if (e.offset != kept)
            std::memmove(p + kept, p + e.offset, e.length);
        e.offset = kept;
        kept += e.length;
    }
    // The copied texts now follow the kept ones.
    const auto shift = std::uint32_t(size - kept);
    for (LogTable::Entry& e : entries_)
        if (e.offset >= size)
            e.offset -= shift;
    for (DeviceField& field : deviceFields_)
        field.value.offset -= shift;
    buffer.truncate(kept);
    buffer.squeeze();
}

// Column positions: the list sorts the names it did not hold yet, the device fields' first (so
// their spelling stays when a record spells one otherwise).
void LogTableBuilder::placeColumns() {
    QStringList newNames;
    for (auto it = deviceFields_.rbegin(); it != deviceFields_.rend(); ++it)
        newNames << toQString(it->name);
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
        PodArray<LogTable::Entry> grouped;
        grouped.resize(entries_.size());
        std::vector<std::uint32_t> fill(rowStart.begin(), rowStart.end() - 1);
        for (std::size_t k = 0; k < entries_.size(); ++k)
            grouped[fill[rowOf_[k]]++] = entries_[k];
        entries_.swap(grouped);
    }
    std::vector<std::uint32_t>().swap(rowOf_);
}

// Within a row: columns in order, and of two cells in one column the later one. Records mostly repeat
// the names of the one before in the same order: the choice worked out for one row serves the next
// rows with the same names.
void LogTableBuilder::sortRows() {
    std::vector<std::uint32_t>& rowStart = counts_;
    PodArray<LogTable::Entry>& entries = entries_;
    const std::size_t colCount = size_t(slHdr_.count());
    std::vector<std::uint32_t> slot(colCount, 0);
    std::vector<std::uint32_t> stamp(colCount, 0);
    std::uint32_t rowStamp = 0;
    std::vector<std::uint32_t> names; // of the row the choice was worked out for, in order
    std::vector<std::uint32_t> pick;  // the cells it keeps in column order, by their place in the row
    bool havePick = false;
    std::vector<LogTable::Entry> row;
    std::size_t out = 0;
    std::uint32_t previousEnd = 0;
    for (std::size_t r = 0; r + 1 < rowStart.size(); ++r) {
        const std::uint32_t first = previousEnd;
        const std::uint32_t last = rowStart[r + 1];
        previousEnd = last;
        rowStart[r] = std::uint32_t(out);
        const std::size_t n = last - first;
        bool same = havePick && n == names.size();
        for (std::size_t k = 0; same && k < n; ++k)
            same = entries[first + k].col == names[k];
        if (!same) {
            names.resize(n);
            for (std::size_t k = 0; k < n; ++k)
                names[k] = entries[first + k].col;
            pick.clear();
            if (n * 4 >= colCount) {
                // Dense row: drop each cell into its column's slot, then collect the slots in order.
                ++rowStamp;
                for (std::size_t k = 0; k < n; ++k) {
                    const std::uint32_t col = colOfId_[names[k]];
                    slot[col] = std::uint32_t(k);
                    stamp[col] = rowStamp;
                }
                for (std::size_t c = 0; c < colCount; ++c)
                    if (stamp[c] == rowStamp)
                        pick.push_back(slot[c]);
            } else {
                std::vector<std::uint32_t> order(n);
                for (std::size_t k = 0; k < n; ++k)
                    order[k] = std::uint32_t(k);
                std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
                    return colOfId_[names[x]] < colOfId_[names[y]];
                });
                for (std::size_t k = 0; k < n; ++k)
                    if (k + 1 == n || colOfId_[names[order[k + 1]]] != colOfId_[names[order[k]]])
                        pick.push_back(order[k]);
            }
            havePick = true;
        }
        row.clear();
        for (const std::uint32_t k : pick) {
            LogTable::Entry e = entries[first + k];
            e.col = colOfId_[e.col];
            row.push_back(e);
        }
        std::copy(row.begin(), row.end(), entries.begin() + std::ptrdiff_t(out));
        out += row.size();
    }
    rowStart.back() = std::uint32_t(out);
    entries.resize(out);
}

// The device fields go into every filled row; of two in one column the one first in the reply.
void LogTableBuilder::placeDeviceFields() {
    std::vector<bool> deviceSet(size_t(slHdr_.count()), false);
    for (const DeviceField& field : deviceFields_) {
        const auto col = std::uint32_t(slHdr_.indexOf(toQString(field.name)));
        if (deviceSet[col])
            continue;
        deviceSet[col] = true;
        deviceCells_.push_back({col, field.value.offset, field.value.length});
    }
}
