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
QString removeControlChars(const QString& text);
QueryParts splitAtFirstQuestionMark(const QString& text);

// "&Time=" + yyyy-MM-dd + "T" + hh:mm:ss + "UTC" of one UTC moment.
QString timePart(DateTime utc);

// SHA-256 of the bytes, 32 bytes.
QByteArray HashAStr(const QByteArray& buffer);
// "&Token=" + lower-case hex SHA-256 of the parameters (time part included) and the password,
// both as Windows-1252 bytes.
QString tokenPart(const QString& parametersWithTime, const QString& password);

// How "%" and "+" of a text are sent. A signed text goes Literal: a server that percent-decodes the
// query (and one that reads "+" as a blank, as form decoding does) gets back exactly the text the token
// covers. An unsigned address typed whole keeps them AsTyped, so escapes typed into it still work.
enum class QueryEscapes { Literal, AsTyped };

// The text as it may stand in the query of an address: every byte of its UTF-8 form that a query cannot
// hold as it is (control bytes, the blank, "#", DEL, every byte above 127), and with Literal also "%" and
// "+", as "%" and two upper-case hex digits.
QString encodeQuery(const QString& text, QueryEscapes escapes);
// A complete address with its query (the part after its first "?") encoded; one without "?" as it is.
QString encodeAddressQuery(const QString& url, QueryEscapes escapes);

// The signed query of a service request: control characters removed, time and token parts appended
// to the parameters, then the whole text encoded Literal (the token covers "a b" as "a b", sent as
// "a%20b"; "#", "%", "+" and characters above 127 likewise).
QString signQuery(const QString& queryText, const QString& password, const QString& timePart);
// A complete address signed as typed: time and token parts appended to it, nothing removed; its query is
// then encoded Literal.
QString signAddress(const QString& url, const QString& password, const QString& timePart);
