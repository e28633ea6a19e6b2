/*
 * Builds the Trips report from a log table's positions. trackPoints reads each row with a position
 * and a readable time into a TrackPoint and sorts them by time. detectTrips drops glitches, groups
 * the rest into stop clusters, joins stops separated by too short a path, makes the trips between
 * them, and adds totals and per-day figures. Segments refer to report.points by index (firstPoint,
 * lastPoint), and each point keeps its table row, so segmentRows maps a segment back to the table.
 * The four thresholds come from the ini section "Trips".
 */
#include "Trips.h"

#include "IniFile.h"
#include "LogTable.h"
#include "MapModel.h"
#include "TripGeometry.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString kTripsSection = QStringLiteral("Trips");

// A position this fast away from both its neighbours is a glitch.
constexpr double kGlitchKmh = 500;
// The maximum speed is taken over at least this long, so that scatter does not make it.
constexpr double kMaxSpeedSpanSeconds = 30;

// Reads one setting: a missing, unreadable or negative value is the default.
double readSetting(const IniFile& ini, const QString& key, double def) {
    bool ok = false;
    const double value = ini.readString(kTripsSection, key, QString()).trimmed().toDouble(&ok);
    // So " 5 " gives 5, while "-1", "abc", an infinite value or a missing key give def.
    return ok && value >= 0 && std::isfinite(value) ? value : def;
}

// "yyyy-MM-dd hh:mm:ss" as days since 1899-12-30, local time as it stands; nothing for other text.
std::optional<double> stationDays(const QString& cell) {
    // Length and separators are checked first, so other formats are turned down before any digit
    // is read.
    if (cell.size() != 19 || cell[4] != u'-' || cell[7] != u'-' || cell[10] != u' ' || cell[13] != u':' ||
        cell[16] != u':')
        return std::nullopt;
    auto number = [&cell](int from, int length, int& value) {
        value = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = cell[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) || !number(14, 2, mi) ||
        !number(17, 2, s))
        return std::nullopt;
    const QDate date(y, mo, d);
    // QDate turns down a day the month does not have; hours, minutes and seconds are range-checked
    // here.
    if (!date.isValid() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    // Whole days since the epoch plus the time of day as a fraction. Six in the morning of the day
    // after the epoch gives 1 + 21600 / 86400 = 1.25.
    return double(date.toJulianDay() - kEpochJulianDay) + (h * 3600 + mi * 60 + s) / kSecondsPerDay;
}

double secondsBetween(const TrackPoint& a, const TrackPoint& b) {
    // Negative when b is earlier than a.
    return (b.time - a.time) * kSecondsPerDay;
}

// Speed in km/h between two positions; equal times count as one second apart.
double kmhBetween(const TrackPoint& a, const TrackPoint& b) {
    // The one-second floor also rules out division by zero. For example, 1000 m in 5 s gives 1000
    // / 5 * 3.6 = 720 km/h, over the glitch limit.
    return haversineM(a.latitude, a.longitude, b.latitude, b.longitude) / std::max(1.0, secondsBetween(a, b)) * 3.6;
}

// Leaves out the positions too fast away from both neighbours.
std::vector<TrackPoint> withoutGlitches(std::vector<TrackPoint> points, std::vector<int>& glitchRows) {
    std::vector<TrackPoint> kept;
    kept.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // A position is compared with the last kept one, not its raw predecessor, and with its raw
        // successor. The first and last positions are always kept, and each one dropped adds its
        // table row to glitchRows.
        if (!kept.empty() && i + 1 < points.size() && kmhBetween(kept.back(), points[i]) > kGlitchKmh &&
            kmhBetween(points[i], points[i + 1]) > kGlitchKmh) {
            glitchRows.push_back(points[i].row);
            continue;
        }
        kept.push_back(points[i]);
    }
    return kept;
}

// A run of positions that stays within the radius of its centre.
struct Cluster {
    // Indices into the sorted, glitch-free points, both inclusive.
    int first = 0;
    int last = 0;
    // Set when some hop inside the cluster is longer than the maximum gap; such a cluster counts
    // as a stop however short it lasts.
    bool hasGap = false;
};

// Groups the track into clusters: a position joins the current cluster while it lies within the
// radius of the cluster's centre (the mean of its positions). Returns those long enough for a stop.
std::vector<Cluster> stopClusters(const std::vector<TrackPoint>& points, const TripSettings& settings) {
    std::vector<Cluster> stops;
    const double minStopSeconds = settings.minStopMinutes * 60;
    const double maxGapSeconds = settings.maxGapMinutes * 60;
    Cluster current;
    CentreSum centre;
    // Ends the current cluster at last. It is kept only if it has two or more positions and either
    // lasts minStopMinutes or holds a gap.
    auto close = [&](int last) {
        current.last = last;
        const double seconds = secondsBetween(points[current.first], points[current.last]);
        if (current.last > current.first && (seconds >= minStopSeconds || current.hasGap))
            stops.push_back(current);
    };
    for (int i = 0; i < int(points.size()); ++i) {
        const TrackPoint& p = points[i];
        if (i > 0) {
            const LatLng c = centre.centre();
            // The centre moves as positions join, so the radius is measured from the mean so far
            // and not from the first position.
            if (haversineM(c.Latitude, c.Longitude, p.latitude, p.longitude) <= settings.stopRadiusM) {
                if (secondsBetween(points[i - 1], p) > maxGapSeconds)
                    current.hasGap = true;
                centre.add(p.latitude, p.longitude);
                continue;
            }
            // A position outside the radius closes the cluster at the one before it and starts a
            // new cluster at itself, so clusters never share a position.
            close(i - 1);
        }
        current = Cluster{i, i, false};
        centre = CentreSum();
        centre.add(p.latitude, p.longitude);
    }
    // The last cluster is closed after the loop; an empty track gives no clusters.
    if (!points.empty())
        close(int(points.size()) - 1);
    return stops;
}

double pathLengthM(const std::vector<TrackPoint>& points, int first, int last) {
    double length = 0;
    // Zero when last is not after first.
    for (int i = first; i < last; ++i)
        length += haversineM(points[i].latitude, points[i].longitude, points[i + 1].latitude, points[i + 1].longitude);
    return length;
}

TripSegment makeStop(const std::vector<TrackPoint>& points, int first, int last, double maxGapSeconds) {
    TripSegment stop;
    stop.kind = SegmentKind::Stop;
    stop.firstPoint = first;
    stop.lastPoint = last;
    stop.start = points[first].time;
    stop.end = points[last].time;
    // Both ends are included.
    stop.messageCount = last - first + 1;
    CentreSum centre;
    for (int i = first; i <= last; ++i) {
        centre.add(points[i].latitude, points[i].longitude);
        // Counts the hops longer than the maximum gap, the same way makeTrip does.
        if (i > first && secondsBetween(points[i - 1], points[i]) > maxGapSeconds)
            ++stop.gaps;
    }
    const LatLng c = centre.centre();
    stop.latitude = c.Latitude;
    stop.longitude = c.Longitude;
    return stop;
}

// A trip over points[first..last]; its messages are those not in a stop around it.
TripSegment makeTrip(const std::vector<TrackPoint>& points, int first, int last, int messages, double maxGapSeconds) {
    TripSegment trip;
    trip.kind = SegmentKind::Trip;
    trip.firstPoint = first;
    trip.lastPoint = last;
    trip.start = points[first].time;
    trip.end = points[last].time;
    // The caller counts the messages, since a trip's end positions can belong to the stops around
    // it.
    trip.messageCount = messages;
    trip.distanceM = pathLengthM(points, first, last);
    trip.movingSeconds = secondsBetween(points[first], points[last]);
    // A trip whose positions all share one time gets an average of zero.
    trip.averageKmh = trip.movingSeconds > 0 ? trip.distanceM / trip.movingSeconds * 3.6 : 0;
    // The fastest stretch of at least kMaxSpeedSpanSeconds: from each position to the first one that far
    // on in time, along the track.
    double along = 0;     // distance from points[first] to points[j]
    double alongFrom = 0; // distance from points[first] to points[i]
    int j = first;
    // A two-pointer pass: j only moves forward, so each hop is added to along once. For example,
    // from a position at 0 s with others at 10, 20 and 35 s, j stops at the one at 35 s, and 700 m
    // along the track gives 700 / 35 * 3.6 = 72 km/h.
    for (int i = first; i < last; ++i) {
        if (i > first)
            alongFrom +=
                haversineM(points[i - 1].latitude, points[i - 1].longitude, points[i].latitude, points[i].longitude);
        // When i catches up with j, the window restarts at i with along equal to alongFrom.
        if (j < i) {
            j = i;
            along = alongFrom;
        }
        while (j < last && secondsBetween(points[i], points[j]) < kMaxSpeedSpanSeconds) {
            along +=
                haversineM(points[j].latitude, points[j].longitude, points[j + 1].latitude, points[j + 1].longitude);
            ++j;
        }
        const double seconds = secondsBetween(points[i], points[j]);
        // Not even the last position is far enough on, and later positions are nearer still, so no
        // further window exists.
        if (seconds < kMaxSpeedSpanSeconds)
            break;
        // Windows that span more than the maximum gap are left out, so a gap in the track does not
        // set the maximum.
        if (seconds <= maxGapSeconds)
            trip.maximumKmh = std::max(trip.maximumKmh, (along - alongFrom) / seconds * 3.6);
    }
    for (int i = first + 1; i <= last; ++i)
        if (secondsBetween(points[i - 1], points[i]) > maxGapSeconds)
            ++trip.gaps;
    trip.startLatitude = points[first].latitude;
    trip.startLongitude = points[first].longitude;
    trip.endLatitude = points[last].latitude;
    trip.endLongitude = points[last].longitude;
    return trip;
}

QDate dayOf(double time) {
    // floor gives the day for times before the epoch too, where truncation toward zero would give
    // the following day.
    return QDate::fromJulianDay(kEpochJulianDay + qint64(std::floor(time)));
}

TripDay& dayEntry(std::vector<TripDay>& days, const QDate& date) {
    // days stays sorted by date, and a missing date is inserted in its place. The returned
    // reference lasts only until the next call inserts, so each is used before the next dayEntry.
    auto it =
        std::lower_bound(days.begin(), days.end(), date, [](const TripDay& d, const QDate& v) { return d.date < v; });
    if (it == days.end() || it->date != date) {
        TripDay day;
        day.date = date;
        it = days.insert(it, day);
    }
    return *it;
}

// Shares each segment's time (and a trip's distance) among the local days it spans.
std::vector<TripDay> dailyFigures(const TripReport& report) {
    std::vector<TripDay> days;
    const auto& points = report.points;
    for (const TripSegment& segment : report.segments) {
        // A segment counts as a trip or a stop on the day it starts, even when it runs past
        // midnight.
        TripDay& first = dayEntry(days, dayOf(segment.start));
        (segment.kind == SegmentKind::Trip ? first.trips : first.stops) += 1;
        for (int i = segment.firstPoint; i < segment.lastPoint; ++i) {
            const double from = points[i].time;
            const double to = points[i + 1].time;
            const double span = to - from;
            const double metres = segment.kind == SegmentKind::Trip
                                      ? haversineM(points[i].latitude, points[i].longitude, points[i + 1].latitude,
                                                   points[i + 1].longitude)
                                      : 0;
            // Each hop is cut at midnights, and its time and a trip's distance are shared in
            // proportion. For example, a 3000 m hop from 10.9 to 11.2 days gives 8640 s and 1000 m
            // to the first day, then 17280 s and 2000 m to the next.
            for (double t = from; t < to;) {
                const double dayEnd = std::min(to, std::floor(t) + 1);
                TripDay& day = dayEntry(days, dayOf(t));
                const double seconds = (dayEnd - t) * kSecondsPerDay;
                if (segment.kind == SegmentKind::Trip) {
                    day.movingSeconds += seconds;
                    day.distanceM += span > 0 ? metres * (dayEnd - t) / span : 0;
                } else {
                    day.stoppedSeconds += seconds;
                }
                t = dayEnd;
            }
            // A hop with no time never enters the loop above, so its whole distance goes to its
            // day.
            if (span <= 0 && metres > 0)
                dayEntry(days, dayOf(from)).distanceM += metres;
        }
    }
    return days;
}

} // namespace

TripSettings TripSettings::read(const IniFile& ini) {
    const TripSettings defaults;
    TripSettings s;
    // Each setting falls back to the default-constructed value of its own field.
    s.stopRadiusM = readSetting(ini, QStringLiteral("StopRadiusM"), defaults.stopRadiusM);
    s.minStopMinutes = readSetting(ini, QStringLiteral("MinStopMinutes"), defaults.minStopMinutes);
    s.maxGapMinutes = readSetting(ini, QStringLiteral("MaxGapMinutes"), defaults.maxGapMinutes);
    s.minTripMeters = readSetting(ini, QStringLiteral("MinTripMeters"), defaults.minTripMeters);
    return s;
}

TripSettings TripSettings::load(IniFile& ini) {
    // Writes all four values back only when some stored text differs from the number's text, such
    // as a missing key or "5.0" where QString::number gives "5". Afterwards the ini holds every
    // setting in use.
    const TripSettings s = read(ini);
    const std::vector<std::pair<QString, QString>> values = {
        {QStringLiteral("StopRadiusM"), QString::number(s.stopRadiusM)},
        {QStringLiteral("MinStopMinutes"), QString::number(s.minStopMinutes)},
        {QStringLiteral("MaxGapMinutes"), QString::number(s.maxGapMinutes)},
        {QStringLiteral("MinTripMeters"), QString::number(s.minTripMeters)},
    };
    bool same = true;
    for (const auto& [key, value] : values)
        same = same && ini.readString(kTripsSection, key, QString()) == value;
    if (!same)
        ini.writeStrings(kTripsSection, values);
    return s;
}

std::vector<int> TripReport::segmentRows(const TripSegment& segment) const {
    std::vector<int> rows;
    // Indices past the end of points are skipped.
    for (int i = segment.firstPoint; i <= segment.lastPoint && i < int(points.size()); ++i)
        rows.push_back(points[i].row);
    return rows;
}

std::vector<TrackPoint> trackPoints(const LogTable& table, const ColumnList& columns, int* unreadableTimes) {
    int unreadable = 0;
    std::vector<TrackPoint> points;
    const PositionColumns cols = PositionColumns::find(columns);
    const int speedColumn = columns.indexOf(QStringLiteral("Speed"));
    // Starts at row 1. Rows without a position are skipped uncounted. Rows with a position but no
    // readable time, or with no Time column, are counted in unreadableTimes.
    for (int r = 1; r < table.rowCount(); ++r) {
        LatLng position;
        if (!rowPosition(table, cols, r, position))
            continue;
        const std::optional<double> time =
            cols.Time >= 0 ? stationDays(table.Cell(cols.Time, r)) : std::optional<double>();
        if (!time) {
            ++unreadable;
            continue;
        }
        TrackPoint p;
        p.row = r;
        p.time = *time;
        p.latitude = position.Latitude;
        p.longitude = position.Longitude;
        if (speedColumn >= 0) {
            bool ok = false;
            const double speed = table.Cell(speedColumn, r).toDouble(&ok);
            // An unreadable, negative or infinite speed leaves speedKmh as it is.
            if (ok && speed >= 0 && std::isfinite(speed))
                p.speedKmh = speed;
        }
        points.push_back(p);
    }
    // stable_sort keeps table order among positions with equal times.
    std::stable_sort(points.begin(), points.end(),
                     [](const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; });
    if (unreadableTimes)
        *unreadableTimes = unreadable;
    return points;
}

TripReport detectTrips(std::vector<TrackPoint> points, const TripSettings& settings) {
    TripReport report;
    // Sorted here as well, so detectTrips does not depend on its input's order.
    std::stable_sort(points.begin(), points.end(),
                     [](const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; });
    report.points = withoutGlitches(std::move(points), report.glitchRows);
    report.totals.glitches = int(report.glitchRows.size());
    const auto& pts = report.points;
    const int n = int(pts.size());
    const double maxGapSeconds = settings.maxGapMinutes * 60;

    // Stops, then the trips between them; a trip too short joins the stops around it.
    std::vector<Cluster> stops = stopClusters(pts, settings);
    std::vector<Cluster> merged;
    for (const Cluster& stop : stops) {
        // A stop joins the one before when the path between them is shorter than minTripMeters, so
        // a short move does not split one stop in two.
        if (!merged.empty() && pathLengthM(pts, merged.back().last, stop.first) < settings.minTripMeters) {
            merged.back().last = stop.last;
            continue;
        }
        merged.push_back(stop);
    }
    if (!merged.empty()) {
        // Likewise, a short stretch before the first stop or after the last is taken into that
        // stop.
        if (merged.front().first > 0 && pathLengthM(pts, 0, merged.front().first) < settings.minTripMeters)
            merged.front().first = 0;
        if (merged.back().last < n - 1 && pathLengthM(pts, merged.back().last, n - 1) < settings.minTripMeters)
            merged.back().last = n - 1;
    }

    // Empty or too short trips are not added.
    auto addTrip = [&](int first, int last, int messages) {
        if (last > first && pathLengthM(pts, first, last) >= settings.minTripMeters)
            report.segments.push_back(makeTrip(pts, first, last, messages, maxGapSeconds));
    };
    int previousEnd = -1; // the last position of the stop before
    for (const Cluster& stop : merged) {
        // The first trip's messages are points 0 to first - 1. A trip between stops counts only
        // the positions strictly between them: a stop ending at 10 and the next starting at 15
        // give 4.
        if (previousEnd < 0)
            addTrip(0, stop.first, stop.first);
        else
            addTrip(previousEnd, stop.first, stop.first - previousEnd - 1);
        report.segments.push_back(makeStop(pts, stop.first, stop.last, maxGapSeconds));
        previousEnd = stop.last;
    }
    // With no stop, one trip covers the whole track with every position as its message; fewer than
    // two positions add nothing.
    if (previousEnd < 0)
        addTrip(0, n - 1, n);
    else if (previousEnd < n - 1)
        addTrip(previousEnd, n - 1, n - 1 - previousEnd);

    for (const TripSegment& segment : report.segments) {
        if (segment.kind == SegmentKind::Trip) {
            ++report.totals.trips;
            report.totals.distanceM += segment.distanceM;
            report.totals.movingSeconds += segment.movingSeconds;
        } else {
            ++report.totals.stops;
            // A stop's time runs from its first to its last position.
            report.totals.stoppedSeconds += (segment.end - segment.start) * kSecondsPerDay;
        }
    }
    report.days = dailyFigures(report);
    return report;
}

TripReport tripReport(const LogTable& table, const ColumnList& columns, const TripSettings& settings) {
    int unreadable = 0;
    TripReport report = detectTrips(trackPoints(table, columns, &unreadable), settings);
    // Set after detectTrips, which only sees the points that had a readable time.
    report.totals.unreadableTimes = unreadable;
    return report;
}
