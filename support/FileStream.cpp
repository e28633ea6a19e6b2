/*
 * Keeps a process-wide account of open TQVFileStream objects and writes a developer debug log
 * beside the executable. The constructor retries the open, then registers the stream in filelist
 * under filelistlock and raises fsCreateCount. The destructor clears its slot, lowers the count
 * and closes the file, so initfilecheck at module start and donefilecheck at module end bracket
 * the life of every stream. Failures and slow opens or closes go to DbgLog through tryDbgLog,
 * which swallows DbgLog's own errors. filelistlock may be held while DbgLog takes DbgLogLock,
 * never the other way round.
 */
#include "FileStream.h"

#include "Ansi.h"
#include "Clock.h"
#include "Conversions.h"
#include "Environment.h"
#include "Reporter.h"

#include <QFileInfo>
#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {
constexpr int openCycles = 21;
constexpr std::int64_t cycleMs = 1000;
constexpr int retrySleepMs = 10;
constexpr std::int64_t slowMs = 1000;
constexpr std::size_t listGrowth = 1024;

// The open-file list and its counters, under filelistlock. Slots of destroyed streams stay empty.
std::mutex filelistlock;
std::vector<TQVFileStream*> filelist;
// filelistcnt counts every slot ever used, empty ones included; every scan runs up to it rather
// than to the vector size.
int filelistcnt = 0;
int fsCreateCount = 0;
int fileLockCount = 0;

// The debug log, under DbgLogLock. Lock order: filelistlock before DbgLogLock.
std::mutex DbgLogLock;
QString DbgLog_fn;
std::int64_t DbgLog_T = 0;
QString dbgLogOverride;

std::int64_t ticks() {
    return std::int64_t(Clock::instance().tickCount());
}

// Elapsed milliseconds as an absolute difference of tick counts.
std::int64_t since(std::int64_t tick) {
    return std::llabs(ticks() - tick);
}

QString ms(std::int64_t value) {
    return QString::number(value);
}

QString withoutFolder(const QString& fileName) {
    return QFileInfo(fileName).fileName();
}

QString defaultDbgLogFileName() {
    const QFileInfo exe(runningExecutablePath());
    // /opt/x/prog.bin gives /opt/x/prog.DbgLog, and a program without an extension, /opt/x/prog,
    // gives the same name.
    const QString base = exe.suffix().isEmpty() ? exe.fileName() : exe.completeBaseName();
    return exe.path() + QLatin1Char('/') + base + QStringLiteral(".DbgLog");
}

// A failing debug log must not hide the failure being reported.
void tryDbgLog(const QString& text) {
    try {
        DbgLog(text);
    } catch (const Exception&) {
    }
}

// Puts the stream into the first empty slot, or appends it. Caller holds filelistlock.
void addToList(TQVFileStream* stream) {
    for (int i = 0; i < filelistcnt; ++i) {
        TQVFileStream*& slot = filelist[std::size_t(i)];
        // A stream found in a slot before the first empty one is a duplicate registration and
        // throws.
        if (slot == stream)
            throw Exception(QStringLiteral("fout 2 in TQVFilestream.create"));
        if (!slot) {
            slot = stream;
            return;
        }
    }
    // filelistcnt marks the end of the used slots; when it reaches the vector size, the vector
    // grows by listGrowth before the append.
    if (std::size_t(filelistcnt) == filelist.size())
        filelist.resize(filelist.size() + listGrowth);
    filelist[std::size_t(filelistcnt++)] = stream;
}

void reportCreateFailure(const QString& message, const QString& caller, const QString& fileName,
                         std::int64_t openTick) {
    {
        // The lock is held over the whole listing so that no stream is added or removed while it
        // is written; tryDbgLog then takes DbgLogLock inside it, in the allowed order.
        const std::lock_guard guard(filelistlock);
        tryDbgLog(QStringLiteral("QVFileCreate error: ") + message);
        tryDbgLog(QStringLiteral("New caller:") + caller + QStringLiteral(" FName:") + withoutFolder(fileName) +
                  QStringLiteral(" OpenTime ") + ms(since(openTick)));
        tryDbgLog(QStringLiteral("FileList:") + QString::number(filelistcnt));
        for (int i = 0; i < filelistcnt; ++i) {
            if (const TQVFileStream* s = filelist[std::size_t(i)])
                tryDbgLog(QStringLiteral("Caller:") + s->fCaller + QStringLiteral(" FName:") + withoutFolder(s->fName) +
                          QStringLiteral(" OpenTime ") + ms(since(s->OpenTickCount)));
        }
        beep();
    }
    reportMessage(QStringLiteral("fout"), message);
}
} // namespace

TQVFileStream::TQVFileStream(const QString& FileName, QIODevice::OpenMode fm, const QString& Caller) : QFile(FileName) {
    fName = FileName;
    fCaller = Caller;
    fThreadID = std::uint32_t(gettid());
    OK = false;
    OpenTickCount = ticks();
    try {
        const Clock& clock = Clock::instance();
        QString lastError;
        // Each cycle retries every 10 ms until an open succeeds or more than 1000 ms have passed;
        // lastError keeps the latest reason for the final message.
        for (int cycle = 0; cycle < openCycles && !OK; ++cycle) {
            const std::int64_t cycleStart = ticks();
            for (;;) {
                if (open(fm)) {
                    OK = true;
                    break;
                }
                lastError = errorString();
                clock.sleepMs(retrySleepMs);
                if (since(cycleStart) > cycleMs)
                    break;
            }
        }
        if (!OK)
            throw Exception(QStringLiteral("Fout 3 bij openen van ") + FileName + QLatin1Char(' ') + lastError +
                            QStringLiteral(" door ") + Caller + QStringLiteral(" in ") + ms(since(OpenTickCount)) +
                            QStringLiteral(" ms"));
        // This guard lives inside the try block and is released before the catch, where
        // reportCreateFailure takes filelistlock again.
        const std::lock_guard guard(filelistlock);
        addToList(this);
        ++fsCreateCount;
    } catch (const Exception& e) {
        reportCreateFailure(e.message(), Caller, FileName, OpenTickCount);
        // The exception still leaves the constructor, so a failed stream never runs its destructor
        // and is never left in the list.
        throw;
    }
}

TQVFileStream::~TQVFileStream() {
    const std::int64_t openFor = since(OpenTickCount);
    // A stream open for more than 1000 ms, counted from its creation, is noted before it is
    // removed from the list.
    if (openFor > slowMs)
        tryDbgLog(QStringLiteral("File ") + fName + QStringLiteral(" heeft ") + ms(openFor) +
                  QStringLiteral(" opengestaan. Caller ") + fCaller);
    bool found = false;
    {
        const std::lock_guard guard(filelistlock);
        for (int i = 0; i < filelistcnt && !found; ++i) {
            TQVFileStream*& slot = filelist[std::size_t(i)];
            if (slot == this) {
                slot = nullptr;
                --fsCreateCount;
                found = true;
            }
        }
    }
    // A destructor cannot fail; a stream missing from the list (the list was reset under it) is
    // reported and the file is still closed.
    if (!found)
        reportMessage(QString(), QStringLiteral("fout in TQVFilesream.Destroy"));
    // OK guards the close, so only a file this stream opened is closed, and the close is timed on
    // its own, apart from the open time.
    if (OK) {
        const std::int64_t closeStart = ticks();
        close();
        OK = false;
        const std::int64_t closeTime = since(closeStart);
        if (closeTime > slowMs)
            tryDbgLog(QStringLiteral("Fileclose van ") + withoutFolder(fName) + QStringLiteral(" door ") + fCaller +
                      QStringLiteral(" duurde ") + ms(closeTime) + QStringLiteral(" ms."));
    }
}

void initfilecheck() {
    const std::lock_guard guard(filelistlock);
    // Streams still alive after this reset are no longer listed, so their destructors take the
    // not-found path.
    filelist.clear();
    filelistcnt = 0;
    fsCreateCount = 0;
    fileLockCount = 0;
}

void donefilecheck() {
    QString open;
    int created = 0;
    int locked = 0;
    {
        const std::lock_guard guard(filelistlock);
        for (int i = 0; i < filelistcnt; ++i) {
            if (const TQVFileStream* s = filelist[std::size_t(i)])
                open += s->fName + QLatin1Char(' ') + s->fCaller + QLatin1Char('\n');
        }
        created = fsCreateCount;
        locked = fileLockCount;
    }
    // Each name and caller of a stream still listed goes on its own line of one report.
    if (!open.isEmpty())
        reportMessage(QString(), open);
    // Both counters start at 0 in initfilecheck, so any other value here means creations and
    // destructions did not balance.
    if (created != 0 || locked != 0)
        reportMessage(QStringLiteral("Fout in code"), QStringLiteral("FSCreate/FSFree = ") + QString::number(created) +
                                                          QLatin1Char('\n') + QStringLiteral("FileLock/FileUnlock = ") +
                                                          QString::number(locked));
}

int FSCreateCount() {
    const std::lock_guard guard(filelistlock);
    return fsCreateCount;
}

int FileLockCount() {
    const std::lock_guard guard(filelistlock);
    return fileLockCount;
}

int openFileStreams() {
    const std::lock_guard guard(filelistlock);
    int count = 0;
    for (int i = 0; i < filelistcnt; ++i)
        count += filelist[std::size_t(i)] ? 1 : 0;
    return count;
}

void DbgLog(const QString& text) {
    if (!isDeveloperMachine())
        return;
    const std::lock_guard guard(DbgLogLock);
    const bool firstLine = DbgLog_fn.isEmpty();
    // The first line of a run fixes the file name until initDbgLog clears it, so a later
    // setDbgLogFileName takes effect only after the next initDbgLog.
    if (firstLine) {
        DbgLog_T = ticks();
        DbgLog_fn = dbgLogOverride.isEmpty() ? defaultDbgLogFileName() : dbgLogOverride;
    }
    QFile file(DbgLog_fn);
    const QIODevice::OpenMode mode =
        firstLine ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::WriteOnly | QIODevice::Append;
    const QByteArray line =
        toAnsi(InttoStr(int(since(DbgLog_T)), 10) + QStringLiteral(":  ") + text + QStringLiteral("\r\n"));
    if (!file.open(mode) || file.write(line) != line.size() || !file.flush())
        throw Exception(QStringLiteral("Error: ") + file.errorString() + QStringLiteral(" in qvlib10.DbgLog on ") +
                        DbgLog_fn);
    file.close();
    DbgLog_T = ticks();
}

void initDbgLog() {
    const std::lock_guard guard(DbgLogLock);
    DbgLog_T = 0;
    DbgLog_fn.clear();
}

void setDbgLogFileName(const QString& fileName) {
    const std::lock_guard guard(DbgLogLock);
    dbgLogOverride = fileName;
}

QString dbgLogFileName() {
    const std::lock_guard guard(DbgLogLock);
    // Once a line has been written, the fixed name is returned even if the override has changed
    // since.
    if (!DbgLog_fn.isEmpty())
        return DbgLog_fn;
    return dbgLogOverride.isEmpty() ? defaultDbgLogFileName() : dbgLogOverride;
}
