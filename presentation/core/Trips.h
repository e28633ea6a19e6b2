#pragma once

#include <QDate>
#include <cstdint>
#include <limits>
#include <vector>

class ColumnList;
class IniFile;
class LogTable;

// Trips and stops worked out from the positions the map plots: where the device went, how far, and
// where and how long it stood still.

struct TripSettings {
    double stopRadiusM = 100;   // a stop stays within this distance of its centre
    double minStopMinutes = 5;  // shorter stands are part of the trip
    double maxGapMinutes = 30;  // a longer silence is a reporting gap
    double minTripMeters = 200; // a shorter trip joins the stops around it

    // Section "Trips"; a missing, unreadable or negative value takes its default, and every key is
    // written back.
    static TripSettings load(IniFile& ini);
    // The same values without writing anything back (for a program that only reads the settings).
    static TripSettings read(const IniFile& ini);
};

// One position of the track: the message's table row, its time (days since 1899-12-30, as the
// table's StationDT) and its place.
struct TrackPoint {
    int row = -1;
    double time = 0;
    double latitude = 0;
    double longitude = 0;
    double speedKmh = std::numeric_limits<double>::quiet_NaN(); // NaN: no usable Speed cell
};

enum class SegmentKind { Trip, Stop };

struct TripSegment {
    SegmentKind kind = SegmentKind::Trip;
    double start = 0; // times as TrackPoint::time
    double end = 0;
    int firstPoint = 0; // indexes into TripReport::points, both included
    int lastPoint = 0;
    int messageCount = 0;
    int gaps = 0; // reporting gaps longer than maxGapMinutes within it

    // Trips
    double distanceM = 0;
    double movingSeconds = 0;
    double averageKmh = 0;
    double maximumKmh = 0;
    double startLatitude = 0;
    double startLongitude = 0;
    double endLatitude = 0;
    double endLongitude = 0;

    // Stops: where it stood
    double latitude = 0;
    double longitude = 0;
};

// The figures of one local calendar day.
struct TripDay {
    QDate date;
    double distanceM = 0;
    double movingSeconds = 0;
    double stoppedSeconds = 0;
    int trips = 0;
    int stops = 0;
};

struct TripTotals {
    double distanceM = 0;
    double movingSeconds = 0;
    double stoppedSeconds = 0;
    int trips = 0;
    int stops = 0;
    int glitches = 0;        // positions too far from both neighbours, left out
    int unreadableTimes = 0; // rows with a position whose StationDT does not parse, left out
};

struct TripReport {
    std::vector<TrackPoint> points;    // in time order; glitches are not among them
    std::vector<TripSegment> segments; // trips and stops in time order
    std::vector<TripDay> days;
    TripTotals totals;
    std::vector<int> glitchRows;

    bool hasPositions() const { return !points.empty(); }
    // The table rows of a segment's messages, in time order.
    std::vector<int> segmentRows(const TripSegment& segment) const;
};

// The rows with a position the map plots, in time order (equal times keep the rows' order). Rows
// whose StationDT does not parse are left out and counted in unreadableTimes.
std::vector<TrackPoint> trackPoints(const LogTable& table, const ColumnList& columns, int* unreadableTimes = nullptr);

// Trips and stops of a track in time order.
TripReport detectTrips(std::vector<TrackPoint> points, const TripSettings& settings);

// trackPoints and detectTrips of a table, with the rows whose time does not read counted in the totals.
TripReport tripReport(const LogTable& table, const ColumnList& columns, const TripSettings& settings);
