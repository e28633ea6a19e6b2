#pragma once

#include <QString>

// Generated tracker messages: the same row for the same index every time, nothing stored.
namespace GalleryData {

enum Column { Nr, Time, Device, Latitude, Longitude, Temperature, Battery, Status, ColumnCount };

QString Caption(int column);
int DesignedWidth(int column);
QString Field(int row, int column);
int BatteryPercent(int row);
// A key that sorts numbers by value (the shown texts sort as texts).
QString NumericSortKey(int row, int column);
bool IsNumeric(int column);

} // namespace GalleryData
