#include "ExportFormats.h"

#include "Conversions.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "TextScan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const QString kStationTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
constexpr std::size_t kFlushBytes = 1 << 16;

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string toUtf8(const QString& s) {
    const QByteArray bytes = s.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void appendReplacement(std::string& out) {
    out.append("\xEF\xBF\xBD");
}

// A plain decimal text ("-" before digits, "." or "," before more digits) read as StrToFloatDef reads
// it; nothing for any other text.
std::optional<double> plainDecimal(std::string_view text) {
    char buffer[64];
    const std::size_t sign = !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() - sign < 1 || text.size() >= sizeof buffer)
        return std::nullopt;
    std::size_t n = 0;
    bool point = false;
    for (std::size_t i = sign; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            buffer[n++] = c;
        } else if ((c == '.' || c == ',') && !point && i > sign && i + 1 < text.size()) {
            point = true;
            buffer[n++] = '.';
        } else {
            return std::nullopt;
        }
    }
    long double value = 0;
    const auto [end, ec] = std::from_chars(buffer, buffer + n, value);
    if (ec != std::errc() || end != buffer + n || !std::isfinite(value))
        return std::nullopt;
    return double(sign ? -value : value);
}

// The coordinate the map reads from a cell: "." or "," as decimal point; anything unreadable is 0.
double readCoordinate(const ExportValue& v) {
    if (!v.present())
        return 0;
    if (const std::optional<double> plain = plainDecimal(v.text))
        return *plain;
    const double value = double(StrToFloatDef(fromUtf8(v.text), 0));
    return std::isfinite(value) ? value : 0.0;
}

struct Point {
    double lat = 0;
    double lon = 0;
};

// The position the map plots for a record: both coordinates readable, not zero, within range.
bool recordPosition(const ExportLayout& layout, const ExportRecord& record, Point& p) {
    if (layout.lat < 0 || layout.lon < 0)
        return false;
    const double lat = readCoordinate(record[std::size_t(layout.lat)]);
    const double lon = readCoordinate(record[std::size_t(layout.lon)]);
    if (lat == 0 || lon == 0 || std::abs(lat) > 90 || std::abs(lon) > 180)
        return false;
    p = {lat, lon};
    return true;
}

std::string_view textOf(const ExportRecord& record, int column) {
    if (column < 0)
        return {};
    const ExportValue& v = record[std::size_t(column)];
    return v.present() ? v.text : std::string_view();
}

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
    if (text.size() < 300 && text.find_first_of("eE") == std::string_view::npos)
        return true; // fewer digits than the largest double has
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

    void flush(bool always) {
        if (out_.empty() || (!always && out_.size() < kFlushBytes))
            return;
        sink_(out_);
        out_.clear();
    }

protected:
    // The value as the export writes it: the time as a local time with its offset.
    std::string_view shown(const ExportRecord& record, int column, std::string& scratch) const {
        const ExportValue& v = record[std::size_t(column)];
        if (column == layout_.time && v.kind == ExportKind::String) {
            scratch.clear();
            if (clock_.appendLocal(v.text, scratch))
                return scratch;
        }
        return v.text;
    }
    bool isPosition(int column) const {
        return column == layout_.lat || column == layout_.lon || column == layout_.time;
    }

    const ExportLayout& layout_;
    const ExportSink& sink_;
    StationClock clock_;
    std::string out_;
    std::string scratch_;
};

class CsvWriter : public Writer {
public:
    CsvWriter(const ExportLayout& layout, const ExportSink& sink, bool excel, bool raw)
        : Writer(layout, sink), excel_(excel), raw_(raw) {}

    void begin() override {
        if (excel_)
            out_.append("\xEF\xBB\xBF");
        bool first = true;
        for (const int c : layout_.order) {
            if (!first)
                out_.push_back(',');
            first = false;
            appendCsvCell(out_, {ExportKind::String, layout_.columns[std::size_t(c)].utf8}, raw_);
        }
        out_.append("\r\n");
    }
    void record(const ExportRecord& record) override {
        bool first = true;
        for (const int c : layout_.order) {
            if (!first)
                out_.push_back(',');
            first = false;
            ExportValue v = record[std::size_t(c)];
            if (c == layout_.time)
                v.text = shown(record, c, scratch_);
            appendCsvCell(out_, v, raw_);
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
        if (!recordPosition(layout_, record, p))
            return;
        out_.append("<trkpt lat=\"");
        appendFixedDecimal(out_, p.lat);
        out_.append("\" lon=\"");
        appendFixedDecimal(out_, p.lon);
        out_.append("\">\n");
        if (const std::string_view t = textOf(record, layout_.time); !t.empty()) {
            scratch_.clear();
            if (clock_.appendUtc(t, scratch_))
                out_.append("<time>").append(scratch_).append("</time>\n");
        }
        out_.append("<extensions>\n");
        for (const int c : layout_.order) {
            if (isPosition(c) || !record[std::size_t(c)].present())
                continue;
            out_.append("<bf:field name=\"");
            appendXmlText(out_, layout_.columns[std::size_t(c)].utf8);
            out_.append("\">");
            appendXmlText(out_, record[std::size_t(c)].text);
            out_.append("</bf:field>\n");
        }
        out_.append("</extensions>\n</trkpt>\n");
    }
    void end() override { out_.append("</trkseg>\n</trk>\n</gpx>\n"); }
};

// The schema type of a column for KML.
const char* kmlType(const ExportColumn& c) {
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
    KmlWriter(const ExportLayout& layout, const ExportSink& sink) : Writer(layout, sink) {
        for (const ExportColumn& column : layout.columns)
            kinds_.push_back(column.kind());
    }
    void begin() override {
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
        coordinates_.clear();
        appendFixedDecimal(coordinates_, p.lon);
        coordinates_.push_back(',');
        appendFixedDecimal(coordinates_, p.lat);
        if (!track_.empty())
            track_.push_back(' ');
        track_.append(coordinates_);
        ++points_;
        out_.append("<Placemark>\n<name>");
        appendXmlText(out_, title(record));
        out_.append("</name>\n");
        if (const std::string_view t = textOf(record, layout_.time); !t.empty()) {
            scratch_.clear();
            if (clock_.appendLocal(t, scratch_)) // a time that reads as one
                out_.append("<TimeStamp><when>").append(scratch_).append("</when></TimeStamp>\n");
        }
        out_.append("<ExtendedData><SchemaData schemaUrl=\"#Record\">\n");
        for (const int c : layout_.order) {
            if (!record[std::size_t(c)].present())
                continue;
            const ExportColumn& column = layout_.columns[std::size_t(c)];
            out_.append("<SimpleData name=\"");
            appendXmlText(out_, column.utf8);
            out_.append("\">");
            if (kinds_[std::size_t(c)] == ExportKind::Bool) // as GIS tools read a boolean field
                out_.append(record[std::size_t(c)].text == "true" ? "1" : "0");
            else
                appendXmlText(out_, shown(record, c, scratch_));
            out_.append("</SimpleData>\n");
        }
        out_.append("</SchemaData></ExtendedData>\n<Point><coordinates>");
        out_.append(coordinates_);
        out_.append("</coordinates></Point>\n</Placemark>\n");
    }
    void end() override {
        out_.append("</Folder>\n");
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
    const std::string& title(const ExportRecord& record) {
        title_.clear();
        if (layout_.time >= 0)
            title_.append(textOf(record, layout_.time));
        if (layout_.rssi >= 0)
            title_.append("  RSSI:").append(textOf(record, layout_.rssi));
        if (layout_.msgId >= 0)
            title_.append("  MsgID:").append(textOf(record, layout_.msgId));
        return title_;
    }

    std::vector<ExportKind> kinds_; // of each column
    std::string coordinates_;
    std::string title_;
    std::string track_;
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
        coordinates_.assign("[");
        appendFixedDecimal(coordinates_, p.lon);
        coordinates_.append(", ");
        appendFixedDecimal(coordinates_, p.lat);
        coordinates_.push_back(']');
        track_.append(track_.empty() ? "" : ", ").append(coordinates_);
        out_.append(points_++ > 0 ? ",\n" : "");
        out_.append("{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": ");
        out_.append(coordinates_);
        out_.append("}, \"properties\": {");
        bool first = true;
        for (const int c : layout_.order) {
            const ExportValue& v = record[std::size_t(c)];
            if (v.kind == ExportKind::None)
                continue;
            out_.append(first ? "" : ", ");
            first = false;
            appendJsonString(out_, layout_.columns[std::size_t(c)].utf8);
            out_.append(": ");
            if (v.kind == ExportKind::Null || v.kind == ExportKind::Bool ||
                (v.kind == ExportKind::Number && finiteNumber(v.text)))
                out_.append(v.text);
            else
                appendJsonString(out_, shown(record, c, scratch_));
        }
        out_.append("}}");
    }
    void end() override {
        if (points_ >= 2)
            out_.append(",\n{\"type\": \"Feature\", \"geometry\": {\"type\": \"LineString\", \"coordinates\": [" +
                        track_ + "]}, \"properties\": {\"name\": \"Track\"}}");
        out_.append("\n]}\n");
    }

private:
    std::string coordinates_;
    std::string track_;
    long long points_ = 0;
};

std::unique_ptr<Writer> makeWriter(ExportFormat format, const ExportLayout& layout, const ExportOptions& options,
                                   const ExportSink& sink) {
    switch (format) {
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
    options.csvRaw = ini.readInteger(kSection, kCsvRawKey, 0) != 0;
    return options;
}

namespace {

constexpr std::int64_t kEpochJulianDay = 2440588; // 1970-01-01
constexpr std::int64_t kDaySeconds = 86400;
// How far from a change of the clock a local time must lie to have the offset of its stretch for sure:
// more than any change ever made.
constexpr std::int64_t kStretchMargin = 2 * kDaySeconds;

struct StationParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "yyyy-MM-dd hh:mm:ss" with a real date and time; nothing for anything else.
std::optional<StationParts> splitStationTime(std::string_view s) {
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    int v[6] = {};
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    for (int k = 0; k < 6; ++k) {
        for (int i = starts[k]; i < starts[k] + (k == 0 ? 4 : 2); ++i) {
            const char c = s[std::size_t(i)];
            if (c < '0' || c > '9')
                return std::nullopt;
            v[k] = v[k] * 10 + (c - '0');
        }
    }
    if (!QDate::isValid(v[0], v[1], v[2]) || v[3] > 23 || v[4] > 59 || v[5] > 59)
        return std::nullopt;
    return StationParts{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The first second of the hour, counted from the epoch as if the local time were UTC.
std::int64_t hourStartOf(const StationParts& p) {
    return (QDate(p.year, p.month, p.day).toJulianDay() - kEpochJulianDay) * kDaySeconds + p.hour * 3600;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

void appendDigits(std::string& out, int value, int width) {
    char digits[8];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        digits[i] = char('0' + value % 10);
    out.append(digits, std::size_t(width));
}

// "+01:00": the offset in whole minutes.
void appendOffset(std::string& out, int offset) {
    const int minutes = std::abs(offset) / 60;
    out.push_back(offset < 0 ? '-' : '+');
    appendDigits(out, minutes / 60, 2);
    out.push_back(':');
    appendDigits(out, minutes % 60, 2);
}

} // namespace

StationClock::StationClock() : zone_(QTimeZone::systemTimeZone()) {}

QDateTime StationClock::read(const QString& text) const {
    const QByteArray latin1 = text.toLatin1();
    const std::optional<StationParts> p = splitStationTime({latin1.constData(), std::size_t(latin1.size())});
    if (!p || latin1.size() != text.size())
        return {};
    const QDate date(p->year, p->month, p->day);
    const QTime time(p->hour, p->minute, p->second);
    const QDateTime dt = zone_.isValid() ? QDateTime(date, time, zone_) : QDateTime(date, time, Qt::LocalTime);
    // A time the clock skipped comes back moved.
    if (!dt.isValid() || dt.date() != date || dt.time() != time)
        return {};
    return dt;
}

std::optional<int> StationClock::readHourOffset(std::int64_t hourStart) const {
    const std::int64_t days = floorDiv(hourStart, kDaySeconds);
    const QDate date = QDate::fromJulianDay(days + kEpochJulianDay);
    const int hour = int((hourStart - days * kDaySeconds) / 3600);
    const auto text = [&](int minute, int second) {
        return QDateTime(date, QTime(hour, minute, second), Qt::UTC).toString(kStationTimeFormat);
    };
    const QDateTime first = read(text(0, 0));
    const QDateTime last = read(text(59, 59));
    if (first.isValid() && last.isValid() && first.offsetFromUtc() == last.offsetFromUtc() &&
        first.secsTo(last) == 3599)
        return first.offsetFromUtc();
    return std::nullopt;
}

void StationClock::findStretch(std::int64_t hourStart, int offset) const {
    constexpr std::int64_t kFar = std::int64_t(1) << 50;
    if (!zone_.isValid())
        return;
    if (!zone_.hasTransitions()) {
        if (!zone_.hasDaylightTime())
            stretch_ = {-kFar, kFar, offset};
        return;
    }
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(hourStart - offset, Qt::UTC);
    const QTimeZone::OffsetData before = zone_.previousTransition(utc.addSecs(1));
    const QTimeZone::OffsetData after = zone_.nextTransition(utc);
    if (before.atUtc.isValid() && before.offsetFromUtc != offset)
        return;
    const std::int64_t start =
        before.atUtc.isValid() ? before.atUtc.toSecsSinceEpoch() + offset + kStretchMargin : -kFar;
    const std::int64_t end = after.atUtc.isValid() ? after.atUtc.toSecsSinceEpoch() + offset - kStretchMargin : kFar;
    if (start <= hourStart && hourStart + 3599 <= end)
        stretch_ = {start, end, offset};
}

std::optional<int> StationClock::hourOffset(std::int64_t hourStart) const {
    if (hourStart >= stretch_.start && hourStart + 3599 <= stretch_.end)
        return stretch_.offset;
    if (hourStart == lastHour_)
        return lastOffset_;
    lastHour_ = hourStart;
    if (const auto it = hours_.find(hourStart); it != hours_.end()) {
        lastOffset_ = it->second;
        return lastOffset_;
    }
    lastOffset_ = readHourOffset(hourStart);
    if (hours_.size() > 100000)
        hours_.clear();
    hours_.emplace(hourStart, lastOffset_);
    if (lastOffset_)
        findStretch(hourStart, *lastOffset_);
    return lastOffset_;
}

bool StationClock::appendLocal(std::string_view stationTime, std::string& out) const {
    const std::optional<StationParts> p = splitStationTime(stationTime);
    if (!p)
        return false;
    if (const std::optional<int> offset = hourOffset(hourStartOf(*p))) {
        out.append(stationTime.substr(0, 10));
        out.push_back('T');
        out.append(stationTime.substr(11));
        appendOffset(out, *offset);
        return true;
    }
    const QDateTime dt = read(QString::fromLatin1(stationTime.data(), qsizetype(stationTime.size())));
    if (!dt.isValid())
        return false;
    out.append(dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString());
    appendOffset(out, dt.offsetFromUtc());
    return true;
}

bool StationClock::appendUtc(std::string_view stationTime, std::string& out) const {
    const std::optional<StationParts> p = splitStationTime(stationTime);
    if (!p)
        return false;
    const std::int64_t hourStart = hourStartOf(*p);
    if (const std::optional<int> offset = hourOffset(hourStart)) {
        const std::int64_t at = hourStart + p->minute * 60 + p->second - *offset;
        const std::int64_t days = floorDiv(at, kDaySeconds);
        const QDate date = QDate::fromJulianDay(days + kEpochJulianDay);
        if (date.year() >= 1 && date.year() <= 9999) {
            const int seconds = int(at - days * kDaySeconds);
            appendDigits(out, date.year(), 4);
            out.push_back('-');
            appendDigits(out, date.month(), 2);
            out.push_back('-');
            appendDigits(out, date.day(), 2);
            out.push_back('T');
            appendDigits(out, seconds / 3600, 2);
            out.push_back(':');
            appendDigits(out, seconds / 60 % 60, 2);
            out.push_back(':');
            appendDigits(out, seconds % 60, 2);
            out.push_back('Z');
            return true;
        }
        const QDateTime dt = QDateTime(QDate(p->year, p->month, p->day), QTime(p->hour, p->minute, p->second), Qt::UTC)
                                 .addSecs(-*offset);
        out.append(dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString());
        return true;
    }
    const QDateTime dt = read(QString::fromLatin1(stationTime.data(), qsizetype(stationTime.size())));
    if (!dt.isValid())
        return false;
    out.append(dt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString());
    return true;
}

QString StationClock::local(const QString& stationTime) const {
    const QByteArray latin1 = stationTime.toLatin1();
    std::string out;
    if (latin1.size() != stationTime.size() || !appendLocal({latin1.constData(), std::size_t(latin1.size())}, out))
        return stationTime;
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString StationClock::utc(const QString& stationTime) const {
    const QByteArray latin1 = stationTime.toLatin1();
    std::string out;
    if (latin1.size() != stationTime.size() || !appendUtc({latin1.constData(), std::size_t(latin1.size())}, out))
        return QString();
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString exportLocalTime(const QString& stationTime) {
    return StationClock().local(stationTime);
}

QString exportUtcTime(const QString& stationTime) {
    return StationClock().utc(stationTime);
}

void appendCsvCell(std::string& out, const ExportValue& value, bool raw) {
    if (!value.present())
        return;
    const bool neutralise = value.kind == ExportKind::String && !raw && needsNeutralising(value.text);
    const auto quoted = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    if (std::none_of(value.text.begin(), value.text.end(), quoted)) {
        if (neutralise)
            out.push_back('\'');
        out.append(value.text);
        return;
    }
    out.push_back('"');
    if (neutralise)
        out.push_back('\'');
    for (const char c : value.text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

std::string csvCell(const ExportValue& value, bool raw) {
    std::string cell;
    appendCsvCell(cell, value, raw);
    return cell;
}

namespace {

// How many bytes at the start of text are printable ASCII without the markup characters of XML (or
// the quote and backslash of JSON); they are written as they stand.
template <bool kXml> std::size_t plainPrefix(std::string_view text) {
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x80 || c == '"')
            break;
        if (kXml ? c == '<' || c == '>' || c == '&' : c == '\\')
            break;
    }
    return i;
}

} // namespace

void appendXmlText(std::string& out, std::string_view text) {
    const std::size_t plain = plainPrefix<true>(text);
    out.append(text.substr(0, plain));
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + plain;
    const auto* const end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
    while (p < end) {
        char32_t cp = 0;
        const int n = utf8SequenceLength(p, end, cp);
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
        case '"':
            out.append("&quot;");
            break;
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
            if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF)
                appendReplacement(out);
            else
                out.append(reinterpret_cast<const char*>(p), std::size_t(n));
        }
        p += n;
    }
}

std::string xmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendXmlText(out, text);
    return out;
}

void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    const std::size_t plain = plainPrefix<false>(text);
    out.append(text.substr(0, plain));
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + plain;
    const auto* const end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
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
            out.append(reinterpret_cast<const char*>(p), std::size_t(n));
        }
        p += n;
    }
    out.push_back('"');
}

std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendJsonString(out, text);
    return out;
}

QString exportTitle(const ExportLayout& layout) {
    QString device;
    for (const auto& [column, text] : layout.deviceFields)
        if (column == layout.devEui)
            device = fromUtf8(text);
    for (const auto& [column, text] : layout.deviceFields)
        if (column == layout.devName && !text.empty() && text != "null")
            device += (device.isEmpty() ? QString() : QStringLiteral(" ")) + fromUtf8(text);
    if (device.isEmpty())
        device = QStringLiteral("Device log");
    if (layout.firstTime.isEmpty())
        return device;
    return QStringLiteral("%1, %2 to %3").arg(device, layout.firstTime, layout.lastTime);
}

void writeExport(ExportReader& reader, ExportFormat format, const ExportOptions& options, const ExportSink& sink) {
    const std::unique_ptr<Writer> writer = makeWriter(format, reader.layout(), options, sink);
    writer->begin();
    reader.readRecords([&writer](const ExportRecord& record) {
        writer->record(record);
        writer->flush(false);
    });
    writer->end();
    writer->flush(true);
}

QByteArray exportReply(QByteArray reply, ExportFormat format, const ExportOptions& options) {
    ExportReader reader(std::move(reply));
    QByteArray out;
    writeExport(reader, format, options,
                [&out](std::string_view piece) { out.append(piece.data(), qsizetype(piece.size())); });
    return out;
}
