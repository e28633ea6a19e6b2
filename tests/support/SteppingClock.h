#pragma once

#include "Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>

// A clock for tests: the time of day and the tick counter stand still until the test moves them,
// and a sleep advances the tick counter instead of waiting.
class SteppingClock : public Clock {
public:
    explicit SteppingClock(DateTime now = 0.0, std::uint32_t tick = 1000) : now_(now), tick_(tick) {}

    DateTime localNow() const override { return now_.load(); }
    int utcBiasMinutes() const override { return -60; }
    std::uint32_t tickCount() const override { return tick_.load(); }
    void sleepMs(int ms) const override {
        ++sleeps_;
        tick_ += std::uint32_t(ms);
        if (onSleep)
            onSleep(tick_.load());
    }

    void setNow(DateTime now) { now_ = now; }
    void setTick(std::uint32_t tick) { tick_ = tick; }
    void advance(std::uint32_t ms) { tick_ += ms; }
    int sleeps() const { return sleeps_.load(); }

    // Called after every sleep with the new tick count.
    std::function<void(std::uint32_t)> onSleep;

private:
    std::atomic<DateTime> now_;
    mutable std::atomic<std::uint32_t> tick_;
    mutable std::atomic<int> sleeps_{0};
};
