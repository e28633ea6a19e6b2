#pragma once

#include "LogTable.h"

#include <QByteArray>
#include <QString>

// Reads a reply's JSON text (UTF-8) straight into its log table. The lines of the flattened JSON list are
// made one at a time while the text is parsed in place and go to the table as they come, so neither a
// tree of the text nor the list is ever held: the cells point into the text, which the table takes over
// (a cell whose text the text does not hold as it is, such as a value with a quote, is copied after it).
// Gives what flattening the text (jsonToStringlistUtf8), the replacement character as "_", and
// formatjson give. Returns whether the text is one JSON value; when not, the table shows the header row
// alone and *error (if given) says why. *hasLogs (if given): whether a line of the list begins with
// "Logs[]". Throws EJSONDocument when the text or the table is too large to be held.
bool readLogTable(QByteArray text, ColumnList& slHdr, LogTable& table, QString* error = nullptr,
                  bool* hasLogs = nullptr);
