#pragma once

#include "ExportFormats.h"
#include "Trips.h"

#include <QString>
#include <optional>

// Trips and stops written for other programs.
// Tsv, Csv: one row per trip or stop, in time order, after a header: kind ("Trip" or "Stop"), start,
//   end (local times "yyyy-MM-dd hh:mm:ss"), duration ("h:mm:ss"), distance (km), average and maximum
//   speed (km/h), the stop's position or the trip's start, the trip's end position, the messages.
//   Every row ends with CR LF.
// Json: one object with "totals", "days", "trips" and "stops".
// GeoJson: a FeatureCollection: a LineString per trip and a Point per stop, their figures as properties.
// Gpx: GPX 1.1, a waypoint per stop and a track per trip, times in UTC.
enum class TripExportFormat { Tsv, Csv, Json, GeoJson, Gpx };

// "tsv", "csv", "json", "geojson" or "gpx"; nothing for any other name.
std::optional<TripExportFormat> tripExportFormatFromName(const QString& name);

// A TrackPoint time as the service writes it: "yyyy-MM-dd hh:mm:ss".
QString tripTimeText(double time);
// A duration in seconds as "h:mm:ss" (hours may exceed 24).
QString tripDurationText(double seconds);

// Writes report in format to sink, in pieces (UTF-8).
void writeTripReport(const TripReport& report, TripExportFormat format, const ExportSink& sink);
