#pragma once

#include "MapModel.h"

#include <QString>
#include <string>
#include <string_view>
#include <vector>

// The map page's messages as JSON text, written directly: a track of 100,000 points is several
// megabytes, and a tree of JSON values would take most of the time.
class MessageWriter {
public:
    // Room for this many bytes, so that a long message is not moved as it grows.
    void reserve(std::size_t bytes) { text_.reserve(bytes); }
    void key(std::string_view name);
    void open(char bracket);
    void close(char bracket);
    void number(double value);
    void boolean(bool value);
    void string(const QString& value);
    // Members written before by another writer ("a":1,"b":[2]), as one more member.
    void raw(std::string_view members);
    QString take() const { return QString::fromUtf8(text_.data(), qsizetype(text_.size())); }
    std::string takeUtf8() { return std::move(text_); }

private:
    void separate();
    std::string text_;
    bool first_ = true;
};

// The members of the page's "markers" message after "clear": the markers from first on, as
// "lat", "lon", "title" and "row" arrays.
void WriteMarkerArrays(MessageWriter& w, const std::vector<Marker>& markers, std::size_t first);
// The members "lat" and "lon" of the page's "track" message.
void WriteTrackArrays(MessageWriter& w, const std::vector<LatLng>& path);
