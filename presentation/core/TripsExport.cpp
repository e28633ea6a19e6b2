/*
 * Turns a TripReport into text in one of five formats, handing each piece to the sink as soon as
 * it is built, so the whole output never has to sit in one string. writeTripReport picks the
 * writer. The table writers emit one row per segment, JSON and GeoJSON share segmentJson for each
 * segment's figures, and GPX writes every stop as a waypoint before any trip as a track. Times go
 * through tripTimeText and, for JSON and GPX, through a StationClock made once per call. The trip
 * lines in GeoJSON and GPX are read from report.points between each segment's firstPoint and
 * lastPoint.
 */
#include "TripsExport.h"

#include "TripGeometry.h"

#include <QDate>
#include <cmath>
#include <string>

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

std::string fixed(double value, int decimals) {
    // Fixed notation with no exponent; QString::number uses the C locale, so the decimal mark is
    // always a point whatever the user's locale.
    return utf8(QString::number(value, 'f', decimals));
}

std::string coordinate(double value) {
    // Six decimals of a degree is about a tenth of a metre of latitude.
    return fixed(value, 6);
}

double segmentSeconds(const TripSegment& s) {
    // The duration is rounded to whole seconds here, and every format uses this same value, so
    // table, JSON and GPX durations agree.
    return std::round((s.end - s.start) * kSecondsPerDay);
}

// Stops leave the distance, speed and end-position cells empty and put where they stood in the
// Latitude and Longitude columns, which for trips hold the start.
void writeTable(const TripReport& report, char separator, const ExportSink& sink) {
    const std::string sep(1, separator);
    const char* const header[] = {"Kind",        "Start",        "End",           "Duration",
                                  "Distance km", "Average km/h", "Maximum km/h",  "Latitude",
                                  "Longitude",   "End latitude", "End longitude", "Messages"};
    std::string line;
    for (const char* name : header) {
        if (!line.empty())
            line += sep;
        line += name;
    }
    line += "\r\n";
    sink(line);
    for (const TripSegment& s : report.segments) {
        const bool trip = s.kind == SegmentKind::Trip;
        // These twelve cells follow the header's order one for one, so a new column means changing
        // both arrays together.
        const std::string cells[] = {
            trip ? "Trip" : "Stop",
            utf8(tripTimeText(s.start)),
            utf8(tripTimeText(s.end)),
            utf8(tripDurationText(segmentSeconds(s))),
            trip ? fixed(s.distanceM / 1000, 3) : std::string(),
            trip ? fixed(s.averageKmh, 1) : std::string(),
            trip ? fixed(s.maximumKmh, 1) : std::string(),
            coordinate(trip ? s.startLatitude : s.latitude),
            coordinate(trip ? s.startLongitude : s.longitude),
            trip ? coordinate(s.endLatitude) : std::string(),
            trip ? coordinate(s.endLongitude) : std::string(),
            std::to_string(s.messageCount),
        };
        line.clear();
        for (const std::string& cell : cells) {
            // Comparing the address with the array's first element finds the first cell, so the
            // separator goes only between cells.
            if (&cell != cells)
                line += sep;
            line += cell;
        }
        line += "\r\n";
        sink(line);
    }
}

// The local time with this computer's UTC offset, as JSON text.
std::string jsonTime(const StationClock& clock, double time) {
    return jsonString(utf8(clock.local(tripTimeText(time))));
}

std::string segmentJson(const StationClock& clock, const TripSegment& s) {
    // fixed(…, 0) writes the rounded seconds with no decimal point.
    std::string o = "{\"start\":" + jsonTime(clock, s.start) + ",\"end\":" + jsonTime(clock, s.end) +
                    ",\"durationSeconds\":" + fixed(segmentSeconds(s), 0);
    if (s.kind == SegmentKind::Trip) {
        o += ",\"distanceM\":" + fixed(s.distanceM, 1) + ",\"averageKmh\":" + fixed(s.averageKmh, 1) +
             ",\"maximumKmh\":" + fixed(s.maximumKmh, 1) + ",\"startLatitude\":" + coordinate(s.startLatitude) +
             ",\"startLongitude\":" + coordinate(s.startLongitude) + ",\"endLatitude\":" + coordinate(s.endLatitude) +
             ",\"endLongitude\":" + coordinate(s.endLongitude);
    } else {
        o += ",\"latitude\":" + coordinate(s.latitude) + ",\"longitude\":" + coordinate(s.longitude);
    }
    o += ",\"messages\":" + std::to_string(s.messageCount) + ",\"gaps\":" + std::to_string(s.gaps) + "}";
    return o;
}

void writeJson(const TripReport& report, const ExportSink& sink) {
    const StationClock clock;
    const TripTotals& t = report.totals;
    // The "days" array is opened at the end of this piece and closed by the first "]" written in
    // the loop below.
    sink("{\"totals\":{\"distanceM\":" + fixed(t.distanceM, 1) + ",\"movingSeconds\":" + fixed(t.movingSeconds, 0) +
         ",\"stoppedSeconds\":" + fixed(t.stoppedSeconds, 0) + ",\"trips\":" + std::to_string(t.trips) +
         ",\"stops\":" + std::to_string(t.stops) + ",\"positions\":" + std::to_string(report.points.size()) +
         ",\"glitches\":" + std::to_string(t.glitches) + ",\"unreadableTimes\":" + std::to_string(t.unreadableTimes) +
         "},\n\"days\":[");
    bool first = true;
    for (const TripDay& d : report.days) {
        sink(std::string(first ? "\n" : ",\n") + "{\"date\":" + jsonString(utf8(d.date.toString(Qt::ISODate))) +
             ",\"distanceM\":" + fixed(d.distanceM, 1) + ",\"movingSeconds\":" + fixed(d.movingSeconds, 0) +
             ",\"stoppedSeconds\":" + fixed(d.stoppedSeconds, 0) + ",\"trips\":" + std::to_string(d.trips) +
             ",\"stops\":" + std::to_string(d.stops) + "}");
        first = false;
    }
    // Two passes over the segments. The first closes "days" and opens "trips", the second closes
    // "trips" and opens "stops", and the final "]}" closes "stops" and the object. With no
    // segments, both arrays are still written, empty.
    for (const SegmentKind kind : {SegmentKind::Trip, SegmentKind::Stop}) {
        sink(kind == SegmentKind::Trip ? "],\n\"trips\":[" : "],\n\"stops\":[");
        first = true;
        for (const TripSegment& s : report.segments) {
            if (s.kind != kind)
                continue;
            // first is reset for each array, so each array's first element follows "\n" rather
            // than ",\n".
            sink((first ? "\n" : ",\n") + segmentJson(clock, s));
            first = false;
        }
    }
    sink("]}\n");
}

void writeGeoJson(const TripReport& report, const ExportSink& sink) {
    const StationClock clock;
    sink("{\"type\":\"FeatureCollection\",\"features\":[");
    bool first = true;
    for (const TripSegment& s : report.segments) {
        // The separator is taken before first is cleared, so only the first feature goes without a
        // comma.
        std::string f = first ? "\n" : ",\n";
        first = false;
        const bool trip = s.kind == SegmentKind::Trip;
        f += "{\"type\":\"Feature\",\"geometry\":";
        if (trip) {
            f += "{\"type\":\"LineString\",\"coordinates\":[";
            // GeoJSON wants longitude before latitude. Both end points are included, so a trip
            // whose firstPoint equals lastPoint gives a LineString of one position.
            for (int i = s.firstPoint; i <= s.lastPoint; ++i) {
                const TrackPoint& p = report.points[i];
                f += (i > s.firstPoint ? ",[" : "[") + coordinate(p.longitude) + "," + coordinate(p.latitude) + "]";
            }
            f += "]}";
        } else {
            f +=
                "{\"type\":\"Point\",\"coordinates\":[" + coordinate(s.longitude) + "," + coordinate(s.latitude) + "]}";
        }
        std::string properties = segmentJson(clock, s);
        // substr(1) drops the leading "{" of segmentJson's object so that "kind" opens the same
        // properties object; this relies on segmentJson always starting with "{".
        f += ",\"properties\":{\"kind\":" + std::string(trip ? "\"trip\"," : "\"stop\",") + properties.substr(1) + "}";
        sink(f);
    }
    sink("\n]}\n");
}

std::string gpxTime(const StationClock& clock, double time) {
    const QString utc = clock.utc(tripTimeText(time));
    // When StationClock gives no UTC text for the time, the time element is left out instead of
    // being written empty.
    return utc.isEmpty() ? std::string() : "<time>" + utf8(utc) + "</time>";
}

void writeGpx(const TripReport& report, const ExportSink& sink) {
    const StationClock clock;
    sink("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.1\" creator=\"Brimfold Client\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n");
    // Stops and trips are each numbered from 1 in time order, so "Stop 2" is the second stop
    // whatever trips lie between.
    int number = 0;
    for (const TripSegment& s : report.segments) {
        if (s.kind != SegmentKind::Stop)
            continue;
        ++number;
        sink("<wpt lat=\"" + coordinate(s.latitude) + "\" lon=\"" + coordinate(s.longitude) + "\">" +
             gpxTime(clock, s.start) + "<name>" + xmlText("Stop " + std::to_string(number)) + "</name><desc>" +
             xmlText(utf8(tripTimeText(s.start) + QStringLiteral(" to ") + tripTimeText(s.end) + QStringLiteral(", ") +
                          tripDurationText(segmentSeconds(s)))) +
             "</desc></wpt>\n");
    }
    number = 0;
    for (const TripSegment& s : report.segments) {
        if (s.kind != SegmentKind::Trip)
            continue;
        ++number;
        sink("<trk><name>Trip " + std::to_string(number) + "</name><desc>" +
             xmlText(fixed(s.distanceM / 1000, 3) + " km, " + utf8(tripDurationText(segmentSeconds(s))) + ", average " +
                     fixed(s.averageKmh, 1) + " km/h, maximum " + fixed(s.maximumKmh, 1) + " km/h") +
             "</desc><trkseg>\n");
        for (int i = s.firstPoint; i <= s.lastPoint; ++i) {
            const TrackPoint& p = report.points[i];
            sink("<trkpt lat=\"" + coordinate(p.latitude) + "\" lon=\"" + coordinate(p.longitude) + "\">" +
                 gpxTime(clock, p.time) + "</trkpt>\n");
        }
        sink("</trkseg></trk>\n");
    }
    sink("</gpx>\n");
}

} // namespace

std::optional<TripExportFormat> tripExportFormatFromName(const QString& name) {
    // The match is exact and case-sensitive: "CSV" gives nothing.
    if (name == QLatin1String("tsv"))
        return TripExportFormat::Tsv;
    if (name == QLatin1String("csv"))
        return TripExportFormat::Csv;
    if (name == QLatin1String("json"))
        return TripExportFormat::Json;
    if (name == QLatin1String("geojson"))
        return TripExportFormat::GeoJson;
    if (name == QLatin1String("gpx"))
        return TripExportFormat::Gpx;
    return std::nullopt;
}

QString tripTimeText(double time) {
    // Rounding to whole seconds before the split keeps a time just under a boundary from showing
    // 60 seconds.
    const qint64 seconds = qint64(std::llround(time * kSecondsPerDay));
    // Floor division sends times before the epoch to the previous day with a time of day that is
    // not negative. For example, -1 s gives days = -((1 + 86399) / 86400) = -1 and inDay = -1 +
    // 86400 = 86399, that is 23:59:59 on the day before.
    const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const qint64 inDay = seconds - days * 86400;
    const QDate date = QDate::fromJulianDay(kEpochJulianDay + days);
    return QStringLiteral("%1 %2:%3:%4")
        .arg(date.toString(QStringLiteral("yyyy-MM-dd")))
        .arg(inDay / 3600, 2, 10, QLatin1Char('0'))
        .arg(inDay / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(inDay % 60, 2, 10, QLatin1Char('0'));
}

QString tripDurationText(double seconds) {
    // A negative duration shows as 0:00:00. Hours are neither padded nor wrapped at a day: 90061 s
    // gives 25:01:01.
    const qint64 s = std::max<qint64>(0, std::llround(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void writeTripReport(const TripReport& report, TripExportFormat format, const ExportSink& sink) {
    // With no default case, a value outside the five formats writes nothing to the sink.
    switch (format) {
    case TripExportFormat::Tsv:
        writeTable(report, '\t', sink);
        break;
    case TripExportFormat::Csv:
        writeTable(report, ',', sink);
        break;
    case TripExportFormat::Json:
        writeJson(report, sink);
        break;
    case TripExportFormat::GeoJson:
        writeGeoJson(report, sink);
        break;
    case TripExportFormat::Gpx:
        writeGpx(report, sink);
        break;
    }
}
