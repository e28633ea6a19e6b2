#pragma once

#include "PodArray.h"

#include <QByteArray>
#include <QCollator>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class FlatJsonList;

// The column list of the log table: every column name seen so far, sorted without regard to case in
// the locale's collation (so a leading "_" sorts first), holding no name twice in any letter case.
// Lookups ignore case. It only grows; its text form (the "Hdr" setting) is every name followed by "|".
class ColumnList {
public:
    ColumnList();
    // Uses the given locale's collation; the C locale collates like English.
    explicit ColumnList(const QLocale& locale);

    static ColumnList fromHdrText(const QString& text);
    QString toHdrText() const;
    void setHdrText(const QString& text);

    int count() const { return int(names_.size()); }
    bool isEmpty() const { return names_.isEmpty(); }
    const QString& at(int i) const { return names_[i]; }
    const QStringList& names() const { return names_; }
    // Position of the name in any letter case, -1 when absent.
    int indexOf(const QString& name) const;
    // Adds a name unless it is held in any letter case; true when added.
    bool add(const QString& name);
    // Adds many names at once (sorting once); a name held already, or earlier in the list, is skipped.
    void addAll(const QStringList& names);
    void clear();

private:
    void rebuildIndex();
    bool less(const QString& a, const QString& b) const;

    QStringList names_;
    QHash<QString, int> index_; // case-folded name -> position
    QCollator collator_;
};

// The log table as text cells, without any drawing: row 0 is the header, showing the column names;
// rows 1..N show one record each. Data cells are views into one shared buffer.
class LogTable {
public:
    LogTable();
    // An empty table of the given size (at least one column and one row).
    void reset(int cols, int rows);

    int rowCount() const { return rowCount_; }
    int colCount() const { return colCount_; }
    // A cell outside the table is empty.
    QString Cell(int col, int row) const;
    // UTF-8 view of a cell, valid while the table is unchanged.
    std::string_view cellUtf8(int col, int row) const;

    // Bytes the table holds in memory (texts, cells, rows, header), and of these its texts.
    std::size_t heldBytes() const;
    std::size_t textBytes() const { return std::size_t(buffer_.capacity()) + std::size_t(extra_.capacity()); }

    // Every cell followed by TAB, every row (the last too) ended by CR LF.
    QString GetTSFText() const;
    QByteArray getTSFUtf8() const;
    // Streams the TSF text as UTF-8 in pieces, for replies too large to hold twice.
    void writeTSF(const std::function<void(std::string_view)>& sink) const;

    // A data cell: its column and where its text lies in the buffer.
    struct Entry {
        std::uint32_t col;
        std::uint32_t offset;
        std::uint32_t length;
    };
    // What a filled table is made of; formatjson builds it from a reply.
    struct Parts {
        std::vector<std::string> header;     // UTF-8 names of row 0, one per column
        QByteArray buffer;                   // texts of the data cells
        QByteArray extra;                    // more texts, at offsets from the buffer's size on
        std::vector<std::uint32_t> rowStart; // per data row its first entry, then the end of the last row
        PodArray<Entry> entries;             // the entries of a row sorted by column, one per column at most
        std::vector<bool> touched;           // per data row: got at least one field of its record
        std::vector<Entry> deviceCells;      // shown in every touched row; one per column at most
    };
    // Takes the parts over as the whole table: as many columns as header names (at least one), as
    // many rows as rowStart entries. The parts must fit together as formatjson makes them: every
    // entry inside the buffer and the header, and a touched flag per data row.
    void assign(Parts parts);

private:
    // A data cell as held: 8 bytes instead of the 12 of an Entry, since a million-row reply has tens of
    // millions of them. A text of kLongText bytes or more keeps its length in longTexts_; a table of
    // more than kMaxCompactCols columns keeps its Entries as they came (wide_).
    struct CompactCell {
        std::uint32_t offset;
        std::uint16_t col;
        std::uint16_t length;
    };
    static constexpr std::uint16_t kLongText = 0xFFFF;
    static constexpr int kMaxCompactCols = 0xFFFF;

    void compactEntries(PodArray<Entry> entries);
    std::string_view text(const Entry& e) const;
    std::string_view text(std::uint32_t offset, std::uint32_t length) const;
    std::string_view cellText(std::size_t index) const;
    // The index of the cell of row (1..) in col, or npos.
    std::size_t findCell(int col, int row) const;
    std::size_t cellCount() const { return wide_.empty() ? cells_.size() : wide_.size(); }
    std::uint32_t cellColumn(std::size_t index) const { return wide_.empty() ? cells_[index].col : wide_[index].col; }
    const Entry* deviceCell(int col, int row) const;

    int rowCount_ = 2;
    int colCount_ = 2;
    std::vector<std::string> header_;     // UTF-8 names of row 0
    QByteArray buffer_;                   // texts of the data cells
    QByteArray extra_;                    // more texts, at offsets from the buffer's size on
    std::vector<std::uint32_t> rowStart_; // per data row: first cell; cells of a row sorted by column
    PodArray<CompactCell> cells_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> longTexts_; // cell index -> length, by index
    PodArray<Entry> wide_;
    // The device fields show in every row that got at least one field of its record.
    std::vector<bool> touched_;      // per data row
    std::vector<Entry> deviceCells_; // one per column at most
};

// When s has at least two characters and begins and ends with the same quote (double or single),
// s without them; otherwise s.
QString UnQuote(const QString& s);
std::string_view UnQuote(std::string_view s);

// Fills the table sg from the flattened list of a reply and extends the column list. The list is
// consumed (left empty). One row per element of the reply's "Logs" array; the device fields
// "_DevEUI" (also from "DEVSN" in any letter case), "DevDesc", "DevName" and "DevOwnerName" are
// repeated in every filled row. Never raises for any content of the list.
void formatjson(FlatJsonList& sl, ColumnList& slHdr, LogTable& sg);
