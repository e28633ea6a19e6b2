/*
 * Appends timed trace lines to dbglog.txt through one DebugTrace object per process, reached by
 * instance() or the free functions at the end. Each module's initialization begin records its name
 * and tick count in UnitInfo_ at the slot Indent_ and writes the start of a line. The matching end
 * finishes that line with the elapsed time and moves Indent_ one level deeper. Finalization walks
 * back: its begin steps Indent_ down and expects the same name in that slot, so modules must stop
 * in the reverse of their start order. InitBusy_ and DoneBusy_ catch a begin without its end; the
 * first such error sets Err_ and silences the module calls.
 */
#include "DebugTrace.h"

#include "Ansi.h"
#include "Clock.h"
#include "Conversions.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>

namespace {
const QString crlf = QStringLiteral("\r\n");
constexpr int nameWidth = 60;
constexpr int timeWidth = 15;

// Closes a module line: an elapsed time of 42 gives "Rdy (42 ms)", 11 characters padded with four
// blanks to the 15-character column.
QString rdy(std::int64_t elapsed) {
    return DebugTrace::allign(QStringLiteral("Rdy (") + QString::number(elapsed) + QStringLiteral(" ms)"), timeWidth);
}
} // namespace

DebugTrace::DebugTrace(QString folder) : folder_(std::move(folder)) {}

DebugTrace& DebugTrace::instance() {
    static DebugTrace trace;
    return trace;
}

void DebugTrace::setFolder(const QString& folder) {
    folder_ = folder;
}

QString DebugTrace::fileName() const {
    return QDir(folder_.isEmpty() ? exeDir() : folder_).filePath(QStringLiteral("dbglog.txt"));
}

void DebugTrace::dbgLog(const QString& txt) const {
    // ExistingOnly: the trace is switched on by creating the file, so it is never created here.
    QFile file(fileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return;
    file.write(toAnsi(txt));
    file.close();
}

void DebugTrace::start() {
    // Clears the pairing flags, so a start also lifts a sticky error left by an earlier run in
    // this process.
    InitBusy_ = false;
    DoneBusy_ = false;
    Err_ = false;
    dbgLog(QStringLiteral("\r\n________________ ") + dateTimeToStr(Clock::instance().localNow()) +
           QStringLiteral(" ________________\r\n\r\n"));
    Indent_ = 0;
}

void DebugTrace::stop() {
    // A run where more modules started than stopped leaves Indent_ above 0 and gets no OK.
    if (Indent_ == 0 && !Err_)
        dbgLog(now() + QStringLiteral(" OK. "));
    UnitInfo_.clear();
    UnitInfo_.shrink_to_fit();
}

void DebugTrace::LogInitializationBegin(const QString& AUnitname) {
    if (Err_)
        return;
    if (InitBusy_ || DoneBusy_) {
        dbgLog(QStringLiteral("\r\nNested InitBusy\r\n"));
        Err_ = true;
        return;
    }
    InitBusy_ = true;
    // Once Indent_ reaches the table's size, the table grows to ten slots past the current depth;
    // the first module on an empty table makes ten slots.
    if (Indent_ >= int(UnitInfo_.size()))
        UnitInfo_.resize(std::size_t(Indent_) + 10);
    if (TUnitInfo* info = entry(Indent_)) {
        info->UnitName = AUnitname;
        info->tc = ticks();
    }
    // No line end here: LogInitializationEnd appends the elapsed time to this same line.
    dbgLog(now() + QLatin1Char(' ') + allign(IndentStr() + QStringLiteral("Init ") + AUnitname, nameWidth));
}

void DebugTrace::LogInitializationEnd(const QString& AUnitname) {
    if (Err_)
        return;
    if (!InitBusy_ || DoneBusy_) {
        dbgLog(QStringLiteral("\r\nNested InitBusy. Runtime error in initialization ?\r\n"));
        Err_ = true;
        return;
    }
    InitBusy_ = false;
    if (!entryHolds(Indent_, AUnitname))
        dbgLog(QStringLiteral("\r\nUnit name error ! Unit:") + AUnitname + crlf);
    else
        dbgLog(rdy(ticks() - entry(Indent_)->tc) + crlf);
    // The next module to start nests one level deeper, using the next slot and one more indent
    // blank.
    ++Indent_;
}

void DebugTrace::LogFinalizationBegin(const QString& AUnitname) {
    if (Err_)
        return;
    if (InitBusy_ || DoneBusy_) {
        dbgLog(QStringLiteral("\r\nnested DoneBusy. Runtime error in initialization/finalization ?\r\n"));
        Err_ = true;
        return;
    }
    DoneBusy_ = true;
    // With A started before B, Indent_ is 2. Done B steps to 1 and must find B there; Done A steps
    // to 0 and finds A.
    --Indent_;
    if (!entryHolds(Indent_, AUnitname)) {
        dbgLog(now() + QStringLiteral(" Unit done name error ! ") + AUnitname + crlf);
        // On a name mismatch DoneBusy_ stays set, so the matching LogFinalizationEnd still pairs
        // and reports the name error again.
        return;
    }
    entry(Indent_)->tc = ticks();
    dbgLog(now() + QLatin1Char(' ') + allign(IndentStr() + QStringLiteral("Done ") + AUnitname, nameWidth));
}

void DebugTrace::LogFinalizationEnd(const QString& AUnitname) {
    if (Err_)
        return;
    if (InitBusy_ || !DoneBusy_) {
        dbgLog(QStringLiteral("\r\nnested DoneBusy. Runtime error in finalization ?\r\n"));
        Err_ = true;
        return;
    }
    DoneBusy_ = false;
    if (!entryHolds(Indent_, AUnitname))
        dbgLog(QStringLiteral("Unit name error !\r\n"));
    else
        dbgLog(rdy(ticks() - entry(Indent_)->tc) + crlf);
}

void DebugTrace::LogInitBegin(const QString& AUnitname) {
    dbgLog(now() + QLatin1Char(' ') + AUnitname + QStringLiteral(".Init();"));
    // Only one start tick is kept, so a second LogInitBegin before its end restarts the
    // measurement.
    tcnt_ = ticks();
}

void DebugTrace::LogInitEnd(const QString& AUnitname) {
    Q_UNUSED(AUnitname);
    dbgLog(QString::number(ticks() - tcnt_) + QStringLiteral(" ms)") + crlf);
}

QString DebugTrace::allign(const QString& s, int width) {
    return s.leftJustified(width, QLatin1Char(' '), false);
}

QString DebugTrace::IndentStr() const {
    // More finalizations than initializations drive Indent_ below 0; qMax then keeps the indent
    // empty.
    return QString(qMax(Indent_, 0), QLatin1Char(' '));
}

QString DebugTrace::now() const {
    return timeOfDayToStr(Clock::instance().localNow());
}

std::int64_t DebugTrace::ticks() {
    return std::int64_t(Clock::instance().tickCount());
}

TUnitInfo* DebugTrace::entry(int index) {
    if (index < 0 || index >= int(UnitInfo_.size()))
        return nullptr;
    return &UnitInfo_[std::size_t(index)];
}

bool DebugTrace::entryHolds(int index, const QString& name) {
    const TUnitInfo* info = entry(index);
    return info && info->UnitName == name;
}

void dbgLog(const QString& txt) {
    DebugTrace::instance().dbgLog(txt);
}
void LogInitializationBegin(const QString& AUnitname) {
    DebugTrace::instance().LogInitializationBegin(AUnitname);
}
void LogInitializationEnd(const QString& AUnitname) {
    DebugTrace::instance().LogInitializationEnd(AUnitname);
}
void LogFinalizationBegin(const QString& AUnitname) {
    DebugTrace::instance().LogFinalizationBegin(AUnitname);
}
void LogFinalizationEnd(const QString& AUnitname) {
    DebugTrace::instance().LogFinalizationEnd(AUnitname);
}
void LogInitBegin(const QString& AUnitname) {
    DebugTrace::instance().LogInitBegin(AUnitname);
}
void LogInitEnd(const QString& AUnitname) {
    DebugTrace::instance().LogInitEnd(AUnitname);
}
