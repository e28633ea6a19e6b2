/*
 * Tests trip detection against tracks built message by message. Track lays down standing, driving,
 * silence and glitch messages on a metre grid round a base point. Calls to beginTrip and endTrip
 * record each expected trip's start, end and haversine distance, and detectTrips must reproduce
 * them within tolerances. Further tests cover the split of day figures at midnight, and empty,
 * single, equal-time and reversed tracks. They also cover reading points from a log table, loading
 * trip settings with defaults written back, and the export formats. The export checks count the
 * segments in each format, and optionally read the files with ogrinfo and gpsbabel.
 */
#include "IniFile.h"
#include "LogTable.h"
#include "ReplyTable.h"
#include "Trips.h"
#include "TripsExport.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Report times are in days, so times and durations are multiplied by kDay to compare them in
// seconds.
constexpr double kDay = 86400;

// The reference distance, written out here on its own.
double referenceM(const TrackPoint& a, const TrackPoint& b) {
    // r is the mean Earth radius in metres. The formula is the haversine, kept apart from the code
    // under test.
    const double r = 6371008.8, rad = M_PI / 180;
    const double dphi = (b.latitude - a.latitude) * rad, dl = (b.longitude - a.longitude) * rad;
    const double h = std::pow(std::sin(dphi / 2), 2) +
                     std::cos(a.latitude * rad) * std::cos(b.latitude * rad) * std::pow(std::sin(dl / 2), 2);
    return 2 * r * std::asin(std::sqrt(h));
}

// Times are in day units, like the report. distanceM adds up the reference distances between
// consecutive moving messages.
struct ExpectedTrip {
    double start = 0, end = 0, distanceM = 0;
};

// A synthetic track: positions in metres east and north of a base point, times in seconds from
// midnight of 2024-03-05, local time.
class Track {
public:
    // The base point is where east 0 and north 0 lie; every position is an offset in metres from
    // it.
    Track(double baseLat = 52.0, double baseLon = 5.0) : baseLat_(baseLat), baseLon_(baseLon) {}

    // Stands for minutes at the current place, a message every `every` seconds, scattered by jitter
    // metres; the last one lies on the place itself.
    void stand(double minutes, double every, double jitter = 0) {
        // The count is truncated: stand(7 * 60, 300) gives 84 messages, the last at 07:00.
        const int n = int(minutes * 60 / every);
        for (int k = 1; k <= n; ++k) {
            // Successive messages are pushed 1 jitter east, north, west or south in turn, selected
            // by k % 4.
            static const double dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
            const double j = k == n ? 0 : jitter;
            add(every, x_ + dx[k % 4] * j, y_ + dy[k % 4] * j);
        }
    }
    // Moves in a straight line by (east, north) metres over minutes, a message every `every` seconds.
    void drive(double east, double north, double minutes, double every) {
        // drive(12000, 3000, 15, 30) gives 30 messages, each 400 m east and 100 m north of the one
        // before. The start is kept in x0 and y0 because add moves x_ and y_.
        const int n = int(minutes * 60 / every);
        const double x0 = x_, y0 = y_;
        for (int k = 1; k <= n; ++k)
            add(every, x0 + east * k / n, y0 + north * k / n, true);
    }
    // No message for minutes, then one at (east, north) further on.
    void silence(double minutes, double east = 0, double north = 0) {
        // The one message counts as moving only inside a trip, so a gap's straight-line distance
        // joins that trip's expected distance.
        add(minutes * 60, x_ + east, y_ + north, inTrip_);
    }
    // A position far away between two messages of the drive.
    void glitch(double every) {
        // The glitch goes round add, so it neither moves the current place nor adds to the
        // expected distance. The next drive message resumes from the place before it.
        t_ += every;
        points_.push_back(point(t_, x_ + 300000, y_));
    }
    // A trip is expected to start at the time of the last message so far, which is the last
    // standing one.
    void beginTrip() {
        inTrip_ = true;
        expected_.push_back({time(t_), 0, 0});
    }
    // The trip is expected to end at the time of its last moving message.
    void endTrip() {
        inTrip_ = false;
        expected_.back().end = time(t_);
    }
    // Must come first: it lays the opening message at time 0 on the base point before any stand or
    // drive advances the time.
    void start() { points_.push_back(point(0, x_, y_)); }

    // Left public so the tests can pass the points to detectTrips and read the expected trips.
    std::vector<TrackPoint> points_;
    std::vector<ExpectedTrip> expected_;

private:
    // Advances the clock first, so the new point carries the later time; then it measures from the
    // last good point and only then moves the current place.
    void add(double seconds, double x, double y, bool moving = false) {
        t_ += seconds;
        const TrackPoint p = point(t_, x, y);
        if (moving && inTrip_) {
            const TrackPoint& previous = lastGood();
            expected_.back().distanceM += referenceM(previous, p);
        }
        x_ = x;
        y_ = y;
        points_.push_back(p);
    }
    // Returns the newest point within a degree of the current place, which skips a glitch 300 km
    // east (several degrees at these latitudes). When there is none it falls back to the last
    // point.
    const TrackPoint& lastGood() const {
        for (auto it = points_.rbegin(); it != points_.rend(); ++it)
            if (std::abs(it->longitude - lonOf(x_, latOf(y_))) < 1 && std::abs(it->latitude - latOf(y_)) < 1)
                return *it;
        return points_.back();
    }
    // 111195.08 m per degree follows from the same radius as referenceM. East offsets shrink by
    // cos(latitude) for longitude.
    double latOf(double y) const { return baseLat_ + y / 111195.08; }
    double lonOf(double x, double lat) const {
        double lon = baseLon_ + x / (111195.08 * std::cos(lat * M_PI / 180));
        // Wraps past 180. From 179.95 at 17 S, 15 km east adds about 0.141 degrees, giving about
        // -179.909.
        return lon > 180 ? lon - 360 : lon;
    }
    // Counts days from 1899-12-30, so midnight of 2024-03-05 is 45356, plus the fraction of the
    // day.
    static double time(double seconds) {
        return double(QDate(2024, 3, 5).toJulianDay() - QDate(1899, 12, 30).toJulianDay()) + seconds / kDay;
    }
    TrackPoint point(double seconds, double x, double y) const {
        TrackPoint p;
        // Rows are 1-based positions in points_, glitches included, as if the track were a table.
        p.row = int(points_.size()) + 1;
        p.time = time(seconds);
        p.latitude = latOf(y);
        p.longitude = lonOf(x, p.latitude);
        return p;
    }

    double baseLat_, baseLon_;
    // t_ is seconds since midnight; x_ and y_ are the current place in metres east and north.
    double t_ = 0, x_ = 0, y_ = 0;
    bool inTrip_ = false;
};

// Expected counts for one track. The number of trips is not listed because it comes from the
// track's own expected_.
struct Case {
    const char* name;
    std::function<Track()> make;
    int stops;
    int glitches;
    int tripGaps;
    int stopGaps;
};

// Night at the depot, out 12 km, an hour at a site, back; scatter while standing as asked.
Track cleanDay(double jitter) {
    // A day: 7 h standing from midnight, so the first trip runs 07:00 to 07:15. That gives three
    // stops and two trips in the order stop, trip, stop, trip, stop.
    Track t;
    t.start();
    t.stand(7 * 60, 300, jitter);
    t.beginTrip();
    // About 12.37 km over 900 s, so an average of roughly 49.5 km/h.
    t.drive(12000, 3000, 15, 30);
    t.endTrip();
    t.stand(60, 120, jitter);
    t.beginTrip();
    t.drive(-12000, -3000, 15, 30);
    t.endTrip();
    t.stand(120, 300, jitter);
    return t;
}

const Case kCases[] = {
    {"clean day", [] { return cleanDay(0); }, 3, 0, 0, 0},
    {"jitter of 30 m while standing", [] { return cleanDay(30); }, 3, 0, 0, 0},
    {"gap inside a stop",
     [] {
         Track t;
         t.start();
         t.stand(30, 60);
         t.beginTrip();
         t.drive(5000, 0, 10, 30);
         t.endTrip();
         t.silence(120, 20, 10); // two hours without a message, 22 m from where it went quiet
         t.stand(3, 60);
         t.beginTrip();
         t.drive(-5000, 0, 10, 30);
         t.endTrip();
         t.stand(30, 60);
         return t;
     },
     3, 0, 0, 1},
    {"gap during a drive",
     [] {
         Track t;
         t.start();
         t.stand(30, 60);
         t.beginTrip();
         t.drive(5000, 0, 5, 30);
         // Silence is called inside the trip, so the 20 km jump counts toward the trip's distance
         // and the quiet time is a gap inside the trip.
         t.silence(45, 20000, 0); // 45 minutes without a message, 20 km on
         t.drive(5000, 0, 5, 30);
         t.endTrip();
         t.stand(30, 60);
         return t;
     },
     2, 0, 1, 0},
    {"a glitch during a drive",
     [] {
         Track t;
         t.start();
         t.stand(30, 60);
         t.beginTrip();
         t.drive(4000, 0, 4, 30);
         // The glitch comes 15 s after the last drive message; the next drive goes on from where
         // the first one stopped.
         t.glitch(15);
         t.drive(4000, 0, 4, 30);
         t.endTrip();
         t.stand(30, 60);
         return t;
     },
     2, 1, 0, 0},
    {"a trip shorter than the minimum",
     [] {
         Track t;
         t.start();
         t.stand(30, 60);
         t.drive(150, 0, 1, 30); // 150 m to the next building and back: no trip
         t.stand(20, 60);
         t.drive(-150, 0, 1, 30);
         t.stand(20, 60);
         return t;
     },
     1, 0, 0, 0},
    {"across the antimeridian",
     [] {
         // Starts close to the antimeridian so the drive crosses from east to west longitude.
         Track t(-17.0, 179.95);
         t.start();
         t.stand(30, 60);
         t.beginTrip();
         t.drive(15000, 0, 15, 30); // from 179.95 E to about 179.91 W
         t.endTrip();
         t.stand(30, 60);
         return t;
     },
     2, 0, 0, 0},
};

class TripCases : public testing::TestWithParam<Case> {};

TEST_P(TripCases, findsTheTripsAndStopsOfTheTrack) {
    const Case& c = GetParam();
    const Track track = c.make();
    // Default settings, the ones the settings test shows when the file is empty.
    const TripReport report = detectTrips(track.points_, TripSettings());

    // ASSERT rather than EXPECT, because the loop below indexes expected_ by the trips it meets.
    ASSERT_EQ(report.totals.trips, int(track.expected_.size()));
    EXPECT_EQ(report.totals.stops, c.stops);
    EXPECT_EQ(report.totals.glitches, c.glitches);
    // Every input point ends up either as a kept point or as a glitch row.
    EXPECT_EQ(report.points.size() + report.glitchRows.size(), track.points_.size());

    int trip = 0, tripGaps = 0, stopGaps = 0, messages = 0;
    double totalM = 0;
    for (const TripSegment& s : report.segments) {
        messages += s.messageCount;
        if (s.kind == SegmentKind::Stop) {
            stopGaps += s.gaps;
            continue;
        }
        const ExpectedTrip& e = track.expected_[trip++];
        // Start and end are compared in seconds, to within a millisecond.
        EXPECT_NEAR(s.start * kDay, e.start * kDay, 1e-3) << "trip " << trip;
        EXPECT_NEAR(s.end * kDay, e.end * kDay, 1e-3) << "trip " << trip;
        EXPECT_NEAR(s.distanceM, e.distanceM, e.distanceM * 0.005) << "trip " << trip;
        // The average is distance over duration in seconds, times 3.6 for km/h. The tolerance
        // grows by 1e-5 km/h per metre driven.
        EXPECT_NEAR(s.averageKmh, e.distanceM / ((e.end - e.start) * kDay) * 3.6, 0.01 + e.distanceM * 1e-5);
        // Caps the maximum speed, so a 300 km glitch jump fails this check if it is counted.
        EXPECT_LT(s.maximumKmh, 500) << "trip " << trip;
        tripGaps += s.gaps;
        totalM += e.distanceM;
    }
    EXPECT_EQ(tripGaps, c.tripGaps);
    EXPECT_EQ(stopGaps, c.stopGaps);
    EXPECT_EQ(messages, int(report.points.size()));
    // The 1e-9 lets a total of zero, with no trips at all, pass.
    EXPECT_NEAR(report.totals.distanceM, totalM, totalM * 0.005 + 1e-9);
    // Kinds alternate: two stops in a row would be one, two trips in a row would have a stop between.
    for (std::size_t i = 1; i < report.segments.size(); ++i)
        EXPECT_NE(report.segments[i].kind, report.segments[i - 1].kind);
}

// Builds each test name from the letters and digits of the case name.
INSTANTIATE_TEST_SUITE_P(Trips, TripCases, testing::ValuesIn(kCases), [](const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
});

TEST(Trips, dayFiguresAreSharedAtMidnight) {
    Track t;
    t.start();
    t.stand(23 * 60 + 50, 300);
    t.beginTrip();
    // At the same speed throughout, each side of midnight gets 600 s and about half the distance.
    t.drive(20000, 0, 20, 30); // 23:50 to 00:10
    t.endTrip();
    t.stand(60, 300);
    const TripReport report = detectTrips(t.points_, TripSettings());
    // Exactly two day entries: the day of the start and the day after.
    ASSERT_EQ(report.days.size(), 2u);
    EXPECT_EQ(report.days[0].date, QDate(2024, 3, 5));
    EXPECT_EQ(report.days[0].trips, 1);
    EXPECT_NEAR(report.days[0].movingSeconds, 600, 1e-3);
    EXPECT_NEAR(report.days[1].movingSeconds, 600, 1e-3);
    EXPECT_NEAR(report.days[0].distanceM + report.days[1].distanceM, report.totals.distanceM, 1e-6);
    EXPECT_NEAR(report.days[0].distanceM, report.totals.distanceM / 2, 1);
}

TEST(Trips, badTracksGiveEmptyOrPartialReports) {
    EXPECT_TRUE(detectTrips({}, TripSettings()).segments.empty());
    TrackPoint one;
    // A single point gives no segments and no distance.
    one.time = 45000;
    one.latitude = 52;
    one.longitude = 5;
    const TripReport single = detectTrips({one}, TripSettings());
    EXPECT_TRUE(single.segments.empty());
    EXPECT_EQ(single.totals.distanceM, 0);

    // Equal times: no speed out of a division by zero, no crash.
    std::vector<TrackPoint> same(50, one);
    // Fifty points at one time, about 68 m apart, so any speed would be a division by a zero time.
    for (int i = 0; i < 50; ++i)
        same[i].longitude = 5 + i * 0.001;
    const TripReport equal = detectTrips(same, TripSettings());
    for (const TripSegment& s : equal.segments)
        EXPECT_TRUE(std::isfinite(s.averageKmh) && std::isfinite(s.maximumKmh));

    // Out of time order: the same as in order.
    Track t = cleanDay(0);
    std::vector<TrackPoint> shuffled = t.points_;
    // Reversed order must give the same counts and the exact same total distance, so the report
    // cannot depend on input order.
    std::reverse(shuffled.begin(), shuffled.end());
    const TripReport ordered = detectTrips(t.points_, TripSettings());
    const TripReport reversed = detectTrips(shuffled, TripSettings());
    EXPECT_EQ(reversed.totals.trips, ordered.totals.trips);
    EXPECT_EQ(reversed.totals.stops, ordered.totals.stops);
    EXPECT_DOUBLE_EQ(reversed.totals.distanceM, ordered.totals.distanceM);
}

TEST(Trips, readsTheTableLeavingOutRowsWithoutAPositionOrATime) {
    // Row 1 is kept with speed 0. Row 2 is kept and sorted first as 09:00; its speed "fast" reads
    // as NaN. Rows 3 and 4 have unreadable times ("yesterday", 30 February) and are counted as
    // such. Rows 5 (null latitude) and 6 (zero latitude and longitude) are left out without being
    // counted.
    const QByteArray reply = R"({"Logs":[
        {"StationDT":"2024-03-05 10:00:00","Lat":52.0,"Lon":5.0,"Speed":0},
        {"StationDT":"2024-03-05 09:00:00","Lat":52.1,"Lon":5.1,"Speed":"fast"},
        {"StationDT":"yesterday","Lat":52.0,"Lon":5.0},
        {"StationDT":"2024-02-30 10:00:00","Lat":52.0,"Lon":5.0},
        {"StationDT":"2024-03-05 11:00:00","Lat":null,"Lon":5.0},
        {"StationDT":"2024-03-05 11:00:00","Lat":0,"Lon":0}
    ]})";
    ColumnList columns;
    LogTable table;
    // Builds the table from the reply, as the program does, before the trip points are read from
    // it.
    ASSERT_TRUE(buildLogTableUtf8(reply, columns, table));
    const TripReport report = tripReport(table, columns, TripSettings());
    ASSERT_EQ(report.points.size(), 2u);
    EXPECT_EQ(report.points[0].row, 2); // 09:00 comes first
    EXPECT_EQ(report.points[1].row, 1);
    EXPECT_TRUE(std::isnan(report.points[0].speedKmh));
    EXPECT_EQ(report.points[1].speedKmh, 0);
    EXPECT_EQ(report.totals.unreadableTimes, 2);
    EXPECT_EQ(tripTimeText(report.points[0].time), "2024-03-05 09:00:00");
}

TEST(TripSettings, unreadableOrNegativeValuesTakeTheDefaultAndAreWrittenBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("b.ini");
    {
        // The inner scope closes the file, so its lines are on disk before IniFile opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Trips]\r\nStopRadiusM=abc\r\nMinStopMinutes=-3\r\nMaxGapMinutes=45\r\n");
    }
    IniFile ini(path);
    // "abc" and -3 fall back to 100 and 5, 45 is kept, and the missing key gets 200. The second
    // IniFile shows that all four values were written back.
    const TripSettings s = TripSettings::load(ini);
    EXPECT_EQ(s.stopRadiusM, 100);
    EXPECT_EQ(s.minStopMinutes, 5);
    EXPECT_EQ(s.maxGapMinutes, 45);
    EXPECT_EQ(s.minTripMeters, 200);
    IniFile again(path);
    EXPECT_EQ(again.readString("Trips", "StopRadiusM", ""), "100");
    EXPECT_EQ(again.readString("Trips", "MinStopMinutes", ""), "5");
    EXPECT_EQ(again.readString("Trips", "MaxGapMinutes", ""), "45");
    EXPECT_EQ(again.readString("Trips", "MinTripMeters", ""), "200");
}

TEST(TripsExport, writesEveryFormatWithTheSegmentsInIt) {
    const TripReport report = detectTrips(cleanDay(0).points_, TripSettings());
    auto text = [&report](TripExportFormat format) {
        std::string out;
        // The writer hands the text over in pieces; they are joined into one string.
        writeTripReport(report, format, [&out](std::string_view piece) { out += piece; });
        return QString::fromStdString(out);
    };
    // A header and one row per segment: the clean day has five segments, so there are six lines.
    // tsv[2] is the first trip, whose 12.37 km begins "12.".
    const QStringList tsv = text(TripExportFormat::Tsv).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(tsv.size(), 1 + 5);
    EXPECT_TRUE(tsv[0].startsWith("Kind\tStart\tEnd\tDuration\tDistance km"));
    EXPECT_TRUE(tsv[2].startsWith("Trip\t2024-03-05 07:00:00\t2024-03-05 07:15:00\t0:15:00\t12."));
    EXPECT_EQ(text(TripExportFormat::Csv).count("\r\n"), 6);
    // Each trip is a LineString and each stop a Point; likewise in GPX each trip is a trk and each
    // stop a wpt.
    EXPECT_EQ(text(TripExportFormat::GeoJson).count("\"LineString\""), 2);
    EXPECT_EQ(text(TripExportFormat::GeoJson).count("\"Point\""), 3);
    EXPECT_EQ(text(TripExportFormat::Gpx).count("<trk>"), 2);
    EXPECT_EQ(text(TripExportFormat::Gpx).count("<wpt "), 3);
    EXPECT_TRUE(text(TripExportFormat::Json).contains("\"trips\":2"));
}

// The feature counts ogrinfo reports for a file, in the order of its layers.
QStringList tripFeatureCounts(const QString& path, const QStringList& extra = {}) {
    QProcess p;
    // -ro opens read-only, -so prints a summary only, and -al covers all layers. The extra
    // arguments come before the file path.
    p.start(QStringLiteral("ogrinfo"), QStringList{"-ro", "-so", "-al"} + extra + QStringList{path});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QStringList counts;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith(QLatin1String("Feature Count: ")))
            counts << line.mid(15).trimmed();
    return counts;
}

TEST(TripsExport, gisToolsReadTheGeoJsonAndTheGpx) {
    // The test is skipped, not failed, when either tool is missing.
    for (const QString& tool : {QStringLiteral("ogrinfo"), QStringLiteral("gpsbabel")})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is not installed (scripts/setup --extra installs it)";
    const TripReport report = detectTrips(cleanDay(0).points_, TripSettings());
    QTemporaryDir dir;
    auto write = [&](TripExportFormat format, const QString& name) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        writeTripReport(report, format,
                        [&file](std::string_view piece) { file.write(piece.data(), qint64(piece.size())); });
        return file.fileName();
    };
    const QString gpx = write(TripExportFormat::Gpx, "trips.gpx");
    // In the clean day's stop, trip, stop, trip, stop order, segments 1 and 3 are the trips; each
    // one's points are counted inclusive of both ends.
    const int trackPoints = report.segments[1].lastPoint - report.segments[1].firstPoint + 1 +
                            report.segments[3].lastPoint - report.segments[3].firstPoint + 1;
    // waypoints, routes, tracks, route points, track points
    EXPECT_EQ(tripFeatureCounts(gpx), (QStringList{"3", "0", "2", "0", QString::number(trackPoints)}));
    const QString geojson = write(TripExportFormat::GeoJson, "trips.geojson");
    // The -where filter on geometry type counts lines and points separately in the one GeoJSON
    // layer.
    EXPECT_EQ(tripFeatureCounts(geojson, {"-where", "OGR_GEOMETRY='LINESTRING'"}), QStringList{"2"});
    EXPECT_EQ(tripFeatureCounts(geojson, {"-where", "OGR_GEOMETRY='POINT'"}), QStringList{"3"});

    QProcess babel;
    // gpsbabel reads the GPX and writes CSV to standard output ("-F -").
    babel.start(QStringLiteral("gpsbabel"), {"-i", "gpx", "-f", gpx, "-o", "csv", "-F", "-"});
    ASSERT_TRUE(babel.waitForFinished(60000));
    EXPECT_EQ(babel.exitCode(), 0) << babel.readAllStandardError().toStdString();
    // Three waypoint lines plus one line per track point.
    EXPECT_EQ(babel.readAllStandardOutput().count('\n'), 3 + trackPoints); // one line per waypoint and point
}

} // namespace
