#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

// A saved reply read from a file, as a download would have brought it.

// Why the file cannot be opened as a reply: missing, not a plain file, unreadable, or larger than
// maxBytes (found from its size, without reading it; the message ends with raiseCapHint). Empty when
// it can be read. Cheap enough for the GUI thread: it only looks at the file and opens it.
QString replyFileProblem(const QString& path, std::int64_t maxBytes, const QString& raiseCapHint = QString());

// The file's bytes, read in pieces; stops with "Opening cancelled." as soon as cancel is set between
// two pieces. opened (when given) is called once the file is open and known to be within maxBytes,
// before it is read. Throws Exception naming the file when it cannot be read or is larger than
// maxBytes.
QByteArray readReplyFile(const QString& path, std::int64_t maxBytes, const std::atomic<bool>* cancel,
                         const std::function<void()>& opened = {}, const QString& raiseCapHint = QString());
// "NAME is larger than 1024 MB, the most this program accepts." and the hint how to raise the cap.
QString fileTooLargeMessage(const QString& path, std::int64_t maxBytes, const QString& raiseCapHint = QString());

// Why a file that stat() could not look at cannot be opened, from errno: "no such file", "too many
// levels of symbolic links", "permission denied".
QString statErrorText(int err);

// The red line of an open that was cancelled.
QString openCancelledMessage();
