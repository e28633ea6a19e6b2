#pragma once

#include <QFont>
#include <QFontMetrics>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class LogTable;

// The advances of the printable ASCII characters in one font, and the adjustment of every adjacent
// pair of them (kerning, a two-letter ligature), in 1/64 pixel: the width of an ASCII text is the sum
// of its characters' advances and its pairs' adjustments, without laying the text out. Building it
// measures some 9,000 short texts, so it is built once per font, on any thread (from the font's
// description, so that no font object is shared between threads); read-only afterwards.
class CharWidthTable {
public:
    explicit CharWidthTable(const QFont& font) : CharWidthTable(font.toString()) {}
    explicit CharWidthTable(const QString& fontDescription);

    // The font's description (QFont::toString), which tells whether the table fits a font.
    const QString& fontDescription() const { return description_; }
    // The width in 1/64 pixel, or -1 when the text holds a character outside printable ASCII (such a
    // text is measured by the font itself).
    std::int64_t estimate64(std::string_view utf8) const;

private:
    static constexpr int kFirst = 32;
    static constexpr int Count = 95; // 32..126
    QString description_;
    std::array<std::int32_t, Count> advance_{};
    std::vector<std::int32_t> pair_; // Count * Count
};

// What one pass over the table finds per column: the widest estimate and the distinct texts that may
// be the widest (those within a pixel of the widest estimate, and the texts the estimate cannot
// handle), left for the font to measure. The pass reads every cell once and measures nothing, so it
// may run off the GUI thread.
struct ColumnWidthScan {
    struct Column {
        std::int64_t maxEstimate64 = 0;
        std::vector<std::string> candidates; // distinct, at most maxCandidates
        std::vector<std::string> irregular;  // distinct, the longest maxCandidates
        bool capped = false;                 // more candidates were seen than kept
    };
    std::vector<Column> columns;
};

// Scans header and cells of every column. At most maxCandidates texts of each kind are kept per column.
ColumnWidthScan scanColumnWidths(const LogTable& table, const CharWidthTable& widths, int maxCandidates = 64);

// The width of every column: the widest text of the column in the font, header included, plus 16, and
// at least 10. The texts kept by the scan are measured by the font, each distinct text once.
std::vector<int> finishColumnWidths(const ColumnWidthScan& scan, const QFontMetrics& metrics);

// Both steps at once, in the font.
std::vector<int> measureColumnWidths(const LogTable& table, const CharWidthTable& widths, const QFont& font);
