/*
 * Builds a table of Central European daylight-saving switches from fixed date texts and tells, for
 * a given moment, how many days local time runs ahead of UTC. A one-day cache, guarded by a mutex,
 * sits in front of that lookup. start resets the cache, builds the table, derives the two period
 * texts from the current clock and records the start time in UTC, and stop empties the table and
 * the texts. One static TimeTables instance serves the free functions at the end, which only
 * forward to it, while UTC() and LocalToUTC read the zone's current bias from Clock without using
 * the table.
 */
#include "LocalTime.h"

#include "Clock.h"
#include "Conversions.h"

#include <cmath>

namespace {

// Offsets are in days, the unit of DateTime, so 2/24 is two hours.
constexpr DateTime summerTime = 2.0 / 24.0;
constexpr DateTime winterTime = 1.0 / 24.0;

// The last Sundays of March (summer time from then on) and October (winter time), 2001 to 2029.
constexpr const char* switchDates[] = {
    "25/03/2001", "28/10/2001", "31/03/2002", "27/10/2002", "30/03/2003", "26/10/2003", "28/03/2004", "31/10/2004",
    "27/03/2005", "30/10/2005", "26/03/2006", "29/10/2006", "25/03/2007", "28/10/2007", "30/03/2008", "26/10/2008",
    "29/03/2009", "25/10/2009", "28/03/2010", "31/10/2010", "27/03/2011", "30/10/2011", "25/03/2012", "28/10/2012",
    "31/03/2013", "27/10/2013", "30/03/2014", "26/10/2014", "29/03/2015", "25/10/2015", "27/03/2016", "30/10/2016",
    "26/03/2017", "29/10/2017", "25/03/2018", "28/10/2018", "31/03/2019", "27/10/2019", "29/03/2020", "25/10/2020",
    "28/03/2021", "31/10/2021", "27/03/2022", "30/10/2022", "26/03/2023", "29/10/2023", "31/03/2024", "27/10/2024",
    "30/03/2025", "26/10/2025", "29/03/2026", "25/10/2026", "28/03/2027", "31/10/2027", "26/03/2028", "29/10/2028",
    "25/03/2029", "28/10/2029",
};

// "Winter GMT+1 uur vanaf 27/10/2024", or "Zomer GMT+2 ..." for any other offset.
QString describePeriod(const SwitchRecord& entry) {
    // C is a fraction of a day, so 2/24 times 24 rounds to 2 and 1/24 rounds to 1.
    const int hours = int(std::lround(entry.C * 24.0));
    return QLatin1String(hours == 1 ? "Winter" : "Zomer") + QLatin1String(" GMT+") + QString::number(hours) +
           QLatin1String(" uur vanaf ") + DatetoStr(entry.D, QStringLiteral("dd/mm/yyyy"));
}

} // namespace

void TimeTables::InitDateArr() {
    dateArr_.clear();
    // This is set before the parsing below because every text in switchDates separates its fields
    // with '/'.
    processFormats().DateSeparator = QLatin1Char('/');
    dateArr_.reserve(std::size(switchDates));
    // The list starts with a March date and alternates, so even indices get summer time and odd
    // indices get winter time.
    bool summer = true;
    for (const char* text : switchDates) {
        dateArr_.push_back({DateTime(StrToDate(QLatin1String(text))), summer ? summerTime : winterTime});
        summer = !summer;
    }

    // The loop stops at the first switch not yet passed. For a clock on 1 June 2024 that is index
    // 47 (27/10/2024), so the period in force is index 46 (31/03/2024, GMT+2) and the next one is
    // winter from 27/10/2024.
    std::size_t i = 0;
    while (i < dateArr_.size() && CETtime() > dateArr_[i].D)
        ++i;
    txtZomertijd_ = i > 0 ? describePeriod(dateArr_[i - 1]) : QString();
    txtWintertijd_ = i < dateArr_.size() ? describePeriod(dateArr_[i]) : QString();
}

void TimeTables::DoneDateArr() {
    dateArr_.clear();
    dateArr_.shrink_to_fit();
}

// A linear scan finds the first switch later than dt and returns the offset of the entry before
// it. A dt equal to a switch day's D counts as already switched.
DateTime TimeTables::CalcTimeCorr_(DateTime dt) const {
    if (dateArr_.empty())
        return 0;
    if (dt < dateArr_.front().D)
        return winterTime;
    for (std::size_t i = 1; i < dateArr_.size(); ++i) {
        if (dateArr_[i].D > dt)
            return dateArr_[i - 1].C;
    }
    return 0;
}

DateTime TimeTables::UTCTimeCorr(DateTime dt) {
    const std::lock_guard<std::mutex> lock(datelock_);
    // The offset is recomputed only when dt is a day or more from the cached moment, and always
    // under datelock_, so concurrent callers never see a mismatched pair.
    if (std::fabs(dt - lastDT_) >= 1.0) {
        lastTimeCorr_ = CalcTimeCorr_(dt);
        lastDT_ = dt;
    }
    return lastTimeCorr_;
}

void TimeTables::resetCache() {
    const std::lock_guard<std::mutex> lock(datelock_);
    lastTimeCorr_ = 0;
    lastDT_ = 0;
}

void TimeTables::start() {
    // The cache is cleared first so that a value cached earlier cannot feed the start time. The
    // table is built before UTCTimeCorr runs, since an empty table would give 0.
    resetCache();
    InitDateArr();
    exeStartDT_ = CETtime() - UTCTimeCorr(CETtime());
}

void TimeTables::stop() {
    DoneDateArr();
    txtZomertijd_.clear();
    txtWintertijd_.clear();
}

TimeTables& processTimeTables() {
    static TimeTables tables;
    return tables;
}

DateTime CETtime() {
    return Clock::instance().localNow();
}

DateTime LocalToUTC(DateTime LocalTime) {
    // The bias is in minutes, and dividing by 1440, the minutes in a day, turns it into DateTime
    // days. It is added, so a bias of -60 moves local time back one hour.
    return LocalTime + DateTime(Clock::instance().utcBiasMinutes()) / 1440.0;
}

DateTime UTC() {
    // The clock and the zone's offset are two readings; should a switch fall between them, read again.
    const Clock& clock = Clock::instance();
    int bias = clock.utcBiasMinutes();
    DateTime local = clock.localNow();
    // The bias is reread at most three times; if it keeps changing, the last pair read is used.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int after = clock.utcBiasMinutes();
        if (after == bias)
            break;
        bias = after;
        local = clock.localNow();
    }
    return local + DateTime(bias) / 1440.0;
}

// The free functions from here on forward to the process-wide tables.
DateTime CalcTimeCorr_(DateTime dt) {
    return processTimeTables().CalcTimeCorr_(dt);
}

DateTime UTCTimeCorr(DateTime dt) {
    return processTimeTables().UTCTimeCorr(dt);
}

void InitDateArr() {
    processTimeTables().InitDateArr();
}

void DoneDateArr() {
    processTimeTables().DoneDateArr();
}

QString txtZomertijd() {
    return processTimeTables().txtZomertijd();
}

QString txtWintertijd() {
    return processTimeTables().txtWintertijd();
}

DateTime ExeStartDT() {
    return processTimeTables().ExeStartDT();
}
