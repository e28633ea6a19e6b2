#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class ColumnList;
class LogTable;

// The log table written for other programs: spreadsheets (CSV), GPS viewers (GPX) and GIS tools
// (KML, GeoJSON). The writers take the table as built from the reply's own text (without the "_"
// replacement of the window's table), so every character arrives as the service sent it.
//
// The points are the rows the map plots, in row order (RowPosition). The service's times
// ("StationDT", "YYYY-MM-DD hh:mm:ss") are local times; they are written as they stand with this
// computer's UTC offset for that date, a time that does not read as one stays as it is.

enum class ExportFormat { Csv, Gpx, Kml, GeoJson };

// "csv", "gpx", "kml" or "geojson"; nothing for any other name.
std::optional<ExportFormat> ExportFormatFromName(const QString& name);

// A local time of the service as "2024-03-05T13:05:09+01:00"; anything else unchanged.
QString ExportLocalTime(const QString& stationTime);
// The same time in UTC, "2024-03-05T12:05:09Z"; empty when it does not read as a time.
QString ExportUtcTime(const QString& stationTime);

// Every row of the table, the header first: comma separated, a field quoted when it holds a comma,
// a quote, CR or LF (a quote doubled inside), every row ended by CR LF. UTF-8 without a byte-order
// mark.
QByteArray WriteCsv(const LogTable& sg, const ColumnList& slHdr);
// One track with one segment; each point with its time in UTC and every other non-empty field as a
// "field" element of its own namespace under "extensions".
QByteArray WriteGpx(const LogTable& sg, const ColumnList& slHdr);
// A folder "Positions" with one placemark per point (the map marker's title, the time, every
// non-empty field), and a folder "Track" with the track as a line when it has two points or more.
QByteArray WriteKml(const LogTable& sg, const ColumnList& slHdr);
// A FeatureCollection: one Point per position with every column as a string property, then the
// track as a LineString when it has two points or more.
QByteArray WriteGeoJson(const LogTable& sg, const ColumnList& slHdr);

QByteArray WriteExport(ExportFormat format, const LogTable& sg, const ColumnList& slHdr);

// The reply (UTF-8; a leading byte-order mark is dropped) in one of the export formats, built from its
// own characters with a column list of its own. Throws Exception when it is not one JSON value.
QByteArray ExportReply(QByteArray reply, ExportFormat format);
