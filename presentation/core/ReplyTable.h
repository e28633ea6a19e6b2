#pragma once

#include "LogTable.h"

#include <QByteArray>
#include <QString>

// What a device-log reply goes through after the download: reply -> table, read straight from the parse
// (readLogTable: the lines of the flattened JSON list made one at a time). Shared by the window and the
// command line.

// Every character whose code is above 127 becomes "_" (a character outside the BMP, two UTF-16
// code units, becomes "__").
QString replaceNonAscii(const QString& text);
// The same on UTF-8 bytes, in place, giving what QString::fromUtf8 followed by replaceNonAscii gives:
// a valid sequence becomes "_" ("__" beyond the BMP), every byte of an invalid one becomes "_", and a
// byte-order mark at the very start is dropped.
// The result is pure ASCII.
void replaceNonAsciiUtf8(QByteArray& bytes);

// Tables the reply (its characters above 127 already replaced by "_") as flattening it and formatjson
// would, extending slHdr; a replacement character the parse gives (for an escape of half a character) becomes "_" too.
// The table is always filled: a reply that is not one JSON value gives the header row alone, which the
// window shows without a message. Returns whether the reply was one JSON value; when not,
// *error (if given) says why. *hasLogs (if given) says whether the value holds a "Logs" array, the
// list of messages of a device-log reply. Throws EJSONDocument only when the reply is too large to be
// held.
bool buildLogTable(const QString& replyWithHighCharsReplaced, ColumnList& slHdr, LogTable& table,
                   QString* error = nullptr, bool* hasLogs = nullptr);
// The same for a UTF-8 reply, taken over without a UTF-16 copy (as the command line reads it).
bool buildLogTableUtf8(QByteArray reply, ColumnList& slHdr, LogTable& table, QString* error = nullptr,
                       bool* hasLogs = nullptr);
