/*
 * Turns a TripReport into the strings and sort keys of the Trips page. The totals line, the day
 * lines and the cell texts all build on the helpers that format distances, spans and positions.
 * Counts and decimals go through the given QLocale; spanText and positionText do not take one.
 */
#include "TripRows.h"

#include <cmath>

namespace {

QString segmentsCounted(int n, const QLocale& locale, const char* one, const char* many) {
    // Singular only for exactly one: 1 gives "1 trip", 0 gives "0 trips".
    return locale.toString(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

} // namespace

QStringList tripColumnCaptions() {
    return {QStringLiteral("Kind"),     QStringLiteral("Start"),    QStringLiteral("End"),
            QStringLiteral("Duration"), QStringLiteral("Distance"), QStringLiteral("Average km/h"),
            QStringLiteral("Max km/h"), QStringLiteral("Position"), QStringLiteral("Messages")};
}

QString distanceText(double meters, const QLocale& locale) {
    // Under a kilometre in whole metres (850.4 gives "850 m"), otherwise kilometres to one decimal
    // (42300 gives "42.3 km").
    if (meters < 1000)
        return locale.toString(qlonglong(std::llround(meters))) + QStringLiteral(" m");
    return locale.toString(meters / 1000, 'f', 1) + QStringLiteral(" km");
}

QString spanText(double seconds) {
    // Rounded to whole seconds and clamped at zero, then minutes and hours are truncated. For
    // example, 8130 s is 135 min, shown as "2 h 15 min", and 119 s gives "1 min".
    const qint64 s = std::max<qint64>(0, std::llround(seconds));
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    const qint64 minutes = s / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

QString positionText(double latitude, double longitude) {
    return QStringLiteral("%1, %2").arg(latitude, 0, 'f', 5).arg(longitude, 0, 'f', 5);
}

QString tripTotalsText(const TripReport& report, const QLocale& locale) {
    const TripTotals& t = report.totals;
    QStringList parts;
    // The figures are still appended after this note.
    if (!report.hasPositions())
        parts << QStringLiteral("No positions in this reply");
    parts << QStringLiteral("Distance ") + distanceText(t.distanceM, locale);
    parts << QStringLiteral("Moving ") + spanText(t.movingSeconds);
    parts << QStringLiteral("Stopped ") + spanText(t.stoppedSeconds);
    parts << segmentsCounted(t.trips, locale, "trip", "trips");
    parts << segmentsCounted(t.stops, locale, "stop", "stops");
    parts << segmentsCounted(t.glitches, locale, "glitch", "glitches") + QStringLiteral(" left out");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QStringList tripDayLines(const TripReport& report, const QLocale& locale) {
    QStringList lines;
    // One line per entry of report.days, in its order, which dailyFigures keeps sorted by date.
    for (const TripDay& day : report.days)
        lines << QStringList{day.date.toString(Qt::ISODate),
                             distanceText(day.distanceM, locale),
                             spanText(day.movingSeconds) + QStringLiteral(" moving"),
                             spanText(day.stoppedSeconds) + QStringLiteral(" stopped"),
                             segmentsCounted(day.trips, locale, "trip", "trips"),
                             segmentsCounted(day.stops, locale, "stop", "stops")}
                     .join(QStringLiteral(" \u00B7 "));
    return lines;
}

QString tripCellText(const TripSegment& s, TripColumn column, const QLocale& locale) {
    const bool trip = s.kind == SegmentKind::Trip;
    switch (column) {
    case TripColumn::Kind:
        return trip ? QStringLiteral("Trip") : QStringLiteral("Stop");
    case TripColumn::Start:
        return tripTimeText(s.start);
    case TripColumn::End:
        return tripTimeText(s.end);
    case TripColumn::Duration:
        // Start and end are in days, so the span times 86400 gives seconds.
        return spanText((s.end - s.start) * 86400);
    case TripColumn::Distance:
        // Stops carry no distance or speed, so these cells stay empty for them.
        return trip ? distanceText(s.distanceM, locale) : QString();
    case TripColumn::Average:
        return trip ? locale.toString(s.averageKmh, 'f', 1) : QString();
    case TripColumn::Maximum:
        return trip ? locale.toString(s.maximumKmh, 'f', 1) : QString();
    case TripColumn::Position:
        // A trip shows its start and end positions joined by an arrow; a stop shows its centre.
        return trip ? positionText(s.startLatitude, s.startLongitude) + QStringLiteral(" \u2192 ") +
                          positionText(s.endLatitude, s.endLongitude)
                    : positionText(s.latitude, s.longitude);
    case TripColumn::Messages:
        return locale.toString(s.messageCount);
    case TripColumn::Count:
        break;
    }
    return {};
}

QVariant tripCellSortKey(const TripSegment& s, TripColumn column) {
    const bool trip = s.kind == SegmentKind::Trip;
    switch (column) {
    case TripColumn::Kind:
        // Keys are numbers, so columns sort by value and not by text; trips sort before stops.
        return trip ? 0 : 1;
    case TripColumn::Start:
        return s.start;
    case TripColumn::End:
        return s.end;
    case TripColumn::Duration:
        return s.end - s.start;
    case TripColumn::Distance:
        // Stops get -1, so they sort together below the trips' figures.
        return trip ? s.distanceM : -1.0;
    case TripColumn::Average:
        return trip ? s.averageKmh : -1.0;
    case TripColumn::Maximum:
        return trip ? s.maximumKmh : -1.0;
    case TripColumn::Position:
        // Position sorts by one latitude alone: a trip's start latitude or a stop's centre
        // latitude.
        return trip ? s.startLatitude : s.latitude;
    case TripColumn::Messages:
        return s.messageCount;
    case TripColumn::Count:
        break;
    }
    return {};
}

QString tripSummaryText(double distanceM, int trips, const QLocale& locale) {
    // A zero or negative trip count gives an empty text, so the summary line loses this part.
    if (trips <= 0)
        return {};
    return distanceText(distanceM, locale) + QStringLiteral(" in ") + segmentsCounted(trips, locale, "trip", "trips");
}
