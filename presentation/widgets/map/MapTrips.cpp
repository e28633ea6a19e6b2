/*
 * Writes the trips object of a page update: each stop as a small array, then the chosen trip's
 * positions flattened into one list.
 */
#include "MapTrips.h"

#include "TripRows.h"

void writeTrips(MessageWriter& w, const TripReport* trips, int chosenSegment) {
    w.key("trips");
    w.open('{');
    w.key("stops");
    w.open('[');
    if (trips)
        for (const TripSegment& s : trips->segments)
            if (s.kind == SegmentKind::Stop) {
                w.open('[');
                w.number(s.latitude);
                w.number(s.longitude);
                // Start and end count in days, so times 86400 gives seconds: a stop from 0.5 to
                // 0.59375 lasts 8100 s.
                w.string(QStringLiteral("P ") + spanText((s.end - s.start) * 86400));
                w.close(']');
            }
    w.close(']');
    w.key("chosen");
    w.open('[');
    // A negative, out-of-range or stop segment leaves chosen empty.
    if (trips && chosenSegment >= 0 && chosenSegment < int(trips->segments.size())) {
        const TripSegment& s = trips->segments[chosenSegment];
        if (s.kind == SegmentKind::Trip)
            for (int i = s.firstPoint; i <= s.lastPoint && i < int(trips->points.size()); ++i) {
                w.number(trips->points[i].latitude);
                w.number(trips->points[i].longitude);
            }
    }
    w.close(']');
    w.close('}');
}
