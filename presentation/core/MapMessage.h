#pragma once

#include "MapModel.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The map page's small messages as JSON text, written directly; the positions travel in a MapBlock.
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
    QString take() const { return QString::fromUtf8(text_.data(), qsizetype(text_.size())); }
    std::string takeUtf8() { return std::move(text_); }

private:
    void separate();
    std::string text_;
    bool first_ = true;
};

// The numbers of a map update in one block of bytes that the page reads as typed arrays, without
// parsing: each array starts at an offset that suits its type and holds its values as this machine
// stores them (the page runs on the same machine). Positions are doubles, so they arrive exact.
class MapBlock {
public:
    // Where one array of a block starts; the page reads count values of its type from there.
    struct Array {
        std::size_t offset = 0;
        std::size_t count = 0;
    };
    // The markers from first on: their positions and their table rows.
    struct Markers {
        Array lat, lon, row; // Float64, Float64, Int32
    };
    struct Track {
        Array lat, lon; // Float64
    };

    // Room for this many bytes, so that the block is not moved as it grows.
    void Reserve(std::size_t bytes) { bytes_.reserve(qsizetype(bytes)); }
    Markers addMarkers(const std::vector<Marker>& markers, std::size_t first);
    Track addTrack(const std::vector<LatLng>& path);
    // Each marker's colour step (Int16: 0..kSteps-1, or kNoValue for grey), for markers markers.
    Array addColourSteps(const std::vector<std::int16_t>& steps, std::size_t markers);

    bool Empty() const { return bytes_.isEmpty(); }
    const QByteArray& bytes() const { return bytes_; }

private:
    // Room for count values of size bytes each, aligned to size; returns where they start.
    Array reserve(std::size_t count, std::size_t size);

    QByteArray bytes_;
};
