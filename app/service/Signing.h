#pragma once

#include "Types.h"

#include <QByteArray>
#include <QString>

// A query text split at its first "?": the prefix keeps the "?", and is empty when there is none.
struct QueryParts {
    QString prefix;
    QString parameters;
};

// Every character below code 32 (tab, line feed, carriage return, ...) removed, wherever it stands.
QString RemoveControlChars(const QString& text);
QueryParts SplitAtFirstQuestionMark(const QString& text);

// "&Time=" + yyyy-MM-dd + "T" + hh:mm:ss + "UTC" of one UTC moment.
QString TimePart(TDateTime utc);

// SHA-256 of the bytes, 32 bytes.
QByteArray HashAStr(const QByteArray& buffer);
// "&Token=" + lower-case hex SHA-256 of the parameters (time part included) and the password,
// both as Windows-1252 bytes.
QString TokenPart(const QString& parametersWithTime, const QString& password);

// The signed query of a service request: control characters removed, time and token parts appended
// to the parameters, then every blank replaced by "%20" (the token covers the blanks as blanks).
QString SignQuery(const QString& queryText, const QString& password, const QString& timePart);
// A complete address signed as typed: time and token parts appended, nothing removed or replaced.
QString SignAddress(const QString& url, const QString& password, const QString& timePart);
