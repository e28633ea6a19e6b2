#pragma once

#include "Types.h"

#include <cstdint>

// The one place that reads the system clock. Tests replace it with a fixed or stepping clock,
// so that signed requests, time tables and retry loops can be checked without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    // The local wall clock, millisecond resolution.
    virtual DateTime localNow() const;
    // Minutes to add to local time to get UTC (the zone's current bias, e.g. -60 in CET winter).
    virtual int utcBiasMinutes() const;
    // Milliseconds since boot, wrapping at 32 bits like the classic tick counter.
    virtual std::uint32_t tickCount() const;
    virtual void sleepMs(int ms) const;

    // The clock in use. setInstance(nullptr) restores the system clock; the caller keeps ownership.
    static const Clock& instance();
    static void setInstance(const Clock* clock);
};

// Replaces the process clock for the lifetime of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(const Clock& clock) : previous_(&Clock::instance()) { Clock::setInstance(&clock); }
    ~ScopedClock() { Clock::setInstance(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* previous_;
};
