/*
 * Checks the daylight-saving switch table and the clock-based UTC helpers. FakeClock, installed
 * through ScopedClock, fixes the local time and UTC bias that TimeTables and the free functions
 * read, and ScopedTimeZone switches the real C library zone for the system-clock test. Each table
 * test builds its tables through startedAt, so the table and its two texts are fixed by the clock
 * at InitDateArr. The lookup tests then check three things: CalcTimeCorr_ against the table, the
 * one-day cache behind UTCTimeCorr, and the process-wide copies used by the free functions.
 */
#include "Clock.h"
#include "Conversions.h"
#include "LocalTime.h"

#include <QByteArray>
#include <QDateTime>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <ostream>

// Lets GoogleTest show QString values in failure messages as quoted text instead of as raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// DateTime counts days, so offsets and spans are fractions of a day: two hours here, one hour and
// one millisecond below; the table's C values are compared against these.
constexpr DateTime summer = 2.0 / 24.0;
constexpr DateTime winter = 1.0 / 24.0;
constexpr DateTime oneMs = 1.0 / 86400000.0;

// Builds a DateTime at a whole minute by adding the day number and the fraction of the day.
DateTime at(int y, int mo, int d, int h = 0, int mi = 0) {
    return encodeDate(y, mo, d) + encodeTime(h, mi, 0, 0);
}

// Stands in for the system clock while a ScopedClock holds it. UTC is local time plus the bias in
// minutes, so -120 turns 14:00 into 12:00.
class FakeClock : public Clock {
public:
    FakeClock(DateTime now, int bias) : now_(now), bias_(bias) {}
    DateTime localNow() const override { return now_; }
    int utcBiasMinutes() const override { return bias_; }

private:
    DateTime now_;
    int bias_;
};

// Sets TZ for the lifetime of the object and restores the previous zone.
class ScopedTimeZone {
public:
    // Whether TZ was set is kept apart from its value, because an unset variable and an empty one
    // are restored differently.
    explicit ScopedTimeZone(const char* zone) : hadValue_(qEnvironmentVariableIsSet("TZ")), saved_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        // tzset makes the C library reread TZ, so localtime_r in the test sees the new zone at
        // once.
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadValue_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        // Rereads the restored TZ so later tests are back in the zone they started in.
        tzset();
    }

private:
    bool hadValue_;
    QByteArray saved_;
};

// Turns Qt's Julian day into the DateTime day count and adds the elapsed fraction of the day. This
// gives an independent UTC reading to bracket UTC() with.
DateTime utcNowFromQt() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return DateTime(now.date().toJulianDay() - 2415019) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

// InitDateArr reads the clock while it runs, so the fake clock is installed first; its scope ends
// on return, after the table and texts are built.
TimeTables& startedAt(TimeTables& tables, DateTime localNow) {
    FakeClock clock(localNow, -60);
    ScopedClock scope(clock);
    tables.InitDateArr();
    return tables;
}

} // namespace

TEST(LocalTime, SwitchTableHoldsTheLastSundaysOfMarchAndOctober) {
    TimeTables tables;
    startedAt(tables, at(2024, 12, 14));
    // Two entries per year, March then October, give 58 entries for 29 years.
    ASSERT_EQ(tables.DateCnt(), 58);
    for (int i = 0; i < 58; ++i) {
        const SwitchRecord& e = tables.DateArr()[std::size_t(i)];
        // Entry i belongs to year first year + i/2; even entries are March and odd ones October,
        // e.g. entry 46 is the March entry 23 years in.
        const int year = 2001 + i / 2;
        const int month = i % 2 == 0 ? 3 : 10;
        // The last Sunday: 31st of the month minus the days since the preceding Sunday
        // (day 1 of the count, 31 December 1899, was a Sunday).
        const DateTime last = encodeDate(year, month, 31);
        // If the 31st is itself a Sunday, last - 1 is a multiple of 7, fmod gives 0 and the 31st
        // is kept.
        const DateTime lastSunday = last - std::fmod(last - 1, 7.0);
        EXPECT_DOUBLE_EQ(e.D, lastSunday) << "entry " << i;
        // C is the offset in force from D on: two hours from March, one hour from October.
        EXPECT_DOUBLE_EQ(e.C, month == 3 ? summer : winter) << "entry " << i;
    }
    EXPECT_EQ(DatetoStr(tables.DateArr().front().D, "dd/mm/yyyy"), "25/03/2001");
    EXPECT_EQ(DatetoStr(tables.DateArr()[46].D, "dd/mm/yyyy"), "31/03/2024");
    EXPECT_EQ(DatetoStr(tables.DateArr()[49].D, "dd/mm/yyyy"), "26/10/2025");
    EXPECT_EQ(DatetoStr(tables.DateArr().back().D, "dd/mm/yyyy"), "28/10/2029");

    // DoneDateArr empties the table, and a lookup in an empty table falls back to zero.
    tables.DoneDateArr();
    EXPECT_EQ(tables.DateCnt(), 0);
    EXPECT_DOUBLE_EQ(tables.CalcTimeCorr_(at(2024, 7, 12)), 0.0) << "an empty table gives no offset";
}

// txtZomertijd describes the period in force at the start time and txtWintertijd the next one,
// whichever season each is.
TEST(LocalTime, TextsDescribeThePeriodInForceAndTheNext) {
    struct Case {
        DateTime start;
        const char* current;
        const char* next;
    };
    const Case cases[] = {
        {at(2024, 12, 14), "Winter GMT+1 uur vanaf 27/10/2024", "Zomer GMT+2 uur vanaf 30/03/2025"},
        {at(2025, 3, 30, 8), "Zomer GMT+2 uur vanaf 30/03/2025", "Winter GMT+1 uur vanaf 26/10/2025"},
        // At exactly midnight of the switch day the switch does not count yet; a millisecond later it does.
        {at(2025, 3, 30), "Winter GMT+1 uur vanaf 27/10/2024", "Zomer GMT+2 uur vanaf 30/03/2025"},
        {at(2025, 3, 30) + oneMs, "Zomer GMT+2 uur vanaf 30/03/2025", "Winter GMT+1 uur vanaf 26/10/2025"},
        // Outside the table the missing period is empty.
        {at(2000, 6, 1), "", "Zomer GMT+2 uur vanaf 25/03/2001"},
        {at(2029, 10, 28, 12), "Winter GMT+1 uur vanaf 28/10/2029", ""},
    };
    // A fresh table per case, because the texts are fixed by the clock at InitDateArr.
    for (const Case& c : cases) {
        TimeTables tables;
        startedAt(tables, c.start);
        EXPECT_EQ(tables.txtZomertijd(), c.current) << dateTimeToStr(c.start).toStdString();
        EXPECT_EQ(tables.txtWintertijd(), c.next) << dateTimeToStr(c.start).toStdString();
    }
}

TEST(LocalTime, CalcTimeCorrLooksUpTheTable) {
    TimeTables tables;
    startedAt(tables, at(2024, 12, 14));
    struct Case {
        DateTime dt;
        DateTime expected;
    };
    // A date takes the C of the latest switch at or before it, unlike the texts, where midnight of
    // the switch day does not count yet. Dates before the first switch get winter time, and dates
    // from the last switch on get 0, so the last entry only closes the range.
    const Case cases[] = {
        {at(2024, 7, 12), summer},
        {at(2024, 1, 1), winter},
        {at(2024, 10, 27), winter},         // a switch date already has the new offset
        {at(2024, 10, 27) - oneMs, summer}, //
        {at(2029, 11, 1), 0},               // from the last switch on the table gives no offset
        {at(2029, 10, 28), 0},              //
        {at(2029, 10, 27, 23, 59), summer}, //
        {at(2001, 3, 25), summer},          // the first switch
        {at(2001, 3, 24, 23, 59), winter},  // before the table: winter time
        {at(1990, 7, 1), winter},           //
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(tables.CalcTimeCorr_(c.dt), c.expected) << dateTimeToStr(c.dt).toStdString();
}

TEST(LocalTime, UTCTimeCorrReusesItsOffsetWithinADay) {
    TimeTables tables;
    startedAt(tables, at(2024, 12, 14));
    struct Step {
        DateTime dt;
        DateTime expected;
    };
    // The cache keeps the time of its last real lookup and does not move on hits. So 23:00 the day
    // before the switch looks up summer, and noon after the switch is 13 h later and reuses it.
    // The next midnight is 25 h later and looks up winter; 01:00 is 23 h before that and reuses
    // it; 23:00 the day before is 25 h back and looks up summer.
    const Step steps[] = {
        {at(2024, 10, 26, 23), summer},
        {at(2024, 10, 27, 12), summer}, // less than a day later, although the switch lies between
        {at(2024, 10, 28), winter},
        {at(2024, 10, 27, 1), winter},  // less than a day back: cached
        {at(2024, 10, 26, 23), summer}, // a day or more back: looked up again
    };
    for (const Step& s : steps)
        EXPECT_DOUBLE_EQ(tables.UTCTimeCorr(s.dt), s.expected) << dateTimeToStr(s.dt).toStdString();

    tables.resetCache();
    // A lookup would give winter time for a date this early, so the 0 must come from the reset
    // cache entry.
    EXPECT_DOUBLE_EQ(tables.UTCTimeCorr(0.5), 0.0) << "within a day of the reset cache entry";
}

TEST(LocalTime, StartSetsTheDateSeparatorAndTheStartTimeInUtc) {
    // processFormats is process-wide and start() changes it, so it is saved here and restored at
    // the end.
    const FormatSettings saved = processFormats();
    processFormats().DateSeparator = '-';
    TimeTables tables;
    {
        FakeClock clock(at(2024, 7, 14, 14), -120);
        ScopedClock scope(clock);
        tables.start();
    }
    EXPECT_EQ(processFormats().DateSeparator, QChar('/'));
    // dateTimeToStr uses the process formats, so after start() dates show with slashes.
    EXPECT_EQ(dateTimeToStr(at(2024, 7, 14, 14)), "14/07/2024 14:00:00");
    // ExeStartDT is the clock's local time turned into UTC: 14:00 with bias -120 gives 12:00.
    EXPECT_DOUBLE_EQ(tables.ExeStartDT(), at(2024, 7, 14, 12));
    EXPECT_FALSE(tables.txtZomertijd().isEmpty());

    // stop() clears both the table and the texts.
    tables.stop();
    EXPECT_EQ(tables.DateCnt(), 0);
    EXPECT_TRUE(tables.txtZomertijd().isEmpty());
    EXPECT_TRUE(tables.txtWintertijd().isEmpty());
    processFormats() = saved;
}

TEST(LocalTime, UtcAppliesTheZonesCurrentBias) {
    struct Case {
        int bias;
        DateTime local;
        DateTime expectedUtc;
    };
    const Case cases[] = {
        {-120, at(2024, 7, 14, 14), at(2024, 7, 14, 12)},   // Central European summer time
        {-60, at(2024, 7, 14, 14), at(2024, 7, 14, 13)},    // winter time
        {0, at(2024, 7, 14, 14), at(2024, 7, 14, 14)},      // UTC
        {-540, at(2024, 7, 14, 2), at(2024, 7, 13, 17)},    // Tokyo, no daylight saving: back across midnight
        {150, at(2024, 7, 14, 22, 30), at(2024, 7, 15, 1)}, // Newfoundland daylight time
    };
    // With bias -540, 02:00 minus nine hours is 17:00 the day before; with +150, 22:30 plus 2:30
    // is 01:00 the next day. EXPECT_NEAR allows for rounding in the fraction of a day.
    for (const Case& c : cases) {
        FakeClock clock(c.local, c.bias);
        ScopedClock scope(clock);
        EXPECT_NEAR(UTC(), c.expectedUtc, oneMs) << "bias " << c.bias;
        EXPECT_NEAR(LocalToUTC(c.local), c.expectedUtc, oneMs) << "bias " << c.bias;
        // CETtime returns the clock's local time without any offset.
        EXPECT_DOUBLE_EQ(CETtime(), c.local);
    }
}

// The real clock under several zones, compared with Qt's own UTC clock.
TEST(LocalTime, UtcOfTheSystemClockIsUtcInEveryZone) {
    for (const char* zone : {"Europe/Amsterdam", "Asia/Tokyo", "UTC", "America/St_Johns", "Asia/Kolkata"}) {
        // The zone is restored at the end of each iteration, before the next one is set.
        ScopedTimeZone tz(zone);
        const DateTime before = utcNowFromQt();
        const DateTime utc = UTC();
        const DateTime after = utcNowFromQt();
        // UTC() is read between two Qt readings, with one millisecond of slack for rounding.
        EXPECT_GE(utc, before - oneMs) << zone;
        EXPECT_LE(utc, after + oneMs) << zone;
        EXPECT_NEAR(utc, before, 1.0 / 86400.0) << zone;

        const time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        // tm_gmtoff counts seconds east of UTC, and the bias has the opposite sign in minutes;
        // e.g. Kolkata's 19800 s gives -330.
        EXPECT_EQ(Clock::instance().utcBiasMinutes(), -int(local.tm_gmtoff / 60)) << zone;
    }
}

TEST(LocalTime, FreeFunctionsUseTheProcessTables) {
    const FormatSettings saved = processFormats();
    {
        FakeClock clock(at(2024, 12, 14), -60);
        ScopedClock scope(clock);
        // The free InitDateArr fills the process table under the fake clock, so the texts below
        // follow from its time.
        InitDateArr();
    }
    EXPECT_EQ(txtZomertijd(), "Winter GMT+1 uur vanaf 27/10/2024");
    EXPECT_EQ(txtWintertijd(), "Zomer GMT+2 uur vanaf 30/03/2025");
    EXPECT_DOUBLE_EQ(CalcTimeCorr_(at(2024, 7, 12)), summer);
    EXPECT_DOUBLE_EQ(UTCTimeCorr(at(2024, 7, 12)), summer);
    // Empties the process table again so later tests start without it.
    DoneDateArr();
    EXPECT_EQ(processTimeTables().DateCnt(), 0);
    processFormats() = saved;
}
