#pragma once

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
class ReplacedFile {
public:
    explicit ReplacedFile(const QString& path);
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    void write(std::string_view bytes);
    void commit();

    // Why path cannot be replaced (no name, its folder is missing or cannot be written, it is a
    // folder or a read-only file), or an empty text when nothing stands in the way. Creates nothing.
    static QString Obstacle(const QString& path);

private:
    [[noreturn]] void fail(const QString& reason);
    [[noreturn]] void failErrno(int err);
    void writeThrough(const char* p, std::size_t n);
    void flushBuffer();
    void discard() noexcept;

    QString path_;
    QByteArray target_; // the file replaced, a symbolic link followed
    QByteArray temp_;   // empty once committed or removed
    int fd_ = -1;
    std::string buffer_;
};

// Replaces the file at path with bytes, as ReplacedFile does.
void WriteReplacedFile(const QString& path, std::string_view bytes);
