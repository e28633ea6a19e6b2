#pragma once

#include "Exceptions.h"

#include <QFile>
#include <QString>
#include <cstdint>

// A file stream that keeps account of every file it has open. Opening retries for about 21 seconds
// (21 cycles of up to a second, 10 ms between tries) before it fails with "Fout 3 bij openen van ...";
// every open stream is in the open-file list, with who opened it and when, so that the end check can
// report files that were never closed. Opens and closes slower than a second go to the debug log.
// Streams may be created and destroyed on any thread.
class TQVFileStream : public QFile {
public:
    // Throws Exception when the file cannot be opened; the failure is also logged and reported.
    TQVFileStream(const QString& FileName, QIODevice::OpenMode fm, const QString& Caller);
    ~TQVFileStream() override;

    TQVFileStream(const TQVFileStream&) = delete;
    TQVFileStream& operator=(const TQVFileStream&) = delete;

    bool OK = false;                // the underlying file is open
    std::uint32_t fThreadID = 0;    // the creating thread
    QString fName;                  // the file name as passed
    QString fCaller;                // who opened the file
    std::int64_t OpenTickCount = 0; // tick count at creation
};

// Start check (module start): empties the open-file list and sets the counters to 0.
void initfilecheck();
// End check (module end): reports the streams still open and unbalanced counters.
void donefilecheck();

// Creations minus destructions, and file locks minus unlocks.
int FSCreateCount();
int FileLockCount();
// Streams in the open-file list now.
int openFileStreams();

// The developer debug log: the executable's path with ".DbgLog" as extension, written only on a
// developer machine. The first line of a run empties the file. Each line is the milliseconds since
// the previous line (10 wide), ":  " and the text. Throws Exception when the file cannot be written.
void DbgLog(const QString& text);
// Module start of the debug log: the next line starts a new file.
void initDbgLog();
// Where the debug log goes; empty restores the default beside the executable (tests).
void setDbgLogFileName(const QString& fileName);
QString dbgLogFileName();
