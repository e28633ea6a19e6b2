// libFuzzer target: arbitrary bytes through the export writers (CSV, GPX, KML, GeoJSON), each file
// checked as its readers would take it:
//   - GPX and KML are well-formed XML (libxml2);
//   - GeoJSON parses as JSON, and every coordinate is a longitude and a latitude within range;
//   - every CSV record has as many fields as the header.

#include "Exceptions.h"
#include "ExportFormats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <libxml/parser.h>

namespace {

// Aborting makes libFuzzer record the input as a crash, with the failed rule printed just before.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

void CheckXml(const QByteArray& xml) {
    // NONET stops the parser from loading anything over the network, NOERROR and NOWARNING keep
    // its output quiet, and HUGE lifts libxml2's size limits so a long export is not refused for
    // length. A null document means the bytes are not well-formed XML.
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "export.xml", "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    Check(doc != nullptr, "GPX or KML is well-formed XML");
    xmlFreeDoc(doc);
}

void CheckPosition(const QJsonArray& p) {
    // Exactly two numbers are required, so a third value such as an altitude also fails.
    Check(p.size() == 2 && p[0].isDouble() && p[1].isDouble(), "a GeoJSON position is two numbers");
    const double lon = p[0].toDouble();
    const double lat = p[1].toDouble();
    Check(lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90, "a GeoJSON position is within range");
}

void CheckGeoJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    Check(error.error == QJsonParseError::NoError && doc.isObject(), "GeoJSON parses as one object");
    // A missing or non-array "features" reads as an empty array, so such a document passes with no
    // further checks.
    for (const QJsonValue& feature : doc[QStringLiteral("features")].toArray()) {
        const QJsonObject geometry = feature[QStringLiteral("geometry")].toObject();
        const QJsonArray coordinates = geometry[QStringLiteral("coordinates")].toArray();
        if (geometry[QStringLiteral("type")] == QStringLiteral("Point")) {
            CheckPosition(coordinates);
        } else {
            Check(coordinates.size() >= 2, "a track has two points or more");
            for (const QJsonValue& p : coordinates)
                CheckPosition(p.toArray());
        }
    }
}

// The number of fields of every record (RFC 4180: quoted fields may hold commas, quotes, CR and LF).
void CheckCsv(const QByteArray& csv, bool bom) {
    qsizetype i = 0;
    if (bom) {
        Check(csv.startsWith("\xEF\xBB\xBF"), "CSV for Excel starts with a byte-order mark");
        i = 3;
    }
    // fields counts the commas of the current record plus one; expected stays -1 until the first
    // record, the header, sets it.
    long long fields = 1;
    long long expected = -1;
    while (i < csv.size()) {
        if (csv[i] == '"') {
            ++i;
            for (;; ++i) {
                Check(i < csv.size(), "a quoted CSV field is closed");
                // A doubled quote inside a quoted field is an escaped quote, and scanning goes on.
                // After the closing quote the next byte must be a comma or CR, which the branches
                // below then handle.
                if (csv[i] == '"') {
                    if (i + 1 < csv.size() && csv[i + 1] == '"') {
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
            }
            Check(i < csv.size() && (csv[i] == ',' || csv[i] == '\r'), "a quoted CSV field ends the field");
        }
        if (csv[i] == ',') {
            ++fields;
        } else if (csv[i] == '\r') {
            // The CR must be followed by LF; this step skips the LF, and the ++i at the end of the
            // loop moves past it.
            Check(i + 1 < csv.size() && csv[i + 1] == '\n', "CSV rows end with CR LF");
            if (expected < 0)
                expected = fields;
            Check(fields == expected, "every CSV record has the header's number of fields");
            fields = 1;
            ++i;
        } else {
            Check(csv[i] != '\n' && csv[i] != '"', "no bare LF or quote in an unquoted CSV field");
        }
        ++i;
    }
    // For "a,b\r\n1,2\r\n", expected is 2 and fields is back to 1 at the end. An empty output
    // fails because expected is still -1.
    Check(expected > 0 && fields == 1, "CSV ends with a complete row");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const ExportFormat format :
         {ExportFormat::Csv, ExportFormat::CsvExcel, ExportFormat::Gpx, ExportFormat::Kml, ExportFormat::GeoJson}) {
        QByteArray out;
        try {
            out = exportReply(bytes, format);
        } catch (const Exception&) {
            // Returning here skips the remaining formats as well, so one refusal ends the whole
            // input.
            return 0; // not one JSON value: refused alike by every format
        }
        switch (format) {
        case ExportFormat::Csv:
        case ExportFormat::CsvExcel:
            CheckCsv(out, format == ExportFormat::CsvExcel);
            break;
        case ExportFormat::Gpx:
        case ExportFormat::Kml:
            CheckXml(out);
            break;
        case ExportFormat::GeoJson:
            CheckGeoJson(out);
            break;
        }
    }
    return 0;
}
