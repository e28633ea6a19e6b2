/*
 * Builds a copy of the shown log table whose cells come from parsing the reply again without
 * replacing its characters. Columns are matched by name: each own column's name, with its
 * non-ASCII characters replaced and case folded, keys a hash that the shown columns look up by
 * their case-folded names. Unmatched columns fall back to the shown table's cells. All cells are
 * decoded into one buffer of LogTable::Parts, which a new table takes over.
 */
#include "OwnCharacters.h"

#include "CellText.h"
#include "ReplyTable.h"

#include <QHash>

std::shared_ptr<const LogTable> ownCharacterTable(QByteArray replyUtf8, const LogTable& shown) {
    ColumnList ownColumns{QLocale::c()};
    LogTable own;
    // A different row count means the reply is not the one shown, so nothing is returned.
    if (!buildLogTableUtf8(std::move(replyUtf8), ownColumns, own) || own.rowCount() != shown.rowCount())
        return nullptr;
    // Each shown column is the own column whose name reads the same with its characters replaced.
    QHash<QString, int> ownByName;
    for (int c = 0; c < own.colCount(); ++c) {
        const QString name = replaceNonAscii(own.Cell(c, 0)).toCaseFolded();
        // The first own column with a given name wins, so duplicate names map to the leftmost.
        if (!ownByName.contains(name))
            ownByName.insert(name, c);
    }
    std::vector<int> source(std::size_t(shown.colCount()), -1);
    for (int c = 0; c < shown.colCount(); ++c)
        source[std::size_t(c)] = ownByName.value(shown.Cell(c, 0).toCaseFolded(), -1);
    const auto cell = [&](int c, int row) {
        const int from = source[std::size_t(c)];
        return from >= 0 ? own.cellUtf8(from, row) : shown.cellUtf8(c, row);
    };

    LogTable::Parts parts;
    for (int c = 0; c < shown.colCount(); ++c)
        parts.header.emplace_back(cell(c, 0));
    parts.buffer.reserve(qsizetype(own.textBytes()));
    for (int row = 1; row < shown.rowCount(); ++row) {
        parts.rowStart.push_back(std::uint32_t(parts.entries.size()));
        for (int c = 0; c < shown.colCount(); ++c) {
            const std::string_view text = cell(c, row);
            // Empty cells get no entry; rowStart records where each row's entries begin.
            if (text.empty())
                continue;
            const auto offset = std::uint32_t(parts.buffer.size());
            appendDecodedCell(text, parts.buffer);
            parts.entries.push_back({std::uint32_t(c), offset, std::uint32_t(parts.buffer.size()) - offset});
        }
    }
    // One final start closes the last row, so row r's entries run from rowStart[r] to
    // rowStart[r+1].
    parts.rowStart.push_back(std::uint32_t(parts.entries.size()));
    parts.touched.assign(std::size_t(shown.rowCount() - 1), true);
    auto table = std::make_shared<LogTable>();
    table->assign(std::move(parts));
    return table;
}
