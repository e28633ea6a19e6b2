#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <optional>

class ColumnList;
class LogTable;

// What the summary line under the result pages says about the reply held.
struct ReplyFacts {
    qsizetype messages = 0;     // data rows of the table
    qsizetype withPosition = 0; // rows the map plots (rowPosition)
    // The earliest and the latest "StationDT" of the rows, as the cells show them; empty when the
    // table has no such column or no cell of it holds a "yyyy-MM-dd hh:mm:ss" time.
    QString firstTime;
    QString lastTime;
    // The device the reply is of: the "_DevEUI" cell of its first row; empty when none.
    QString device;
    qint64 replyBytes = 0;            // the reply's size as received, or the opened file's size
    std::optional<qint64> transferMs; // none for a reply that was not downloaded
    bool opened = false;              // the reply was opened from a file, not asked of the service
    int pages = 0;                    // the pages a Fetch all merged into the reply; 0 for one request
    bool partial = false;             // the Fetch all stopped before the start of its window
    // The trips found in its positions: their number and their distance together.
    int trips = 0;
    double tripDistanceM = 0;
};

// Counts the rows, the rows with a position and the time range of a reply's table. One pass over
// the table: for a large reply this runs on a worker thread, with the table.
ReplyFacts summariseTable(const LogTable& table, const ColumnList& columns);

// "1,234 messages · 1,100 with a position · 2024-03-05 13:05:09 – 2024-03-06 08:00:00 · 354 KB in
// 1.2 s", numbers with the locale's group separators. When the count equals maxPoints (the query's
// MaxPoints; 0 or less for none), " · MaxPoints reached: the service may hold more" follows. An opened
// reply begins with its device and time range ("Device 0004A30B001C2D3E · 2024-03-05 13:05:09 – ...
// · 1,234 messages · ..."): the query inputs may still show another device, and they are no part
// of an opened reply. A reply with trips adds " · 42.3 km in 12 trips" after the positions. A Fetch
// all's reply ends with " · Fetch all: 4 pages" instead of the MaxPoints note, or " · Partial: Fetch
// all stopped after 2 pages" when it stopped early.
QString replySummaryText(const ReplyFacts& facts, qint64 maxPoints, const QLocale& locale);

// "512 B", "4 KB", "354 KB", "12.5 MB" (units of 1024): every size of a file or a reply the window
// shows.
QString byteSizeText(qint64 bytes, const QLocale& locale);
// "850 ms", "1.2 s".
QString durationText(qint64 ms, const QLocale& locale);
