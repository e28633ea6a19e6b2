/*
 * Generates tracker-message rows on demand, so any row number maps to the same values every time
 * and nothing is stored. Each column value comes from Noise, which scrambles the row index with a
 * per-column salt through Mix, so the columns vary independently of each other. Field turns a
 * value into the shown text. NumericSortKey rebuilds the numeric columns' values as fixed-width
 * texts that sort in number order. BatteryPercent is shared by Field, the Status rule and
 * NumericSortKey, so all three agree for a given row.
 */
#include "GalleryData.h"

#include <QDateTime>
#include <QStringList>

namespace GalleryData {
namespace {
// Scrambles the bits of x with fixed shifts and multiplies; equal inputs always give equal
// outputs.
quint32 Mix(quint32 x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Combines row and salt before mixing, so one row gets unrelated values for each salt (one salt
// per column).
quint32 Noise(int row, int salt) {
    return Mix(quint32(row) * 2654435761U + quint32(salt) * 40503U);
}

const QStringList kDevices = {"70B3D57ED0051A2C", "70B3D57ED0051A2D", "0004A30B001C2F5A", "0004A30B001C3E11",
                              "A81758FFFE03B7C0", "A81758FFFE03B7C1", "70B3D57ED00588F2", "0004A30B001D0042"};
const QStringList kStatus = {"ok", "ok", "ok", "ok", "ok", "no fix", "moved", "low battery", "error"};

// Noise % 400000 gives 0 to 399999 millionths, so latitudes run from 51.8 up to just under 52.2.
double LatitudeOf(int row) {
    return 52.0 + double(Noise(row, 1) % 400000) / 1e6 - 0.2;
}
// Same scheme as LatitudeOf with salt 2: longitudes run from 4.8 up to just under 5.4.
double LongitudeOf(int row) {
    return 5.1 + double(Noise(row, 2) % 600000) / 1e6 - 0.3;
}
// The remainder 0..499 shifted by -100 and divided by 10 gives -10.0 to 39.9 degrees in steps of
// 0.1.
double TemperatureOf(int row) {
    return double(int(Noise(row, 3) % 500) - 100) / 10.0;
}
} // namespace

// The column must be 0 to 7; the array is not bounds-checked.
QString Caption(int column) {
    static const char* captions[] = {"Nr", "Time", "Device", "Lat", "Lon", "Temp C", "Battery", "Status"};
    return QString::fromLatin1(captions[column]);
}

int DesignedWidth(int column) {
    static const int widths[] = {58, 138, 140, 78, 78, 66, 72, 90};
    return widths[column];
}

bool IsNumeric(int column) {
    return column == Nr || column == Latitude || column == Longitude || column == Temperature || column == Battery;
}

// The term row / 97 grows by one every 97 rows, plus a noise of 0 to 4, wrapped at 101. Row 0
// gives 96 to 100, and row 970 gives 100 - (10 + 0..4), so 86 to 90. The result always lies in 0
// to 100.
int BatteryPercent(int row) {
    return 100 - int((quint32(row) / 97 + Noise(row, 4) % 5) % 101);
}

QString Field(int row, int column) {
    switch (column) {
    case Nr:
        return QString::number(row + 1);
    case Time: {
        static const QDateTime start(QDate(2026, 1, 5), QTime(6, 0));
        return start.addSecs(qint64(row) * 37).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    }
    case Device:
        // Uses row / 50 as the noise input, so blocks of 50 consecutive rows share one device.
        return kDevices[int(Noise(row / 50, 5) % quint32(kDevices.size()))];
    case Latitude:
        return QString::number(LatitudeOf(row), 'f', 6);
    case Longitude:
        return QString::number(LongitudeOf(row), 'f', 6);
    case Temperature:
        return QString::number(TemperatureOf(row), 'f', 1);
    case Battery:
        return QString::number(BatteryPercent(row)) + QLatin1Char('%');
    case Status:
        // A battery under 10% forces "low battery". Otherwise "ok" fills 5 of the 9 entries, so it
        // is the most common status.
        return BatteryPercent(row) < 10 ? QStringLiteral("low battery")
                                        : kStatus[int(Noise(row, 6) % quint32(kStatus.size()))];
    default:
        return QString();
    }
}

QString NumericSortKey(int row, int column) {
    double value = 0;
    switch (column) {
    case Nr:
        value = row + 1;
        break;
    case Latitude:
        value = LatitudeOf(row);
        break;
    case Longitude:
        value = LongitudeOf(row);
        break;
    case Temperature:
        value = TemperatureOf(row);
        break;
    case Battery:
        value = BatteryPercent(row);
        break;
    default:
        return Field(row, column);
    }
    // Offset so that every value is positive, padded so that texts sort like the numbers.
    return QString::number(value + 1000.0, 'f', 6).rightJustified(20, QLatin1Char('0'));
}

} // namespace GalleryData
