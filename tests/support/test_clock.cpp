/*
 * Checks that ScopedClock puts a test clock in place of Clock::instance for its lifetime and
 * brings back the system clock afterwards, and that the system clock gives a current time.
 */
#include "Clock.h"

#include <gtest/gtest.h>

namespace {
class FixedClock : public Clock {
public:
    DateTime localNow() const override { return 45000.5; }
    int utcBiasMinutes() const override { return -60; }
};
} // namespace

TEST(Clock, ScopedClockReplacesAndRestores) {
    const Clock* system = &Clock::instance();
    {
        FixedClock fixed;
        ScopedClock scope(fixed);
        EXPECT_DOUBLE_EQ(Clock::instance().localNow(), 45000.5);
        EXPECT_EQ(Clock::instance().utcBiasMinutes(), -60);
    }
    EXPECT_EQ(&Clock::instance(), system);
}

TEST(Clock, SystemClockIsAfter2020) {
    EXPECT_GT(Clock::instance().localNow(), 43831.0); // 2020-01-01
}
