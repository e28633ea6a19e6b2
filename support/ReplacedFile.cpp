#include "ReplacedFile.h"

#include "Exceptions.h"
#include "TempFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
constexpr char kTempMark[] = ".brimfold-"; // between the file's name and the six letters or digits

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

// What a kind of file that is not a regular file or a folder is called in a message, and whether it
// is written into directly (a FIFO, a character device) rather than refused.
struct SpecialKind {
    const char* name;
    bool direct;
};

SpecialKind specialKind(mode_t mode) {
    if (S_ISFIFO(mode))
        return {"a FIFO", true};
    if (S_ISCHR(mode))
        return {"a character device", true};
    if (S_ISBLK(mode))
        return {"a block device", false};
    if (S_ISSOCK(mode))
        return {"a socket", false};
    return {"not a regular file", false};
}

// write(), with a FIFO whose reader has gone reported as EPIPE rather than ending the program by
// SIGPIPE.
ssize_t writeWithoutSigpipe(int fd, const char* p, std::size_t n) {
    sigset_t pipeSignal;
    sigset_t saved;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &saved);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t put = ::write(fd, p, n);
    const int err = errno;
    if (put < 0 && err == EPIPE && !wasPending) {
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now); // the SIGPIPE this write raised
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = err;
    return put;
}

// The six letters or digits that end a temporary file's name.
QByteArray randomSuffix() {
    static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray suffix(6, '0');
    for (char& c : suffix)
        c = kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters) - 1))];
    return suffix;
}

} // namespace

QString ReplacedFile::obstacle(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("no file name was given");
    struct stat st {};
    const QByteArray pathName = QFile::encodeName(path);
    if (::stat(pathName.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        const SpecialKind kind = specialKind(st.st_mode);
        if (!kind.direct)
            return QStringLiteral("it is %1; only a file, a FIFO or a character device such as /dev/null can "
                                  "be written")
                .arg(QLatin1String(kind.name));
        if (::access(pathName.constData(), W_OK) != 0)
            return QStringLiteral("it is %1 that cannot be written: %2")
                .arg(QLatin1String(kind.name), errnoText(errno));
        return QString();
    }
    const QString target = targetOf(path);
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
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
    if (const QString reason = obstacle(path); !reason.isEmpty())
        fail(reason);
    struct stat st {};
    const QByteArray pathName = QFile::encodeName(path);
    if (::stat(pathName.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A FIFO or a character device: its reader or the device takes the bytes as they come.
        fd_ = ::open(pathName.constData(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0)
            failErrno(errno);
        direct_ = true;
    } else {
        openTemporary();
    }
    buffer_.reserve(kBufferSize);
}

void ReplacedFile::openTemporary() {
    const QFileInfo target(targetOf(path_));
    target_ = QFile::encodeName(target.absoluteFilePath());
    struct stat old {};
    const bool exists = ::stat(target_.constData(), &old) == 0;
    // Created with the mode a new file gets (umask applied); an existing file's mode is copied below.
    const QByteArray stem =
        QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()) + kTempMark;
    for (int attempt = 0; fd_ < 0; ++attempt) {
        const QByteArray name = stem + randomSuffix();
        const HeldTermSignals held; // no signal finds the file before it is listed
        fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const int err = errno;
        if (fd_ >= 0) {
            temp_ = name;
            listed_.list(name);
        } else if (err != EEXIST || attempt >= 100) {
            failErrno(err);
        }
    }
    if (exists && ::fchmod(fd_, old.st_mode & 07777) != 0)
        failErrno(errno);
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
    if (direct_) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            failErrno(errno);
        return;
    }
    if (::fsync(fd_) != 0)
        failErrno(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        failErrno(errno);
    if (::rename(temp_.constData(), target_.constData()) != 0)
        failErrno(errno);
    temp_.clear();
    listed_.unlist();
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target_)).absolutePath());
    if (const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

void ReplacedFile::writeThrough(const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t put = direct_ ? writeWithoutSigpipe(fd_, p, n) : ::write(fd_, p, n);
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
    listed_.unlist();
    buffer_.clear();
}

void ReplacedFile::fail(const QString& reason) {
    discard();
    throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(path_, reason));
}

void ReplacedFile::failErrno(int err) {
    fail(errnoText(err));
}

void writeReplacedFile(const QString& path, std::string_view bytes) {
    ReplacedFile file(path);
    file.write(bytes);
    file.commit();
}

int removeStaleExportFiles(const QString& folder, int minAgeSeconds) {
    if (folder.isEmpty())
        return 0;
    // "." + a name + ".brimfold-" + six letters or digits.
    const auto ours = [](const char* entry) {
        if (entry[0] != '.')
            return false;
        const char* mark = std::strstr(entry + 1, kTempMark);
        while (mark && std::strstr(mark + 1, kTempMark))
            mark = std::strstr(mark + 1, kTempMark);
        return mark && mark > entry + 1 && isTempFileName(mark, QByteArray(kTempMark));
    };
    return removeStaleFiles(folder, ours, minAgeSeconds);
}
