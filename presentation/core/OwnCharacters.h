#pragma once

#include "LogTable.h"

#include <QByteArray>
#include <memory>

// The log table with the reply's own characters. The table a reply gets has every character above
// 127 replaced by "_" (and that is what its TSF text and exports keep); this is the same table, cell
// for cell, read from the reply's own text instead: the same columns at the same places (named with
// their own characters) and the same rows, each cell's text decoded (a quote plain, not \").
// Made on a worker thread: it parses the whole reply again.

// Whether the table shows the reply's own characters: a choice of the table view, kept in the
// column layout's section (ColumnLayout::kSection) under this key; off by default. The map titles
// its markers from the same table.
inline const QString& ownCharactersKey() {
    static const QString key = QStringLiteral("ShowOwnCharacters");
    return key;
}

// The table of replyUtf8 laid out as shown, the table made of the same reply with its characters
// replaced; nothing when the reply does not give the same rows (it is another reply). A column of
// shown that the reply does not have (from an earlier reply) keeps shown's cells, decoded.
std::shared_ptr<const LogTable> ownCharacterTable(QByteArray replyUtf8, const LogTable& shown);
