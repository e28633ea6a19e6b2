#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// One traced module: its name and the tick count at which its start or stop began.
struct TUnitInfo {
    QString UnitName;
    std::int64_t tc = 0;
};

// The opt-in start-up trace (module "uKAVU_Debug"): "dbglog.txt" in the executable's folder, written
// in Windows-1252 and only while that file exists; it is never created. Every module writes one
// line when it starts and one when it stops, with the time each step took; the begin and end calls
// are checked for pairing, and the first pairing error switches module lines off for the rest of
// the run (Err is sticky), while dbgLog and the init-action lines go on.
//
// The state is kept on the thread that starts and stops the modules and runs the windows; it is not
// locked. Tests make their own instance on a folder of their own.
class DebugTrace {
public:
    // folder: where "dbglog.txt" is looked for; empty means the folder of the running executable.
    explicit DebugTrace(QString folder = {});

    // The trace of the process.
    static DebugTrace& instance();

    void setFolder(const QString& folder);
    QString fileName() const;

    // Appends txt unchanged (no line break added) when the file exists; a failure drops the text.
    void dbgLog(const QString& txt) const;

    // Start and stop of the trace module itself: the start-of-run separator, and the closing " OK. "
    // after a clean run (every module stopped, no pairing error).
    void start();
    void stop();

    // Module lines; each pair makes one line: the begin writes time and name, the end the elapsed time.
    void LogInitializationBegin(const QString& AUnitname);
    void LogInitializationEnd(const QString& AUnitname);
    void LogFinalizationBegin(const QString& AUnitname);
    void LogFinalizationEnd(const QString& AUnitname);

    // Init-action lines of the windows; no pairing checks.
    void LogInitBegin(const QString& AUnitname);
    void LogInitEnd(const QString& AUnitname);

    // Pads s on the right with blanks to at least width characters; never cuts.
    static QString allign(const QString& s, int width);
    // Indent blanks.
    QString IndentStr() const;

    int Indent() const { return Indent_; }
    bool InitBusy() const { return InitBusy_; }
    bool DoneBusy() const { return DoneBusy_; }
    bool Err() const { return Err_; }
    const std::vector<TUnitInfo>& UnitInfo() const { return UnitInfo_; }

private:
    QString now() const;                             // current time of day, long time format
    static std::int64_t ticks();                     // the 32-bit tick counter, upper half 0
    TUnitInfo* entry(int index);                     // nullptr when out of range
    bool entryHolds(int index, const QString& name); // exact, case-sensitive

    QString folder_;
    int Indent_ = 0;
    std::vector<TUnitInfo> UnitInfo_;
    bool InitBusy_ = false;
    bool DoneBusy_ = false;
    bool Err_ = false;
    std::int64_t tcnt_ = 0;
};

// The same operations on the process trace, for callers that have no instance at hand.
void dbgLog(const QString& txt);
void LogInitializationBegin(const QString& AUnitname);
void LogInitializationEnd(const QString& AUnitname);
void LogFinalizationBegin(const QString& AUnitname);
void LogFinalizationEnd(const QString& AUnitname);
void LogInitBegin(const QString& AUnitname);
void LogInitEnd(const QString& AUnitname);
