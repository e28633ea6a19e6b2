#pragma once

#include "TempFiles.h"

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

// A file replaced as a whole: the bytes go to a temporary file beside it, which is flushed to disk
// and then takes the file's place at commit. Every write is checked, so a full disk or a file size
// limit is an error and never a shorter file. Any failure throws Exception naming the file and the
// system's reason ("No space left on device"); the old file then stays as it was and the temporary
// file is removed, as it is when the object goes away without commit. An existing file keeps its
// permissions; a symbolic link is followed, so the file it points to is replaced.
//
// The temporary file is named "." + the file's name + ".brimfold-" + six letters or digits; while it
// exists it is listed for the signal handler of removeTempFilesOnSignals, and removeStaleExportFiles
// removes what a killed run left. A target that is a FIFO or a character device (/dev/null, a
// terminal, /dev/stdout) is not replaced: the bytes are written into it as they come, and commit
// only ends the write. Any other kind of file that is not a regular file (a block device, a socket)
// is refused.
class ReplacedFile {
public:
    explicit ReplacedFile(const QString& path);
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    void write(std::string_view bytes);
    void commit();

    // Why path cannot be replaced (no name, its folder is missing or cannot be written, it is a
    // folder, a read-only file, a block device or a socket), or an empty text when nothing stands in
    // the way. Creates nothing.
    static QString obstacle(const QString& path);

private:
    [[noreturn]] void fail(const QString& reason);
    [[noreturn]] void failErrno(int err);
    void writeThrough(const char* p, std::size_t n);
    void flushBuffer();
    void discard() noexcept;
    void openTemporary();

    QString path_;
    QByteArray target_; // the file replaced, a symbolic link followed
    QByteArray temp_;   // empty once committed or removed
    int fd_ = -1;
    bool direct_ = false; // written into as it is: a FIFO or a character device
    std::string buffer_;
    SignalListedFile listed_; // the temporary file, for the signal handler
};

// Replaces the file at path with bytes, as ReplacedFile does.
void writeReplacedFile(const QString& path, std::string_view bytes);

// Removes the temporary files of ReplacedFile in folder that killed runs left: regular files of this
// user named as ReplacedFile names them, unchanged for minAgeSeconds. Returns how many were removed.
int removeStaleExportFiles(const QString& folder, int minAgeSeconds = 3600);
