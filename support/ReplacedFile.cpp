#include "ReplacedFile.h"

#include "Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The file a path names, symbolic links followed (a dangling one to the file it would create).
QString targetOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

} // namespace

QString ReplacedFile::Obstacle(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("no file name was given");
    const QString target = targetOf(path);
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(folderName.constData(), &st) != 0) {
        if (errno == ENOENT)
            return QStringLiteral("the folder \"%1\" does not exist").arg(folder);
        return QStringLiteral("the folder \"%1\" cannot be used: %2").arg(folder, errnoText(errno));
    }
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("\"%1\" is not a folder").arg(folder);
    if (::access(folderName.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("the folder \"%1\" cannot be written: %2").arg(folder, errnoText(errno));
    const QByteArray targetName = QFile::encodeName(target);
    if (::stat(targetName.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("it is a folder");
        // A file without any write permission counts as read-only, also for a user that may write anyway.
        if ((st.st_mode & 0222) == 0 || ::access(targetName.constData(), W_OK) != 0)
            return QStringLiteral("the file is read-only");
    }
    return QString();
}

ReplacedFile::ReplacedFile(const QString& path) : path_(path) {
    if (const QString reason = Obstacle(path); !reason.isEmpty())
        fail(reason);
    const QFileInfo target(targetOf(path));
    target_ = QFile::encodeName(target.absoluteFilePath());
    struct stat old {};
    const bool exists = ::stat(target_.constData(), &old) == 0;
    // Created with the mode a new file gets (umask applied); an existing file's mode is copied below.
    const QByteArray stem = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()) + '.';
    for (int attempt = 0; fd_ < 0; ++attempt) {
        const QByteArray name = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            temp_ = name;
        else if (errno != EEXIST || attempt >= 100)
            failErrno(errno);
    }
    if (exists && ::fchmod(fd_, old.st_mode & 07777) != 0)
        failErrno(errno);
    buffer_.reserve(kBufferSize);
}

ReplacedFile::~ReplacedFile() {
    discard();
}

void ReplacedFile::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() <= kBufferSize) {
        buffer_.append(bytes);
        return;
    }
    flushBuffer();
    if (bytes.size() >= kBufferSize)
        writeThrough(bytes.data(), bytes.size());
    else
        buffer_.append(bytes);
}

void ReplacedFile::commit() {
    flushBuffer();
    if (::fsync(fd_) != 0)
        failErrno(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        failErrno(errno);
    if (::rename(temp_.constData(), target_.constData()) != 0)
        failErrno(errno);
    temp_.clear();
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target_)).absolutePath());
    if (const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void ReplacedFile::writeThrough(const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd_, p, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            failErrno(errno);
        }
        if (put == 0)
            failErrno(ENOSPC);
        p += put;
        n -= std::size_t(put);
    }
}

void ReplacedFile::flushBuffer() {
    writeThrough(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void ReplacedFile::discard() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty())
        ::unlink(temp_.constData());
    temp_.clear();
    buffer_.clear();
}

void ReplacedFile::fail(const QString& reason) {
    discard();
    throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(path_, reason));
}

void ReplacedFile::failErrno(int err) {
    fail(errnoText(err));
}

void WriteReplacedFile(const QString& path, std::string_view bytes) {
    ReplacedFile file(path);
    file.write(bytes);
    file.commit();
}
