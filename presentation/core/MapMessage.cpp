/*
 * Builds the map page's messages in two forms. MessageWriter appends JSON tokens to one string and
 * adds the commas itself through first_. MapBlock packs marker, track and colour arrays into one
 * byte buffer, each array padded to its element size. Callers must pair each open with its close
 * and call key before each value inside an object, since the writer checks neither.
 */
#include "MapMessage.h"

#include "MarkerColours.h"

#include <QByteArray>
#include <charconv>
#include <cstdio>
#include <cstring>

void MessageWriter::key(std::string_view name) {
    separate();
    text_ += '"';
    text_ += name;
    text_ += "\":";
    first_ = true; // the value follows without a comma
}

void MessageWriter::open(char bracket) {
    separate();
    text_ += bracket;
    // Set so that the container's first value gets no leading comma.
    first_ = true;
}

void MessageWriter::close(char bracket) {
    text_ += bracket;
    // Any value that follows this bracket in the enclosing container needs a comma.
    first_ = false;
}

void MessageWriter::number(double value) {
    separate();
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Writes the shortest text that reads back as the same double, so 0.1 becomes "0.1".
    text_.append(buffer, ec == std::errc() ? end : buffer);
}

void MessageWriter::boolean(bool value) {
    separate();
    text_ += value ? "true" : "false";
}

void MessageWriter::string(const QString& value) {
    separate();
    text_ += '"';
    const QByteArray utf8 = value.toUtf8();
    for (const char c : utf8) {
        // Escaping works on UTF-8 bytes, and the bytes of multibyte characters are 0x80 or above,
        // so they pass through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            text_ += escape;
        } else {
            text_ += c;
        }
    }
    text_ += '"';
}

void MessageWriter::separate() {
    if (!first_)
        text_ += ',';
    first_ = false;
}

MapBlock::Array MapBlock::reserve(std::size_t count, std::size_t size) {
    // Rounds the current size up to a multiple of size. With 20 bytes and size 8, offset = 27/8*8
    // = 24, and bytes 20 to 23 stay zero as padding.
    const std::size_t offset = (std::size_t(bytes_.size()) + size - 1) / size * size;
    bytes_.resize(qsizetype(offset + count * size), '\0');
    return {offset, count};
}

namespace {
// A value into the block's bytes, which promise no alignment of their own.
template <typename T> void Put(QByteArray& bytes, const MapBlock::Array& at, std::size_t i, T value) {
    std::memcpy(bytes.data() + at.offset + i * sizeof(T), &value, sizeof(T));
}
} // namespace

MapBlock::Markers MapBlock::addMarkers(const std::vector<Marker>& markers, std::size_t first) {
    // When first is at or past the end, n is zero and all three arrays are empty.
    const std::size_t n = first < markers.size() ? markers.size() - first : 0;
    // Allows 20 bytes per marker (two doubles and one int32), plus slack for alignment padding.
    bytes_.reserve(bytes_.size() + qsizetype(n * 20 + 16));
    Markers at;
    at.lat = reserve(n, sizeof(double));
    at.lon = reserve(n, sizeof(double));
    // Row is narrowed to 32 bits because the page reads this array as Int32.
    at.row = reserve(n, sizeof(std::int32_t));
    for (std::size_t i = 0; i < n; ++i) {
        const Marker& m = markers[first + i];
        Put(bytes_, at.lat, i, m.Latitude);
        Put(bytes_, at.lon, i, m.Longitude);
        Put(bytes_, at.row, i, std::int32_t(m.Row));
    }
    return at;
}

MapBlock::Track MapBlock::addTrack(const std::vector<LatLng>& path) {
    // Allows 16 bytes per point for its two doubles, plus slack for padding.
    bytes_.reserve(bytes_.size() + qsizetype(path.size() * 16 + 16));
    Track at;
    at.lat = reserve(path.size(), sizeof(double));
    at.lon = reserve(path.size(), sizeof(double));
    for (std::size_t i = 0; i < path.size(); ++i) {
        Put(bytes_, at.lat, i, path[i].Latitude);
        Put(bytes_, at.lon, i, path[i].Longitude);
    }
    return at;
}

MapBlock::Array MapBlock::addColourSteps(const std::vector<std::int16_t>& steps, std::size_t markers) {
    const Array at = reserve(markers, sizeof(std::int16_t));
    for (std::size_t i = 0; i < markers; ++i)
        Put(bytes_, at, i, i < steps.size() ? steps[i] : MarkerColouring::kNoValue);
    return at;
}
