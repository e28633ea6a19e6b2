/*
 * Gathers what a reply's table holds and turns those facts into the one-line summary.
 * summariseTable makes a single pass over the data rows, and replySummaryText joins the pieces
 * with " · ", using byteSizeText and durationText for the size and the transfer time. Row 0 is the
 * header, so data rows start at 1.
 */
#include "ReplySummary.h"

#include "LogTable.h"
#include "MapModel.h"
#include "TripRows.h"

#include <QStringList>
#include <string_view>

namespace {
// The service's times, "yyyy-MM-dd hh:mm:ss", order as their texts do.
bool isServiceTime(std::string_view s) {
    // Each 'd' must be one ASCII digit and every other character must match exactly, so "2024-3-05
    // 13:05:09" fails on its length alone.
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
    if (s.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (shape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != shape[i])
            return false;
    }
    return true;
}

QString counted(qsizetype n, const QLocale& locale, const char* one, const char* many) {
    // Only an exact count of 1 takes the singular form: 0 gives "0 messages" and 1 gives "1
    // message".
    return locale.toString(qlonglong(n)) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}
} // namespace

ReplyFacts summariseTable(const LogTable& table, const ColumnList& columns) {
    ReplyFacts facts;
    // A table with no rows or with only the header gives 0 messages, and std::max keeps an empty
    // table from giving -1.
    facts.messages = std::max(0, table.rowCount() - 1);
    const PositionColumns cols = PositionColumns::find(columns);
    std::string_view first;
    std::string_view last;
    for (int r = 1; r < table.rowCount(); ++r) {
        LatLng p;
        if (rowPosition(table, cols, r, p))
            ++facts.withPosition;
        // Without a time column the loop still counts the rows with a position.
        if (cols.Time < 0)
            continue;
        const std::string_view t = table.cellUtf8(cols.Time, r);
        if (!isServiceTime(t))
            continue;
        // Plain text comparison is enough because the fixed-width shape orders as the time does.
        // An empty view means no time has been found yet, since a matching cell is never empty.
        if (first.empty() || t < first)
            first = t;
        if (last.empty() || t > last)
            last = t;
    }
    // The device comes only from the first data row, trimmed.
    if (const int col = columns.indexOf(QStringLiteral("_DevEUI")); col >= 0 && table.rowCount() > 1)
        facts.device = table.Cell(col, 1).trimmed();
    facts.firstTime = QString::fromUtf8(first.data(), qsizetype(first.size()));
    facts.lastTime = QString::fromUtf8(last.data(), qsizetype(last.size()));
    return facts;
}

QString byteSizeText(qint64 bytes, const QLocale& locale) {
    if (bytes < 1024)
        return locale.toString(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024)
        return locale.toString(qint64((bytes + 512) / 1024)) + QStringLiteral(" KB");
    return locale.toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

QString durationText(qint64 ms, const QLocale& locale) {
    if (ms < 1000)
        return locale.toString(ms) + QStringLiteral(" ms");
    return locale.toString(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

QString replySummaryText(const ReplyFacts& facts, qint64 maxPoints, const QLocale& locale) {
    QStringList parts;
    // The period is empty when no time was found, a single time when the first equals the last,
    // and otherwise a range joined by an en dash.
    const QString period = facts.firstTime.isEmpty() ? QString()
                           : facts.firstTime == facts.lastTime
                               ? facts.firstTime
                               : facts.firstTime + QStringLiteral(" \u2013 ") + facts.lastTime;
    // An opened reply puts the device and the period first; a downloaded one places the period
    // after the trips.
    if (facts.opened) {
        parts << QStringLiteral("Device ") + (facts.device.isEmpty() ? QStringLiteral("unknown") : facts.device);
        if (!period.isEmpty())
            parts << period;
    }
    parts << counted(facts.messages, locale, "message", "messages");
    parts << locale.toString(qlonglong(facts.withPosition)) + QStringLiteral(" with a position");
    if (facts.trips > 0)
        parts << tripSummaryText(facts.tripDistanceM, facts.trips, locale);
    if (!facts.opened && !period.isEmpty())
        parts << period;
    QString size = byteSizeText(facts.replyBytes, locale);
    if (facts.transferMs)
        size += QStringLiteral(" in ") + durationText(*facts.transferMs, locale);
    parts << size;
    // At most one note is added. A partial Fetch all wins, then any pages, and the MaxPoints note
    // appears only when the message count equals maxPoints exactly.
    if (facts.partial)
        parts << QStringLiteral("Partial: Fetch all stopped after ") + counted(facts.pages, locale, "page", "pages");
    else if (facts.pages > 0)
        parts << QStringLiteral("Fetch all: ") + counted(facts.pages, locale, "page", "pages");
    else if (maxPoints > 0 && facts.messages == maxPoints)
        parts << QStringLiteral("MaxPoints reached: the service may hold more");
    return parts.join(QStringLiteral(" \u00B7 "));
}
