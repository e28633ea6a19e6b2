#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A clock that stands still until the test moves it on, for the stall time-out of a request
// (HttpOptions::clock). It counts how often it is read, so that a test can wait until the request has
// looked at it again. The function it gives may outlive it (a window that keeps it, say).
class ManualClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    std::function<TimePoint()> function() const {
        return [state = state_] { return state->read(); };
    }
    TimePoint read() { return state_->read(); }
    void advance(std::chrono::milliseconds by) {
        const std::lock_guard lock(state_->mutex);
        state_->now += by;
    }
    int readings() const {
        const std::lock_guard lock(state_->mutex);
        return state_->readings;
    }
    // Whether the clock has been read more than seen times in all; false once stop() was called, or if
    // not within limit, a bound for failures only.
    bool waitForReadingAfter(int seen, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit, [&] { return state_->readings > seen || state_->stopped; }) &&
               !state_->stopped;
    }
    // Ends the waits: the request that reads the clock has ended.
    void stop() {
        {
            const std::lock_guard lock(state_->mutex);
            state_->stopped = true;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        TimePoint read() {
            TimePoint at;
            {
                const std::lock_guard lock(mutex);
                ++readings;
                at = now;
            }
            changed.notify_all();
            return at;
        }
        std::mutex mutex;
        std::condition_variable changed;
        TimePoint now;
        int readings = 0;
        bool stopped = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
