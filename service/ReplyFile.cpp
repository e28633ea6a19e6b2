/*
 * Reads a saved reply from a file under a byte cap, and words the messages for its failures.
 * replyFileProblem checks a path in advance and returns an empty text when it can be opened.
 * readReplyFile does the reading in pieces, checking the cancel flag before each one. It throws
 * Exception with a message meant for the user.
 */
#include "ReplyFile.h"

#include "Exceptions.h"
#include "HttpGet.h"
#include "ReplyText.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Each read asks for at most 4 MiB, so a cancel request is seen between pieces.
constexpr qint64 kPieceBytes = 4 << 20;

bool Cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

} // namespace

QString fileTooLargeMessage(const QString& path, std::int64_t maxBytes, const QString& raiseCapHint) {
    QString message = QStringLiteral("%1 is larger than %2 MB, the most this program accepts.")
                          .arg(QFileInfo(path).fileName(), capMegabytes(maxBytes));
    if (!raiseCapHint.isEmpty())
        message += QLatin1Char(' ') + raiseCapHint;
    return message;
}

QString statErrorText(int err) {
    if (err == ENOENT)
        return QStringLiteral("no such file");
    QString text = QString::fromLocal8Bit(std::strerror(err));
    // Lowercases the first letter only when the second is lowercase, so "No space left" becomes
    // "no space left" inside the sentence, while "I/O error" stays as it is.
    if (text.size() > 1 && text[1].isLower())
        text[0] = text[0].toLower();
    return text;
}

QString openCancelledMessage() {
    return QStringLiteral("Opening cancelled.");
}

QString replyFileProblem(const QString& path, std::int64_t maxBytes, const QString& raiseCapHint) {
    struct stat st {};
    // stat runs before QFileInfo so that errno names the reason a path is missing or unreadable.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("Cannot open %1: %2.").arg(path, statErrorText(errno));
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("Cannot open %1: it is a folder.").arg(path);
    // A pipe or a device could keep the opening waiting, or never end.
    if (!info.isFile())
        return QStringLiteral("Cannot open %1: it is not a plain file.").arg(path);
    if (info.size() > maxBytes)
        return fileTooLargeMessage(path, maxBytes, raiseCapHint);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
    return QString();
}

QByteArray readReplyFile(const QString& path, std::int64_t maxBytes, const std::atomic<bool>* cancel,
                         const std::function<void()>& opened, const QString& raiseCapHint) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    QByteArray data;
    // A sequential device has no known size, so only a plain file is checked and reserved for up
    // front.
    if (!file.isSequential()) {
        if (file.size() > maxBytes)
            throw Exception(fileTooLargeMessage(path, maxBytes, raiseCapHint));
        data.reserve(file.size() + 16); // room for the parser's padding without a copy
    }
    // opened runs after the open and the size check, before any byte is read.
    if (opened)
        opened();
    // A file that grows while it is read, or a pipe, is held to the limit all the same.
    for (;;) {
        if (Cancelled(cancel))
            throw Exception(openCancelledMessage());
        const qint64 before = data.size();
        // Asks for at most one byte past the cap, so an oversized file is caught at once: with a
        // cap of 10 and 8 bytes held, want is 3; if all 3 arrive, the size is 11 and the read
        // fails.
        const qint64 want = std::min<qint64>(kPieceBytes, maxBytes + 1 - before);
        data.resize(before + want);
        const qint64 n = file.read(data.data() + before, want);
        if (n < 0)
            throw Exception(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        // Shrinks back to the bytes actually read, since read may return fewer than asked.
        data.resize(before + n);
        if (data.size() > maxBytes)
            throw Exception(fileTooLargeMessage(path, maxBytes, raiseCapHint));
        // A read of zero bytes is the end of the file; the size check above has already run for
        // the last piece.
        if (n == 0)
            break;
    }
    // Once the whole file is read, any problem utf16Problem reports is thrown as the error.
    if (const QString problem = utf16Problem(data, QFileInfo(path).fileName()); !problem.isEmpty())
        throw Exception(problem);
    return data;
}
