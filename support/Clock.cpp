/*
 * Reads the system clock and keeps the process-wide Clock in an atomic pointer, so instance() and
 * setInstance() may run on different threads.
 */
#include "Clock.h"

#include <QDateTime>
#include <QTimeZone>
#include <atomic>
#include <thread>
#include <time.h>

namespace {
const Clock systemClock;
std::atomic<const Clock*> current{&systemClock};

constexpr qint64 msPerDay = 86400000;
// 1899-12-30 as a Julian day.
constexpr qint64 epochJulianDay = 2415019;
} // namespace

DateTime Clock::localNow() const {
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 days = now.date().toJulianDay() - epochJulianDay;
    // Days since 1899-12-30 plus the elapsed fraction of the day; noon adds 0.5.
    return double(days) + double(now.time().msecsSinceStartOfDay()) / double(msPerDay);
}

int Clock::utcBiasMinutes() const {
    // offsetFromUtc is seconds east of UTC, so +3600 gives -60.
    return -QDateTime::currentDateTime().offsetFromUtc() / 60;
}

std::uint32_t Clock::tickCount() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Truncating to 32 bits keeps only the low bits of the milliseconds.
    return std::uint32_t(std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u);
}

void Clock::sleepMs(int ms) const {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const Clock& Clock::instance() {
    return *current.load();
}

void Clock::setInstance(const Clock* clock) {
    current.store(clock ? clock : &systemClock);
}
