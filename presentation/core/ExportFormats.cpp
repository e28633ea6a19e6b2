/*
 * Turns the records an ExportReader yields into CSV, GPX, KML or GeoJSON text, and turns the
 * service's local times into times with an offset or in UTC. writeExport makes one Writer for the
 * format and calls begin once, record for each record and end once. Each writer adds its text to
 * out_, which goes to the sink once it reaches 64 KiB, with the rest after end. KML and GeoJSON
 * also collect the points while writing them and add the track line in end. StationClock caches
 * each local hour's UTC offset; csvCell, xmlText and jsonString escape single values.
 */
#include "ExportFormats.h"

#include "Conversions.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "TextScan.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The service's time pattern; its length, 19 characters, is also the only length
// StationClock::read accepts.
const QString kStationTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// 1 << 16 is 65536 bytes: out_ is held until it reaches this size, so the sink gets few large
// pieces instead of one per record.
constexpr std::size_t kFlushBytes = 1 << 16;

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string toUtf8(const QString& s) {
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// U+FFFD in UTF-8, written in place of a byte or character the output format cannot hold.
void appendReplacement(std::string& out) {
    out.append("\xEF\xBF\xBD");
}

// The coordinate the map reads from a cell: "." or "," as decimal point; anything unreadable is 0.
double readCoordinate(const ExportValue& v) {
    // A missing value gives 0, which recordPosition treats as no coordinate.
    if (!v.present())
        return 0;
    // Text that does not parse also falls back to 0, and so does an infinity or NaN, so the range
    // checks only ever see finite numbers.
    const double value = double(StrToFloatDef(fromUtf8(v.text), 0));
    return std::isfinite(value) ? value : 0.0;
}

struct Point {
    double lat = 0;
    double lon = 0;
};

// The position the map plots for a record: both coordinates readable, not zero, within range.
bool recordPosition(const ExportLayout& layout, const ExportRecord& record, Point& p) {
    // A reply without a "Lat" or "Lon" column has no positions, so GPX, KML and GeoJSON write no
    // points for it.
    if (layout.lat < 0 || layout.lon < 0)
        return false;
    const double lat = readCoordinate(record[std::size_t(layout.lat)]);
    const double lon = readCoordinate(record[std::size_t(layout.lon)]);
    // Zero counts as missing, so a point on the equator or the prime meridian is dropped. For
    // example, lat "91" fails the range check, and so does lon "-180.5".
    if (lat == 0 || lon == 0 || std::abs(lat) > 90 || std::abs(lon) > 180)
        return false;
    p = {lat, lon};
    return true;
}

// Gives an empty view both for a column the reply lacks (column -1) and for a value not present in
// this record, so callers test only empty().
std::string_view textOf(const ExportRecord& record, int column) {
    if (column < 0)
        return {};
    const ExportValue& v = record[std::size_t(column)];
    return v.present() ? v.text : std::string_view();
}

// The characters that make a spreadsheet treat a cell as a formula. A leading "-" is let through
// only when the whole text is a number: "-5" stays as it is, "-x" is flagged.
bool needsNeutralising(std::string_view s) {
    if (s.empty())
        return false;
    switch (s.front()) {
    case '=':
    case '+':
    case '@':
    case '\t':
    case '\r':
        return true;
    case '-':
        return !isNumberText(s);
    default:
        return false;
    }
}

// A JSON number as GeoJSON carries it: its own text when a double holds it, else nothing.
bool finiteNumber(std::string_view text) {
    // The text is parsed only to test it; the caller writes the original text. An overflowing
    // literal such as "1e999" gives an infinity and is quoted instead.
    const double v = std::strtod(std::string(text).c_str(), nullptr);
    return std::isfinite(v);
}

// What every writer shares: the layout, the sink in pieces, the clock.
class Writer {
public:
    Writer(const ExportLayout& layout, const ExportSink& sink) : layout_(layout), sink_(sink) {}
    virtual ~Writer() = default;
    virtual void begin() = 0;
    virtual void record(const ExportRecord& record) = 0;
    virtual void end() = 0;

    // flush(false) runs after each record and passes on only a full buffer; flush(true) runs once
    // after end and passes on whatever is left. An empty buffer is never sent.
    void flush(bool always) {
        if (out_.empty() || (!always && out_.size() < kFlushBytes))
            return;
        sink_(out_);
        out_.clear();
    }

protected:
    // The value as the export writes it: the time as a local time with its offset.
    std::string_view shown(const ExportRecord& record, int column, std::string& scratch) const {
        // Only the time column, and only when the service sent it as a string, is rewritten; a
        // time that does not read as one comes back unchanged from local(). The returned view
        // points into scratch and is valid only until the next call with the same scratch.
        const ExportValue& v = record[std::size_t(column)];
        if (column == layout_.time && v.kind == ExportKind::String) {
            scratch = toUtf8(clock_.local(fromUtf8(v.text)));
            return scratch;
        }
        return v.text;
    }
    bool isPosition(int column) const {
        // The fields GPX already carries as the point's lat/lon attributes and its time element,
        // so they are not repeated under extensions.
        return column == layout_.lat || column == layout_.lon || column == layout_.time;
    }

    const ExportLayout& layout_;
    const ExportSink& sink_;
    // One clock per writer, so the offset cache lives for a whole export.
    StationClock clock_;
    std::string out_;
    std::string scratch_;
};

class CsvWriter : public Writer {
public:
    CsvWriter(const ExportLayout& layout, const ExportSink& sink, bool excel, bool raw)
        : Writer(layout, sink), excel_(excel), raw_(raw) {}

    void begin() override {
        // The UTF-8 byte-order mark, which makes Excel read the file as UTF-8; plain CSV has none.
        if (excel_)
            out_.append("\xEF\xBB\xBF");
        bool first = true;
        for (const int c : layout_.order) {
            if (!first)
                out_.push_back(',');
            first = false;
            // Column names go through the same cell rules as string values, so a name starting
            // with "=" also gets the leading quote unless raw.
            out_.append(csvCell({ExportKind::String, layout_.columns[std::size_t(c)].utf8}, raw_));
        }
        out_.append("\r\n");
    }
    void record(const ExportRecord& record) override {
        bool first = true;
        for (const int c : layout_.order) {
            if (!first)
                out_.push_back(',');
            first = false;
            // v is a copy, so replacing its text leaves the record untouched. csvCell uses the
            // view into scratch_ before the next column overwrites it.
            ExportValue v = record[std::size_t(c)];
            v.text = shown(record, c, scratch_);
            out_.append(csvCell(v, raw_));
        }
        out_.append("\r\n");
    }
    void end() override {}

private:
    const bool excel_;
    const bool raw_;
};

class GpxWriter : public Writer {
public:
    using Writer::Writer;
    void begin() override {
        out_.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<gpx version=\"1.1\" creator=\"Brimfold Client\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\" "
                    "xmlns:bf=\"urn:brimfold:fields:1\">\n<trk>\n<name>");
        out_.append(xmlText(toUtf8(exportTitle(layout_))));
        out_.append("</name>\n<trkseg>\n");
    }
    void record(const ExportRecord& record) override {
        Point p;
        // Records without a usable position are left out of GPX entirely, fields included.
        if (!recordPosition(layout_, record, p))
            return;
        out_.append("<trkpt lat=\"" + fixedDecimal(p.lat) + "\" lon=\"" + fixedDecimal(p.lon) + "\">\n");
        if (const std::string_view t = textOf(record, layout_.time); !t.empty()) {
            // An empty result means the text did not read as a time, and then the point has no
            // time element.
            if (const QString utc = clock_.utc(fromUtf8(t)); !utc.isEmpty())
                out_.append("<time>" + toUtf8(utc) + "</time>\n");
        }
        out_.append("<extensions>\n");
        for (const int c : layout_.order) {
            // Lat, Lon and the time are already in the trkpt attributes and the time element;
            // values not present are left out rather than written empty.
            if (isPosition(c) || !record[std::size_t(c)].present())
                continue;
            out_.append("<bf:field name=\"");
            out_.append(xmlText(layout_.columns[std::size_t(c)].utf8));
            out_.append("\">");
            out_.append(xmlText(record[std::size_t(c)].text));
            out_.append("</bf:field>\n");
        }
        out_.append("</extensions>\n</trkpt>\n");
    }
    void end() override { out_.append("</trkseg>\n</trk>\n</gpx>\n"); }
};

// The schema type of a column for KML.
const char* kmlType(const ExportColumn& c) {
    // A column becomes int only when every number seen in it fitted 32 bits and had no fraction or
    // exponent. A column that mixes kinds reports String and is declared string.
    switch (c.kind()) {
    case ExportKind::Number:
        return c.allIntegers ? "int" : "double";
    case ExportKind::Bool:
        return "bool";
    default:
        return "string";
    }
}

class KmlWriter : public Writer {
public:
    using Writer::Writer;
    void begin() override {
        // Like the other writers, the XML text goes to out_ first, and nothing reaches the sink
        // before flush.
        out_.append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>");
        out_.append(xmlText(toUtf8(exportTitle(layout_))));
        out_.append("</name>\n<Schema name=\"Record\" id=\"Record\">\n");
        for (const int c : layout_.order) {
            const ExportColumn& column = layout_.columns[std::size_t(c)];
            out_.append("<SimpleField name=\"" + xmlText(column.utf8) + "\" type=\"" +
                        (c == layout_.time ? "string" : kmlType(column)) + "\"/>\n");
        }
        out_.append("</Schema>\n<Folder>\n<name>Positions</name>\n");
    }
    void record(const ExportRecord& record) override {
        Point p;
        if (!recordPosition(layout_, record, p))
            return;
        // KML orders coordinates longitude first, then latitude; the same text is used for the
        // point and for the track.
        const std::string coordinates = fixedDecimal(p.lon) + ',' + fixedDecimal(p.lat);
        // Track points are separated by spaces; the first point gets no separator.
        if (!track_.empty())
            track_.push_back(' ');
        track_.append(coordinates);
        ++points_;
        out_.append("<Placemark>\n<name>" + xmlText(title(record)) + "</name>\n");
        if (const std::string_view t = textOf(record, layout_.time); !t.empty()) {
            const QString text = fromUtf8(t);
            // local() returns its input unchanged when the text does not read as a time, so a
            // changed result shows the time was read and deserves a TimeStamp.
            if (const QString when = clock_.local(text); when != text) // a time that reads as one
                out_.append("<TimeStamp><when>" + toUtf8(when) + "</when></TimeStamp>\n");
        }
        out_.append("<ExtendedData><SchemaData schemaUrl=\"#Record\">\n");
        for (const int c : layout_.order) {
            // Unlike GPX, KML repeats Lat, Lon and the time as data, so only values not present
            // are left out.
            if (!record[std::size_t(c)].present())
                continue;
            const ExportColumn& column = layout_.columns[std::size_t(c)];
            out_.append("<SimpleData name=\"" + xmlText(column.utf8) + "\">");
            if (column.kind() == ExportKind::Bool) // as GIS tools read a boolean field
                out_.append(record[std::size_t(c)].text == "true" ? "1" : "0");
            else
                out_.append(xmlText(shown(record, c, scratch_)));
            out_.append("</SimpleData>\n");
        }
        out_.append("</SchemaData></ExtendedData>\n<Point><coordinates>" + coordinates +
                    "</coordinates></Point>\n</Placemark>\n");
    }
    void end() override {
        out_.append("</Folder>\n");
        // A line needs two points, so with zero or one point the Track folder is left out.
        if (points_ >= 2) {
            out_.append("<Folder>\n<name>Track</name>\n<Placemark>\n<name>Track</name>\n"
                        "<LineString><coordinates>");
            out_.append(track_);
            out_.append("</coordinates></LineString>\n</Placemark>\n</Folder>\n");
        }
        out_.append("</Document>\n</kml>\n");
    }

private:
    // The map marker's title: the time, RSSI and message number, each where its column exists.
    std::string title(const ExportRecord& record) const {
        std::string t;
        // Each label is added whenever its column exists, even when this record's value is empty,
        // so a record may show "  RSSI:" with nothing after it.
        if (layout_.time >= 0)
            t.append(textOf(record, layout_.time));
        if (layout_.rssi >= 0)
            t.append("  RSSI:").append(textOf(record, layout_.rssi));
        if (layout_.msgId >= 0)
            t.append("  MsgID:").append(textOf(record, layout_.msgId));
        return t;
    }

    std::string track_;
    // Counts the points written, so end can tell whether a track line is possible.
    long long points_ = 0;
};

class GeoJsonWriter : public Writer {
public:
    using Writer::Writer;
    void begin() override {
        out_.append("{\"type\": \"FeatureCollection\", \"name\": " + jsonString(toUtf8(exportTitle(layout_))) +
                    ", \"features\": [\n");
    }
    void record(const ExportRecord& record) override {
        Point p;
        if (!recordPosition(layout_, record, p))
            return;
        // GeoJSON also orders coordinates longitude first.
        const std::string coordinates = '[' + fixedDecimal(p.lon) + ", " + fixedDecimal(p.lat) + ']';
        // The track is kept as the body of the LineString's coordinate array, joined with ", ".
        track_.append(track_.empty() ? "" : ", ").append(coordinates);
        // A separator goes before each feature after the first, so the features array never ends
        // in a trailing comma.
        out_.append(points_++ > 0 ? ",\n" : "");
        out_.append("{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": " + coordinates +
                    "}, \"properties\": {");
        bool first = true;
        for (const int c : layout_.order) {
            const ExportValue& v = record[std::size_t(c)];
            // None means the column got no value in this record and it is left out; Null is a JSON
            // null and is written as null.
            if (v.kind == ExportKind::None)
                continue;
            out_.append(first ? "" : ", ");
            first = false;
            out_.append(jsonString(layout_.columns[std::size_t(c)].utf8));
            out_.append(": ");
            // Null and Bool text is already valid JSON ("null", "true", "false"). A number is
            // written bare only when finiteNumber accepts it; otherwise it is quoted like the
            // strings, and the time column is converted by shown.
            if (v.kind == ExportKind::Null || v.kind == ExportKind::Bool ||
                (v.kind == ExportKind::Number && finiteNumber(v.text)))
                out_.append(v.text);
            else
                out_.append(jsonString(shown(record, c, scratch_)));
        }
        out_.append("}}");
    }
    void end() override {
        // The track feature is appended after the last point with its own leading separator; with
        // fewer than two points only the closing of the array is written.
        if (points_ >= 2)
            out_.append(",\n{\"type\": \"Feature\", \"geometry\": {\"type\": \"LineString\", \"coordinates\": [" +
                        track_ + "]}, \"properties\": {\"name\": \"Track\"}}");
        out_.append("\n]}\n");
    }

private:
    std::string track_;
    long long points_ = 0;
};

std::unique_ptr<Writer> makeWriter(ExportFormat format, const ExportLayout& layout, const ExportOptions& options,
                                   const ExportSink& sink) {
    switch (format) {
    // Both CSV formats share one writer, and only CsvExcel turns on the byte-order mark.
    case ExportFormat::Csv:
    case ExportFormat::CsvExcel:
        return std::make_unique<CsvWriter>(layout, sink, format == ExportFormat::CsvExcel, options.csvRaw);
    case ExportFormat::Gpx:
        return std::make_unique<GpxWriter>(layout, sink);
    case ExportFormat::Kml:
        return std::make_unique<KmlWriter>(layout, sink);
    case ExportFormat::GeoJson:
        return std::make_unique<GeoJsonWriter>(layout, sink);
    }
    return nullptr;
}

} // namespace

// The names are matched exactly, case included: "CSV" gives nothing.
std::optional<ExportFormat> exportFormatFromName(const QString& name) {
    if (name == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (name == QLatin1String("csv-excel"))
        return ExportFormat::CsvExcel;
    if (name == QLatin1String("gpx"))
        return ExportFormat::Gpx;
    if (name == QLatin1String("kml"))
        return ExportFormat::Kml;
    if (name == QLatin1String("geojson"))
        return ExportFormat::GeoJson;
    return std::nullopt;
}

const QString ExportOptions::kSection = QStringLiteral("Export");
const QString ExportOptions::kCsvRawKey = QStringLiteral("CsvRaw");

ExportOptions ExportOptions::load(const IniFile& ini) {
    ExportOptions options;
    // Any non-zero integer in the settings turns raw cells on; a missing key reads as the default
    // 0.
    options.csvRaw = ini.readInteger(kSection, kCsvRawKey, 0) != 0;
    return options;
}

// The system zone is read once, when the clock is made; a change of zone later does not affect
// this clock.
StationClock::StationClock() : zone_(QTimeZone::systemTimeZone()) {}

QDateTime StationClock::read(const QString& text) const {
    // Texts of any other length are rejected before parsing, so padded or shortened times never
    // read as times.
    if (text.size() != kStationTimeFormat.size())
        return {};
    QDateTime dt = QDateTime::fromString(text, kStationTimeFormat);
    if (!dt.isValid())
        return {};
    // The wall-clock date and time are kept and tied to the system zone; when that zone is
    // invalid, the process's local time is used instead.
    if (zone_.isValid())
        dt = QDateTime(dt.date(), dt.time(), zone_);
    else
        dt.setTimeSpec(Qt::LocalTime);
    // The time must print back to the same text. A wall time that the zone cannot hold, such as
    // one in the hour skipped when the clock goes forward, fails this check and is rejected.
    if (!dt.isValid() || dt.toString(kStationTimeFormat) != text)
        return {};
    return dt;
}

namespace {

// The date and time of "yyyy-MM-dd hh:mm:ss", when it reads as one.
bool splitStationTime(const QString& text, QDate& date, QTime& time) {
    // Positions 4, 7, 10, 13 and 16 hold the separators; the six digit groups are read at the
    // starts and lengths below.
    if (text.size() != 19)
        return false;
    int v[6] = {};
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    const int lengths[6] = {4, 2, 2, 2, 2, 2};
    for (int k = 0; k < 6; ++k) {
        for (int i = starts[k]; i < starts[k] + lengths[k]; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            // Digits are added up per group: "2024" becomes 2, 20, 202, 2024.
            v[k] = v[k] * 10 + (c - u'0');
        }
    }
    // Separators are checked only after every digit has passed.
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' || text[16] != u':')
        return false;
    date = QDate(v[0], v[1], v[2]);
    time = QTime(v[3], v[4], v[5]);
    // QDate and QTime reject values that fit the pattern but not the calendar, such as month 13 or
    // hour 24.
    return date.isValid() && time.isValid();
}

QString offsetText(int offset) {
    // The offset is in seconds and is shown as hours and minutes with a sign: 3600 gives 60
    // minutes, "+01:00"; -19800 gives 330 minutes, "-05:30".
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

std::optional<int> StationClock::hourOffset(const QDate& date, int hour) const {
    // One key per local hour: the Julian day times 24 plus the hour, so each hour of each date
    // maps to its own number.
    const std::int64_t key = date.toJulianDay() * 24 + hour;
    if (const auto it = hours_.find(key); it != hours_.end())
        return it->second;
    // The first and last second of the hour are read through read(), so a time in a skipped hour
    // is invalid and gives no offset.
    const QDateTime first = read(QDateTime(date, QTime(hour, 0, 0)).toString(kStationTimeFormat));
    const QDateTime last = read(QDateTime(date, QTime(hour, 59, 59)).toString(kStationTimeFormat));
    std::optional<int> offset;
    // The offset applies to the whole hour only when both ends read, have the same offset and lie
    // exactly 3599 seconds apart; an hour in which the clock changes fails this and gets no
    // offset.
    if (first.isValid() && last.isValid() && first.offsetFromUtc() == last.offsetFromUtc() &&
        first.secsTo(last) == 3599)
        offset = first.offsetFromUtc();
    // The cache is emptied once it holds more than 100000 hours, which keeps its size bounded on
    // long exports.
    if (hours_.size() > 100000)
        hours_.clear();
    // A missing offset is cached too, so a changeover hour is not tested again; its times go
    // through read() one by one.
    hours_.emplace(key, offset);
    return offset;
}

QString StationClock::local(const QString& stationTime) const {
    QDate date;
    QTime time;
    if (!splitStationTime(stationTime, date, time))
        return stationTime;
    if (const std::optional<int> offset = hourOffset(date, time.hour())) {
        // With the hour's offset known, the text only needs its space at index 10 turned into 'T'
        // and the offset added, with no date parsing.
        QString text = stationTime;
        text[10] = u'T';
        return text + offsetText(*offset);
    }
    // Fallback for hours without one offset: each time is read on its own and printed with its own
    // offset.
    const QDateTime dt = read(stationTime);
    if (!dt.isValid())
        return stationTime;
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + offsetText(dt.offsetFromUtc());
}

QString StationClock::utc(const QString& stationTime) const {
    QDate date;
    QTime time;
    if (!splitStationTime(stationTime, date, time))
        return QString();
    if (const std::optional<int> offset = hourOffset(date, time.hour()))
        return QDateTime(date, time, Qt::UTC).addSecs(-*offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    const QDateTime dt = read(stationTime);
    return dt.isValid() ? dt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")) : QString();
}

// Each call makes a new clock, so nothing from the offset cache carries over between calls.
QString exportLocalTime(const QString& stationTime) {
    return StationClock().local(stationTime);
}

QString exportUtcTime(const QString& stationTime) {
    return StationClock().utc(stationTime);
}

std::string csvCell(const ExportValue& value, bool raw) {
    if (!value.present())
        return {};
    std::string cell;
    // Only strings are guarded; numbers and booleans come from the JSON as they are, and raw turns
    // the guard off.
    if (value.kind == ExportKind::String && !raw && needsNeutralising(value.text))
        cell.push_back('\'');
    cell.append(value.text);
    // The check runs after the quote prefix is added, so the prefix ends up inside the quoted
    // cell.
    if (cell.find_first_of(",\"\r\n") == std::string::npos)
        return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        // Each quote inside is doubled: a"b becomes "a""b".
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

std::string xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        char32_t cp = 0;
        const int n = utf8SequenceLength(p, end, cp);
        // A broken UTF-8 sequence costs exactly one byte, replaced by U+FFFD, and decoding goes on
        // at the next byte.
        if (n == 0) {
            appendReplacement(out);
            ++p;
            continue;
        }
        switch (cp) {
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '&':
            out.append("&amp;");
            break;
        // The quote is escaped too, so the result can be used inside attribute values as well as
        // in element text.
        case '"':
            out.append("&quot;");
            break;
        // TAB, LF and CR are written as references because an XML parser would turn them into
        // spaces inside an attribute value.
        case '\t':
            out.append("&#9;");
            break;
        case '\n':
            out.append("&#10;");
            break;
        case '\r':
            out.append("&#13;");
            break;
        default:
            // Other C0 controls and U+FFFE and U+FFFF cannot appear in XML 1.0 at all, even as
            // references, so they are replaced.
            if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF)
                appendReplacement(out);
            else
                out.append(reinterpret_cast<const char*>(p), std::size_t(n));
        }
        p += n;
    }
    return out;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        char32_t cp = 0;
        const int n = utf8SequenceLength(p, end, cp);
        if (n == 0) {
            appendReplacement(out);
            ++p;
            continue;
        }
        if (cp == '"' || cp == '\\') {
            out.push_back('\\');
            out.push_back(char(cp));
        } else if (cp < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(cp));
            out.append(buffer);
        } else {
            // Everything else, non-ASCII included, is copied as UTF-8 and not escaped.
            out.append(reinterpret_cast<const char*>(p), std::size_t(n));
        }
        p += n;
    }
    out.push_back('"');
    return out;
}

QString exportTitle(const ExportLayout& layout) {
    QString device;
    // The device's EUI comes first, then its name. Both are read from the reply's device fields; a
    // column the reply lacks is -1 and matches no field.
    for (const auto& [column, text] : layout.deviceFields)
        if (column == layout.devEui)
            device = fromUtf8(text);
    for (const auto& [column, text] : layout.deviceFields)
        if (column == layout.devName && !text.empty() && text != "null")
            device += (device.isEmpty() ? QString() : QStringLiteral(" ")) + fromUtf8(text);
    if (device.isEmpty())
        device = QStringLiteral("Device log");
    // Without any time that read as a station time, the title is the device alone; otherwise it
    // is, for example, "Device log, <first time> to <last time>".
    if (layout.firstTime.isEmpty())
        return device;
    return QStringLiteral("%1, %2 to %3").arg(device, layout.firstTime, layout.lastTime);
}

void writeExport(ExportReader& reader, ExportFormat format, const ExportOptions& options, const ExportSink& sink) {
    // The reader's constructor has already run the layout pass, so reader.layout() holds the
    // columns, their order and the special column indexes.
    const std::unique_ptr<Writer> writer = makeWriter(format, reader.layout(), options, sink);
    writer->begin();
    reader.readRecords([&writer](const ExportRecord& record) {
        writer->record(record);
        // Each record is written before the next is read, and the output reaches the sink whenever
        // the buffer is full, so the whole export is never held at once.
        writer->flush(false);
    });
    writer->end();
    // end writes the closing text, so the final flush has to come after it.
    writer->flush(true);
}

QByteArray exportReply(QByteArray reply, ExportFormat format, const ExportOptions& options) {
    // The constructor reads the reply once for its layout, and writeExport reads it a second time
    // for the records; both throw on text that is not one JSON value.
    ExportReader reader(std::move(reply));
    QByteArray out;
    writeExport(reader, format, options,
                [&out](std::string_view piece) { out.append(piece.data(), qsizetype(piece.size())); });
    return out;
}
