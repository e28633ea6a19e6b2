#pragma once

#include <ctime>
#include <string>
#include <string_view>

struct DeviceLogParams {
    std::string devEui;   // 16 hex digits
    std::time_t from = 0; // the window's ends, as the client's clock shows them
    std::time_t to = 0;
    long maxPoints = 100;   // the most recent records are kept
    bool gpsOnly = false;   // only records with a position
    bool extraInfo = false; // radio details per record
    std::string ownerName;
};

// A plausible message log of one device: one slot every 10 minutes, most slots holding a message,
// most messages holding a position on a smooth track around a home point of the device. The same
// device and window always give the same records.
std::string deviceLogJson(const DeviceLogParams& params);

// A JSON string literal.
std::string jsonString(std::string_view text);
// "yyyy-MM-dd hh:mm:ss" of seconds since 1970 read as UTC fields.
std::string formatStamp(std::time_t t);
