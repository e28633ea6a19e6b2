#include "MapMessage.h"

#include <QByteArray>
#include <charconv>
#include <cstdio>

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
    first_ = true;
}

void MessageWriter::close(char bracket) {
    text_ += bracket;
    first_ = false;
}

void MessageWriter::number(double value) {
    separate();
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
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

void MessageWriter::raw(std::string_view members) {
    if (members.empty())
        return;
    separate();
    text_ += members;
}

void MessageWriter::separate() {
    if (!first_)
        text_ += ',';
    first_ = false;
}

void WriteMarkerArrays(MessageWriter& w, const std::vector<Marker>& markers, std::size_t first) {
    w.key("lat");
    w.open('[');
    for (std::size_t i = first; i < markers.size(); ++i)
        w.number(markers[i].Latitude);
    w.close(']');
    w.key("lon");
    w.open('[');
    for (std::size_t i = first; i < markers.size(); ++i)
        w.number(markers[i].Longitude);
    w.close(']');
    w.key("title");
    w.open('[');
    for (std::size_t i = first; i < markers.size(); ++i)
        w.string(markers[i].Title);
    w.close(']');
    w.key("row");
    w.open('[');
    for (std::size_t i = first; i < markers.size(); ++i)
        w.number(markers[i].Row);
    w.close(']');
}

void WriteTrackArrays(MessageWriter& w, const std::vector<LatLng>& path) {
    w.key("lat");
    w.open('[');
    for (const LatLng& p : path)
        w.number(p.Latitude);
    w.close(']');
    w.key("lon");
    w.open('[');
    for (const LatLng& p : path)
        w.number(p.Longitude);
    w.close(']');
}
