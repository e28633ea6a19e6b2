#pragma once

#include "ExportRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The reply written for other programs: spreadsheets (CSV), GPS viewers (GPX) and GIS tools (KML,
// GeoJSON). The writers read the reply's own JSON (ExportReader), so every value arrives decoded, with
// its type, as the service sent it: the record's own fields (no count columns), in the Table page's
// default order ("StationDT" first), a JSON null as no value, numbers as numbers. Each record is
// written as it is read, to a sink, in pieces.
//
// The points are the records the map plots: both "Lat" and "Lon" readable ("." or "," as decimal
// point), not zero and within range, in record order; coordinates with fixed decimals. The service's
// times ("StationDT", "YYYY-MM-DD hh:mm:ss") are local times; they are written as they stand with
// this computer's UTC offset for that date, a time that does not read as one stays as it is.

enum class ExportFormat { Csv, CsvExcel, Gpx, Kml, GeoJson };

// "csv", "csv-excel", "gpx", "kml" or "geojson"; nothing for any other name.
std::optional<ExportFormat> exportFormatFromName(const QString& name);

// The service's local times read with the zone of this computer, read once.
class StationClock {
public:
    StationClock();
    // Invalid when the text does not read as a time, or falls in the hour skipped when the clock goes
    // forward.
    QDateTime read(const QString& stationTime) const;
    // "2024-03-05T13:05:09+01:00"; anything else unchanged.
    QString local(const QString& stationTime) const;
    // "2024-03-05T12:05:09Z"; empty when it does not read as a time.
    QString utc(const QString& stationTime) const;

private:
    // The offset from UTC in seconds of the local hour "yyyy-MM-dd HH" when it is the same all hour
    // long; the hours the clock changes in are read time by time.
    std::optional<int> hourOffset(const QDate& date, int hour) const;

    QTimeZone zone_;
    mutable std::unordered_map<std::int64_t, std::optional<int>> hours_;
};

// A local time of the service as "2024-03-05T13:05:09+01:00"; anything else unchanged.
QString exportLocalTime(const QString& stationTime);
// The same time in UTC, "2024-03-05T12:05:09Z"; empty when it does not read as a time.
QString exportUtcTime(const QString& stationTime);

class IniFile;

struct ExportOptions {
    // CSV cells as they are: no quote put before a text that a spreadsheet would run as a formula.
    bool csvRaw = false;

    static const QString kSection;   // "Export"
    static const QString kCsvRawKey; // "CsvRaw", 0 (the default) or 1
    // The options kept in the settings.
    static ExportOptions load(const IniFile& ini);
};

using ExportSink = std::function<void(std::string_view bytes)>;

// The cell rules, one value at a time (UTF-8).
// A CSV field: empty for no value or null; a text that starts with "=", "+", "@", TAB or CR, or with
// "-" without being a number, gets a leading "'" (unless raw); quoted when it holds a comma, a quote,
// CR or LF (a quote doubled inside). Numbers and true/false as they are.
std::string csvCell(const ExportValue& value, bool raw);
// Text for XML 1.0: markup characters escaped, TAB, LF and CR as references, every character XML
// cannot hold (controls, U+FFFE, U+FFFF, a broken sequence) as U+FFFD.
std::string xmlText(std::string_view text);
// A JSON string in quotes.
std::string jsonString(std::string_view text);

// The GPX track's and the KML document's name: the device and the period of its records.
QString exportTitle(const ExportLayout& layout);

// Writes the reply read by reader in format to sink (the reader's second pass).
// CSV: the header first, every record one row, comma separated, every row ended by CR LF; UTF-8
// without a byte-order mark, with one for CsvExcel.
// GPX: one track named by exportTitle with one segment; each point with its time in UTC and every
// other field as a "field" element of its own namespace under "extensions".
// KML: a document named by exportTitle with a schema of the fields (their types), a folder
// "Positions" with one placemark per point (the map marker's title, the time, every field), and a
// folder "Track" with the track as a line when it has two points or more.
// GeoJSON: a FeatureCollection: one Point per position with every field as a property of its type
// (null for null), then the track as a LineString when it has two points or more.
void writeExport(ExportReader& reader, ExportFormat format, const ExportOptions& options, const ExportSink& sink);

// The reply (UTF-8; a leading byte-order mark is dropped) in one of the export formats. Throws
// Exception when it is not one JSON value.
QByteArray exportReply(QByteArray reply, ExportFormat format, const ExportOptions& options = {});
