/*
 * Generates a repeatable message log for one device as JSON. A seed hashed from the device id
 * picks a home point and, through DemoDay, a route for each day. Time is cut into 10-minute slots,
 * and each slot's hash decides whether it holds a message, at which second, and with or without a
 * position. deviceLogJson collects records newest first up to maxPoints, then writes them oldest
 * first with radio values taken from further bits of the same hash.
 */
#include "DeviceLog.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::time_t kSlotSeconds = 600;
constexpr double kPi = 3.14159265358979323846;

// Scrambles a 64-bit value so that nearby inputs, such as consecutive slots or days, give
// unrelated outputs; every random choice below is drawn from such a result.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Letters are upper-cased before hashing, so the same id gives the same device in any case.
std::uint64_t deviceSeed(std::string_view devEui) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (char c : devEui) {
        h ^= std::uint64_t(static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c))));
        h *= 0x100000001B3ULL;
    }
    return mix(h);
}

// Keeps the top 53 bits, the precision of a double, so the result is an even fraction that never
// reaches 1.0.
double Unit(std::uint64_t h) { // [0, 1)
    return double(h >> 11) / double(1ULL << 53);
}

struct Record {
    std::time_t at;
    std::int64_t slot;
    std::uint64_t hash;
    bool hasPosition;
};

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Where a device is at a time: its day, always the same for the device and the date, is a night at
// its depot, drives along road-like paths (east-west, then north-south, with bends) to a few sites,
// minutes to hours at each, and the drive home. Standing, the position scatters by a few metres.
struct Place {
    double lat = 0;
    double lon = 0;
    double speedKmh = 0;
};

class DemoDay {
public:
    DemoDay(std::uint64_t seed, double homeLat, double homeLon) : seed_(seed), homeLat_(homeLat), homeLon_(homeLon) {}

    Place at(std::time_t t) const {
        // The day number and the seed alone fix the route, so every call for the same device and
        // UTC date replays the same day.
        const std::int64_t day = std::int64_t(t) / 86400;
        const double second = double(std::int64_t(t) - day * 86400);
        const std::uint64_t h = mix(seed_ ^ mix(std::uint64_t(day) * 0x9E37ULL));
        // Two to four sites; the loop runs one leg more than that, the last leg leading back to
        // the depot.
        const int sites = 2 + int(h % 3);
        double clock = 6.5 * 3600 + 2 * 3600 * Unit(mix(h ^ 11)); // leaves the depot
        Place from{homeLat_, homeLon_, 0};
        for (int i = 0; i <= sites; ++i) {
            const std::uint64_t hs = mix(h ^ std::uint64_t(100 + i));
            Place to{homeLat_, homeLon_, 0};
            if (i < sites) {
                to.lat = homeLat_ + 0.25 * (Unit(mix(hs ^ 1)) - 0.5);
                to.lon = homeLon_ + 0.40 * (Unit(mix(hs ^ 2)) - 0.5);
            }
            const double kmh = 45 + 30 * Unit(mix(hs ^ 3));
            // A rough distance, taking one degree of latitude as 111.2 km and one of longitude as
            // 69.0 km.
            const double legKm = std::abs(to.lat - from.lat) * 111.2 + std::abs(to.lon - from.lon) * 69.0;
            // For example, a 10 km leg at 60 km/h gives driveSeconds = 10 * 1.15 / 60 * 3600 =
            // 690.
            const double driveSeconds = legKm * 1.15 / kmh * 3600;
            // Before a leg's departure the device stands at the previous stop; after the last leg
            // it stands at the depot until midnight.
            if (second < clock)
                return standing(from, t);
            if (second < clock + driveSeconds)
                return driving(from, to, (second - clock) / driveSeconds, kmh, t);
            clock += driveSeconds;
            from = to;
            if (i < sites)
                clock += 20 * 60 + 160 * 60 * Unit(mix(hs ^ 4)); // 20 minutes to 3 hours on site
        }
        return standing(from, t);
    }

private:
    Place standing(Place p, std::time_t t) const {
        // Hashing the time itself makes the scatter differ per record, yet stay the same on every
        // repeat request.
        const std::uint64_t h = mix(seed_ ^ std::uint64_t(t) ^ 0x5CA7ULL);
        p.lat += (Unit(mix(h ^ 1)) - 0.5) * 0.00008; // about 4 m either way
        p.lon += (Unit(mix(h ^ 2)) - 0.5) * 0.00012;
        p.speedKmh = 0;
        return p;
    }
    // A leg east-west first, then north-south, each bending gently like a road.
    Place driving(const Place& a, const Place& b, double f, double kmh, std::time_t t) const {
        const double ew = std::abs(b.lon - a.lon) * 69.0, ns = std::abs(b.lat - a.lat) * 111.2;
        // The east-west share of the leg: 6 km east-west and 2 km north-south give split 0.75, so
        // the first three quarters of f move the longitude; a zero-length leg uses 0.5.
        const double split = ew + ns > 0 ? ew / (ew + ns) : 0.5;
        Place p;
        if (f < split) {
            const double g = split > 0 ? f / split : 1;
            p.lon = a.lon + (b.lon - a.lon) * g;
            // The bend is a sine that is zero at both ends of each half, so the path meets the
            // corner and the endpoint without a jump.
            p.lat = a.lat + 0.004 * std::sin(kPi * g * 3);
        } else {
            const double g = split < 1 ? (f - split) / (1 - split) : 1;
            p.lon = b.lon + 0.005 * std::sin(kPi * g * 2);
            p.lat = a.lat + (b.lat - a.lat) * g;
        }
        const std::uint64_t h = mix(seed_ ^ std::uint64_t(t) ^ 0xD21EULL);
        p.speedKmh = kmh * (0.8 + 0.4 * Unit(h));
        return p;
    }

    std::uint64_t seed_;
    double homeLat_;
    double homeLon_;
};

} // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        // clang-format off
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // clang-format on
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(c));
                out += buffer;
            } else {
                out.push_back(c);
            }
        }
    }
    return out + "\"";
}

std::string formatStamp(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::string deviceLogJson(const DeviceLogParams& p) {
    const std::uint64_t seed = deviceSeed(p.devEui);
    const double homeLat = 51.60 + 1.30 * Unit(mix(seed ^ 1));
    const double homeLon = 4.40 + 2.20 * Unit(mix(seed ^ 2));
    const DemoDay demoDay(seed, homeLat, homeLon);

    // Walk back from the end of the window until enough records are found: the newest are kept.
    std::vector<Record> records;
    if (p.to >= p.from && p.maxPoints > 0) {
        // first is one slot before the slot holding p.from rounded up: from = 1205 gives (1205 +
        // 599) / 600 - 1 = 2, covering 1200..1799; the time check below drops records from 1200 to
        // 1204.
        const std::int64_t first = (std::int64_t(p.from) + kSlotSeconds - 1) / kSlotSeconds - 1;
        for (std::int64_t slot = std::int64_t(p.to) / kSlotSeconds; slot >= first; --slot) {
            const std::uint64_t h = mix(seed ^ mix(std::uint64_t(slot)));
            // A remainder of 82..99, about 18 percent of slots, means no message; the second, the
            // position flag and the radio values read other bit ranges of the same h.
            if (h % 100 >= 82)
                continue; // no message in this slot
            const std::time_t at = std::time_t(slot * kSlotSeconds + std::int64_t((h >> 8) % kSlotSeconds));
            if (at < p.from || at > p.to)
                continue;
            const bool hasPosition = (h >> 20) % 100 >= 15;
            if (p.gpsOnly && !hasPosition)
                continue;
            records.push_back({at, slot, h, hasPosition});
            // Slots run newest first, so stopping here keeps the latest maxPoints records.
            if (long(records.size()) >= p.maxPoints)
                break;
        }
    }

    std::string json;
    json.reserve(256 + records.size() * (p.extraInfo ? 260 : 160));
    json += "{\"_DevEUI\":" + jsonString(p.devEui);
    json += ",\"DevName\":" + jsonString("Tracker " + p.devEui.substr(p.devEui.size() > 4 ? p.devEui.size() - 4 : 0));
    json += ",\"DevDesc\":" + jsonString("Brimfold d\xC3\xA9mo tracker");
    json += ",\"DevOwnerName\":" + jsonString(p.ownerName);
    json += ",\"From\":" + jsonString(formatStamp(p.from));
    json += ",\"To\":" + jsonString(formatStamp(p.to));
    json += ",\"Count\":" + std::to_string(records.size());
    json += ",\"Logs\":[";
    // Walking the vector backwards writes the log oldest first, with a comma after every entry but
    // the last.
    for (size_t i = records.size(); i-- > 0;) {
        const Record& r = records[i];
        const double t = double(r.at);
        json += "{\"StationDT\":" + jsonString(formatStamp(r.at));
        json += ",\"MsgID\":" + std::to_string(r.slot % 1000000);
        json += ",\"Rssi\":" + std::to_string(-58 - int((r.hash >> 28) % 62));
        json += ",\"Snr\":" + fixed(-7.5 + double((r.hash >> 36) % 180) / 10.0, 1);
        json += ",\"Battery\":" + fixed(3.05 + 0.6 * (0.5 + 0.5 * std::cos(t / (86400.0 * 9))), 2);
        json += ",\"Type\":" + jsonString(r.hasPosition ? "GPS" : "Status");
        if (r.hasPosition) {
            const Place place = demoDay.at(r.at);
            json += ",\"Lat\":" + fixed(place.lat, 6) + ",\"Lon\":" + fixed(place.lon, 6);
            json += ",\"Speed\":" + std::to_string(int(place.speedKmh));
        }
        if (p.extraInfo) {
            char payload[24];
            std::snprintf(payload, sizeof payload, "%016llX", static_cast<unsigned long long>(mix(r.hash)));
            json += ",\"Gateway\":" + jsonString("GW-" + std::to_string(100 + (r.hash >> 50) % 7));
            json += ",\"Freq\":" + fixed(867.1 + 0.2 * double((r.hash >> 53) % 8), 1);
            json += ",\"SF\":" + std::to_string(7 + (r.hash >> 56) % 6);
            json += ",\"FCnt\":" + std::to_string(r.slot % 65536);
            json += ",\"Payload\":" + jsonString(payload);
        }
        json += '}';
        if (i > 0)
            json += ',';
    }
    json += "]}";
    return json;
}
