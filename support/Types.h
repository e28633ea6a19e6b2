#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Days since 1899-12-30; the fraction is the time of day. Local time unless called UTC.
using DateTime = double;

// 24-bit RGB packed as 0x00BBGGRR.
using TColor = std::uint32_t;

constexpr TColor rgbColor(int r, int g, int b) {
    return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}
// clang-format off
constexpr int redOf(TColor c) { return int(c & 0xFF); }
constexpr int greenOf(TColor c) { return int((c >> 8) & 0xFF); }
constexpr int blueOf(TColor c) { return int((c >> 16) & 0xFF); }
// clang-format on

// Keys, digests, encrypted streams.
using ByteArray = QByteArray;
