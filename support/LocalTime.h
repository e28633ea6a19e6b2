#pragma once

#include "Types.h"

#include <QString>
#include <mutex>
#include <vector>

// One daylight-saving switch of Central European time: from day D (at 00:00) on, local time is
// C days ahead of UTC (2/24 in summer, 1/24 in winter).
struct SwitchRecord {
    DateTime D = 0;
    DateTime C = 0;
};

// The Central European switch table of 2001 to 2029 with its cached lookup, the two texts that
// describe the period in force at start and the next one, and the program's start time in UTC.
// The table and the texts are written only by the start and stop steps, before and after any
// other use, and are read without locking; the cache of UTCTimeCorr has its own lock.
class TimeTables {
public:
    // Builds the 58-entry table and the two texts from the local clock, and sets the process-wide
    // date separator to "/". A period that lies outside the table (a clock before 25/03/2001 or on
    // or after the last switch) gives an empty text.
    void InitDateArr();
    // Empties the table.
    void DoneDateArr();

    // The offset of the table entry in force at dt: 1/24 before the first switch (winter time),
    // 0 from the last switch (28/10/2029) on, and 0 while the table is empty.
    DateTime CalcTimeCorr_(DateTime dt) const;
    // CalcTimeCorr_ with a one-entry cache: a dt less than a day away from the last one computed
    // gets that offset again, even across a switch.
    DateTime UTCTimeCorr(DateTime dt);
    void resetCache();

    // The start and stop steps of the time part of the general library: reset the cache, build the
    // table and take the start time in UTC; and on stop, empty the table and clear the texts.
    void start();
    void stop();

    const std::vector<SwitchRecord>& DateArr() const { return dateArr_; }
    int DateCnt() const { return int(dateArr_.size()); }
    // Despite their names: the period in force at start, and the one that follows it.
    QString txtZomertijd() const { return txtZomertijd_; }
    QString txtWintertijd() const { return txtWintertijd_; }
    // The start time in UTC, by the table (local clock minus UTCTimeCorr).
    DateTime ExeStartDT() const { return exeStartDT_; }

private:
    std::vector<SwitchRecord> dateArr_;
    QString txtZomertijd_;
    QString txtWintertijd_;
    DateTime exeStartDT_ = 0;

    std::mutex datelock_;
    DateTime lastTimeCorr_ = 0;
    DateTime lastDT_ = 0;
};

// The process's tables, used by the free functions below.
TimeTables& processTimeTables();

// The local clock (date and time, millisecond resolution), from Clock::instance().
DateTime CETtime();
// Local time to UTC with the zone's current offset, whatever the zone: a local time in the other
// half of the year is converted with today's offset.
DateTime LocalToUTC(DateTime LocalTime);
// The current time in UTC, from one reading of the local clock.
DateTime UTC();

DateTime CalcTimeCorr_(DateTime dt);
DateTime UTCTimeCorr(DateTime dt);
void InitDateArr();
void DoneDateArr();
QString txtZomertijd();
QString txtWintertijd();
DateTime ExeStartDT();
