#pragma once

#include "Exceptions.h"

#include <QSaveFile>
#include <QString>
#include <string_view>

// A file replaced as a whole: the bytes go to a temporary file beside it, which takes its place at
// commit. Any failure throws Exception naming the file, and the old file stays as it was.
class ReplacedFile {
public:
    explicit ReplacedFile(const QString& path) : file_(path) {
        if (!file_.open(QIODevice::WriteOnly))
            fail();
    }
    void write(std::string_view bytes) {
        if (file_.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            fail();
    }
    // The buffered bytes are flushed first: a commit whose own flush fails (a full disk, a file-size
    // limit) still puts the short file in place and reports success.
    void commit() {
        if (!file_.flush() || !file_.commit())
            fail();
    }

private:
    [[noreturn]] void fail() {
        const QString reason = file_.errorString();
        file_.cancelWriting();
        throw Exception(QStringLiteral("Cannot write \"%1\": %2").arg(file_.fileName(), reason));
    }
    QSaveFile file_;
};
