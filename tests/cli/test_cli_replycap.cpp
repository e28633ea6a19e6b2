// The cap on a reply that a command reads, raised with --max-reply-mb before or after the command.

#include "common/CliProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A reply of a little more than size bytes.
QByteArray ReplyOfSize(qsizetype size) {
    // The reply is one log entry whose Msg holds size 'm' characters, and the JSON around them
    // adds 21 bytes.
    QByteArray reply = R"({"Logs":[{"Msg":")";
    reply += QByteArray(size, 'm');
    return reply + "\"}]}";
}

} // namespace

TEST(CliReplyCap, AReplyAboveTheCapIsRefusedWithTheOptionThatRaisesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reply.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 3 << 20 gives 3,145,728 bytes of text, or 3,145,749 in all. That is above a 2 MB cap and
    // below a 4 MB one, whether a megabyte counts as 10^6 or 2^20 bytes.
    const QByteArray reply = ReplyOfSize(3 << 20);
    file.write(reply);
    file.close();
    const QString hint = QStringLiteral(" is larger than 2 MB, the most this program accepts. Raise it with "
                                        "--max-reply-mb N (N in MB) to accept it.");
    struct Case {
        QStringList args;
        bool fromStdin;
        int exitCode;
        QString lastLine;
    };
    // Exit 1 is a refused reply and exit 2 a usage error, which covers --max-reply-mb without a
    // value or given twice. The message names standard input as such and names a file by its
    // quoted path.
    const Case cases[] = {
        {{"table", "-", "--max-reply-mb", "2"}, true, 1, "brimfold-cli table: standard input" + hint},
        {{"--max-reply-mb=2", "flatten", path}, false, 1, "brimfold-cli flatten: \"" + path + "\"" + hint},
        {{"table", "-", "--max-reply-mb", "4"}, true, 0, QString()},
        {{"table", path, "--max-reply-mb", "none"}, false, 0, QString()}, // not a number: the default
        {{"table", "-", "--max-reply-mb"}, true, 2, QString()},
        {{"table", "-", "--max-reply-mb", "2", "--max-reply-mb", "4"}, true, 2, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = RunCli(c.args, c.fromStdin ? reply : QByteArray());
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        if (!c.lastLine.isEmpty()) {
            EXPECT_EQ(run.lastErrLine(), c.lastLine);
        }
        if (c.exitCode == 0) {
            // A run that succeeds prints a one-row table whose Cnt is 1, for the entry's single
            // member.
            EXPECT_TRUE(run.out.startsWith("Cnt\tMsg\t\r\n1\tmmm")) << run.out.left(40).toStdString();
        }
    }
}
