#include "Trips.h"

// Not worked out yet: every reply has no trips and no stops.

TripSettings TripSettings::load(IniFile&) {
    return TripSettings();
}

std::vector<int> TripReport::segmentRows(const TripSegment& segment) const {
    std::vector<int> rows;
    for (int i = segment.firstPoint; i <= segment.lastPoint && i < int(points.size()); ++i)
        rows.push_back(points[i].row);
    return rows;
}

std::vector<TrackPoint> trackPoints(const LogTable&, const ColumnList&, int* unreadableTimes) {
    if (unreadableTimes)
        *unreadableTimes = 0;
    return {};
}

TripReport detectTrips(std::vector<TrackPoint> points, const TripSettings&) {
    TripReport report;
    report.points = std::move(points);
    return report;
}
