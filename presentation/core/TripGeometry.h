#pragma once

#include "MapModel.h"

#include <algorithm>
#include <cmath>

// Track times are days since 1899-12-30 (local time as the service writes it).
inline constexpr double kSecondsPerDay = 86400;
inline constexpr long long kEpochJulianDay = 2415019; // 1899-12-30

// Great-circle distance in metres on the WGS 84 mean radius (haversine).
inline double haversineM(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kEarthRadiusM = 6371008.8;
    constexpr double kRad = 3.14159265358979323846 / 180;
    const double dLat = (lat2 - lat1) * kRad;
    const double dLon = (lon2 - lon1) * kRad;
    const double s = std::sin(dLat / 2);
    const double t = std::sin(dLon / 2);
    const double a = s * s + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * t * t;
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

// The mean of positions, with longitudes taken relative to the first so that a group across the
// antimeridian has its centre there and not on the other side of the earth.
class CentreSum {
public:
    void add(double latitude, double longitude) {
        if (count_ == 0)
            reference_ = longitude;
        double d = longitude - reference_;
        if (d > 180)
            d -= 360;
        else if (d < -180)
            d += 360;
        latitude_ += latitude;
        longitude_ += d;
        ++count_;
    }
    LatLng centre() const {
        if (count_ == 0)
            return {};
        double lon = reference_ + longitude_ / count_;
        if (lon > 180)
            lon -= 360;
        else if (lon < -180)
            lon += 360;
        return {latitude_ / count_, lon};
    }

private:
    double reference_ = 0;
    double latitude_ = 0;
    double longitude_ = 0;
    long long count_ = 0;
};
