#include "ExportFormats.h"

#include "Exceptions.h"
#include "LogTable.h"
#include "MapModel.h"
#include "ReplyTable.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <vector>

namespace {

const QString kStationTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A service time as a local time of this computer; invalid when it does not read as one, or falls
// in the hour skipped when the clock goes forward.
QDateTime ReadStationTime(const QString& text) {
    if (text.size() != kStationTimeFormat.size())
        return {};
    QDateTime dt = QDateTime::fromString(text, kStationTimeFormat);
    if (!dt.isValid())
        return {};
    dt.setTimeSpec(Qt::LocalTime);
    if (!dt.isValid() || dt.toString(kStationTimeFormat) != text)
        return {};
    return dt;
}

QString Number(double v) {
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// One point of the export: its row and position.
struct Point {
    int row;
    LatLng position;
};

std::vector<Point> Points(const LogTable& sg, const PositionColumns& cols) {
    std::vector<Point> points;
    for (int r = 1; r < sg.RowCount(); ++r) {
        LatLng p;
        if (RowPosition(sg, cols, r, p))
            points.push_back({r, p});
    }
    return points;
}

// A cell as the export writes it: the time column as a local time with its offset.
QString ExportCell(const LogTable& sg, const PositionColumns& cols, int col, int row) {
    const QString text = sg.Cell(col, row);
    return row > 0 && col == cols.Time ? ExportLocalTime(text) : text;
}

// Text for XML 1.0: markup characters escaped, the control characters XML cannot hold (all below
// 32 but TAB, LF and CR) replaced by U+FFFD.
QString Xml(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\t':
            out += QStringLiteral("&#9;");
            break;
        case '\n':
            out += QStringLiteral("&#10;");
            break;
        case '\r':
            out += QStringLiteral("&#13;");
            break;
        default:
            out += c.unicode() < 32 ? QChar(0xFFFD) : c;
            break;
        }
    }
    return out;
}

QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The non-empty fields of a row other than the excluded columns, as name and text.
template <typename Write>
void EachField(const LogTable& sg, const PositionColumns& cols, int row, bool skipPosition, Write write) {
    for (int c = 0; c < sg.ColCount(); ++c) {
        if (skipPosition && (c == cols.Lat || c == cols.Lon || c == cols.Time))
            continue;
        const QString text = ExportCell(sg, cols, c, row);
        if (!text.isEmpty())
            write(sg.Cell(c, 0), text);
    }
}

} // namespace

std::optional<ExportFormat> ExportFormatFromName(const QString& name) {
    if (name == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (name == QLatin1String("gpx"))
        return ExportFormat::Gpx;
    if (name == QLatin1String("kml"))
        return ExportFormat::Kml;
    if (name == QLatin1String("geojson"))
        return ExportFormat::GeoJson;
    return std::nullopt;
}

QString ExportLocalTime(const QString& stationTime) {
    const QDateTime dt = ReadStationTime(stationTime);
    if (!dt.isValid())
        return stationTime;
    const int offset = dt.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString ExportUtcTime(const QString& stationTime) {
    const QDateTime dt = ReadStationTime(stationTime);
    return dt.isValid() ? dt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")) : QString();
}

QByteArray WriteCsv(const LogTable& sg, const ColumnList& slHdr) {
    const PositionColumns cols = PositionColumns::Find(slHdr);
    QString out;
    for (int r = 0; r < sg.RowCount(); ++r) {
        for (int c = 0; c < sg.ColCount(); ++c) {
            if (c > 0)
                out += QLatin1Char(',');
            out += CsvField(ExportCell(sg, cols, c, r));
        }
        out += QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QByteArray WriteGpx(const LogTable& sg, const ColumnList& slHdr) {
    const PositionColumns cols = PositionColumns::Find(slHdr);
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<gpx version=\"1.1\" creator=\"Brimfold Client\" "
                                 "xmlns=\"http://www.topografix.com/GPX/1/1\" "
                                 "xmlns:bf=\"urn:brimfold:fields:1\">\n"
                                 "<trk>\n<trkseg>\n");
    for (const Point& p : Points(sg, cols)) {
        out += QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\">\n")
                   .arg(Number(p.position.Latitude), Number(p.position.Longitude));
        if (const QString time = ExportUtcTime(sg.Cell(cols.Time, p.row)); !time.isEmpty())
            out += QStringLiteral("<time>%1</time>\n").arg(time);
        out += QStringLiteral("<extensions>\n");
        EachField(sg, cols, p.row, true, [&out](const QString& name, const QString& text) {
            out += QStringLiteral("<bf:field name=\"%1\">%2</bf:field>\n").arg(Xml(name), Xml(text));
        });
        out += QStringLiteral("</extensions>\n</trkpt>\n");
    }
    out += QStringLiteral("</trkseg>\n</trk>\n</gpx>\n");
    return out.toUtf8();
}

QByteArray WriteKml(const LogTable& sg, const ColumnList& slHdr) {
    const PositionColumns cols = PositionColumns::Find(slHdr);
    const std::vector<Point> points = Points(sg, cols);
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n"
                                 "<name>Device log</name>\n<Folder>\n<name>Positions</name>\n");
    QString track;
    for (const Point& p : points) {
        const QString coordinates = Number(p.position.Longitude) + QLatin1Char(',') + Number(p.position.Latitude);
        track += (track.isEmpty() ? QString() : QStringLiteral(" ")) + coordinates;
        out += QStringLiteral("<Placemark>\n<name>%1</name>\n").arg(Xml(MarkerTitle(sg, cols, p.row)));
        if (const QDateTime time = ReadStationTime(sg.Cell(cols.Time, p.row)); time.isValid())
            out += QStringLiteral("<TimeStamp><when>%1</when></TimeStamp>\n")
                       .arg(ExportLocalTime(sg.Cell(cols.Time, p.row)));
        out += QStringLiteral("<ExtendedData>\n");
        EachField(sg, cols, p.row, false, [&out](const QString& name, const QString& text) {
            out += QStringLiteral("<Data name=\"%1\"><value>%2</value></Data>\n").arg(Xml(name), Xml(text));
        });
        out += QStringLiteral("</ExtendedData>\n<Point><coordinates>%1</coordinates></Point>\n</Placemark>\n")
                   .arg(coordinates);
    }
    out += QStringLiteral("</Folder>\n");
    if (points.size() >= 2)
        out += QStringLiteral("<Folder>\n<name>Track</name>\n<Placemark>\n<name>Track</name>\n"
                              "<LineString><coordinates>%1</coordinates></LineString>\n</Placemark>\n</Folder>\n")
                   .arg(track);
    out += QStringLiteral("</Document>\n</kml>\n");
    return out.toUtf8();
}

QByteArray WriteGeoJson(const LogTable& sg, const ColumnList& slHdr) {
    const PositionColumns cols = PositionColumns::Find(slHdr);
    QJsonArray features;
    QJsonArray track;
    for (const Point& p : Points(sg, cols)) {
        const QJsonArray coordinates{p.position.Longitude, p.position.Latitude};
        track.append(coordinates);
        QJsonObject properties;
        for (int c = 0; c < sg.ColCount(); ++c)
            properties.insert(sg.Cell(c, 0), ExportCell(sg, cols, c, p.row));
        features.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("Feature")},
                        {QStringLiteral("geometry"), QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")},
                                                                 {QStringLiteral("coordinates"), coordinates}}},
                        {QStringLiteral("properties"), properties}});
    }
    if (track.size() >= 2)
        features.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("Feature")},
            {QStringLiteral("geometry"), QJsonObject{{QStringLiteral("type"), QStringLiteral("LineString")},
                                                     {QStringLiteral("coordinates"), track}}},
            {QStringLiteral("properties"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Track")}}}});
    const QJsonObject collection{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                 {QStringLiteral("features"), features}};
    return QJsonDocument(collection).toJson(QJsonDocument::Indented);
}

QByteArray WriteExport(ExportFormat format, const LogTable& sg, const ColumnList& slHdr) {
    switch (format) {
    case ExportFormat::Csv:
        return WriteCsv(sg, slHdr);
    case ExportFormat::Gpx:
        return WriteGpx(sg, slHdr);
    case ExportFormat::Kml:
        return WriteKml(sg, slHdr);
    case ExportFormat::GeoJson:
        return WriteGeoJson(sg, slHdr);
    }
    return {};
}

QByteArray ExportReply(QByteArray reply, ExportFormat format) {
    // The reply's own characters, not the "_" of the window's table.
    if (reply.startsWith("\xEF\xBB\xBF"))
        reply.remove(0, 3);
    ColumnList slHdr;
    LogTable table;
    QString error;
    if (!BuildLogTableUtf8(std::move(reply), slHdr, table, &error))
        throw Exception(QStringLiteral("not one JSON value: %1").arg(error));
    return WriteExport(format, table, slHdr);
}
