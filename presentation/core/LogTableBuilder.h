#pragma once

#include "LogTable.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Internal to presentation/core: the log table made from the lines of a reply's flattened JSON list,
// taken one by one in the list's order, whether the lines come from a held list (formatjson) or are
// made while the reply is read (readLogTable).

// Column names met in one reply, each given a number; names equal but for letter case share one.
class NameIds {
public:
    std::uint32_t idOf(std::string_view name);
    // When the part of rest before its first "=" is, untouched by trimming and unquoting, the name
    // that followed the last one, gives its number and length.
    bool matchNext(std::string_view rest, std::uint32_t& id, std::size_t& length);
    // The first spelling of every name, in order of appearance.
    const QStringList& names() const { return names_; }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    std::uint32_t remember(std::uint32_t id);

    QStringList names_;
    QHash<QString, std::uint32_t> folded_;
    std::deque<std::string> spellings_; // every spelling met, where the views below point
    std::unordered_map<std::string_view, std::uint32_t> exact_;
    std::vector<std::string_view> spelling_; // the first spelling of each number
    std::vector<bool> plain_;                // holds no "=" and trimming and unquoting leave it as it is
    std::vector<std::uint32_t> next_;
    std::uint32_t last_ = kNone;
};

class LogTableBuilder {
public:
    // A line of the list. The part from storedBegin to storedEnd stands in the table's buffer as it is,
    // at storedOffset; the texts of cells outside it are copied. The count line of a container may come
    // before its number is known: countFollows says the line ends before the number, which setCount
    // gives later.
    struct Line {
        std::string_view text;
        const char* storedBegin = nullptr;
        const char* storedEnd = nullptr;
        std::uint32_t storedOffset = 0;
        bool countFollows = false;
    };
    // Where the number of a count line goes once known.
    struct CountTarget {
        enum Kind : std::uint8_t { None, Cell, PendingCell, DeviceField, Rows, DeferredLine };
        Kind kind = None;
        std::uint32_t index = 0;
    };

    // extraOffset: where in the table's buffer the texts the builder copies begin (the size of the
    // buffer given to Finish).
    LogTableBuilder(ColumnList& slHdr, std::uint64_t extraOffset);

    // When the number of lines is known before the first (a held list).
    void setLineCount(std::uint32_t lines);
    // Copies a text after the buffer; gives its offset in the table's buffer.
    std::uint32_t storeText(std::string_view text);
    CountTarget addLine(const Line& line);
    void setCount(const CountTarget& target, std::uint32_t count);
    // The table, its cells in buffer and in the texts copied (at offsets from its size on); extends the
    // column list.
    void finish(QByteArray buffer, LogTable& table);

private:
    // A device field, in the order of the reply.
    struct DeviceField {
        std::string name;
        LogTable::Entry value;
    };
    struct PendingCell {
        LogTable::Entry entry;
        std::uint32_t row;
    };

    void readLine();
    void readCountLine();
    void readDeviceLine();
    std::string_view readRecordStart();
    void readField(std::string_view rest);
    LogTable::Entry place(std::string_view text);
    void addCell(const LogTable::Entry& entry, std::uint32_t row);
    void closeRows(std::uint32_t rows);
    void takePending();
    void defer(const Line& line);
    void drainDeferred();
    std::uint32_t countText(std::uint32_t count);

    void compactTexts(QByteArray& buffer);
    void placeColumns();
    void groupByRow();
    void sortRows();
    void placeDeviceFields();

    ColumnList& slHdr_;
    const std::uint64_t extraOffset_;
    QByteArray extra_;
    std::vector<std::uint32_t> countTexts_; // offsets of the texts of small counts, 0 when not stored yet

    const Line* line_ = nullptr;
    bool late_ = false; // the cell being placed waits for its count
    CountTarget target_;
    std::uint32_t lines_ = 0;
    bool lineCountKnown_ = false;
    std::uint32_t lineCount_ = 0;

    NameIds ids_;
    std::vector<DeviceField> deviceFields_;
    long long rows_ = 0;
    bool haveRows_ = false;
    bool rowsOpen_ = false; // the rows come from a container not ended yet: any row is taken
    PodArray<LogTable::Entry> entries_;
    std::vector<std::uint32_t> counts_; // cells of row r at r + 1; after grouping, the start of each row
    std::vector<std::uint32_t> rowOf_;  // the row of each cell, kept once the records come out of order
    std::vector<bool> touched_;
    std::vector<PendingCell> pending_; // cells before the number of rows is known (a rare order)
    bool rowsAscending_ = true;
    std::uint32_t lastRow_ = 0;

    std::string lastIndex_;
    int lastRowValue_ = -1;
    // "Logs[" + digits + "]." of the last line: the next lines of its record begin with it too.
    std::string recordPrefix_;

    // Lines kept back until the number of lines is known (after a row count that may exceed it).
    bool deferring_ = false;
    QByteArray deferredText_;
    std::vector<std::uint32_t> deferredEnds_;
    std::vector<long long> deferredCounts_; // -1 but for count lines

    std::vector<std::string> header_;
    std::vector<std::uint32_t> colOfId_;
    std::vector<LogTable::Entry> deviceCells_;
};
