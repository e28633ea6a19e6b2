/*
 * Shared support for every command. It parses each command's arguments into options and
 * positionals, and holds the per-run reply-size cap in a function-local static that
 * setMaxReplyOption fills once before the command runs. It reads input files or standard input
 * within that cap, and buffers standard output in a 1 MiB buffer written straight to file
 * descriptor 1. flushStdout must run before the process ends or is replaced. It also locates and
 * selects the settings file.
 */
#include "Cli.h"
#include "IniFile.h"
#include "JsonDocument.h"
#include "ReplyText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

// Arguments are scanned once, left to right. Each option is checked against the two lists given,
// and any name in neither list is refused at once.
CliArgs::CliArgs(const QStringList& args, const QStringList& flags, const QStringList& valueOptions) {
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // After "--", everything is positional. Before it, "-" and anything not starting with '-'
        // are positional too, so "list" and "-" land here.
        if (optionsEnded || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            positional_ << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = arg;
        QString value;
        bool hasInlineValue = false;
        const int eq = arg.indexOf(QLatin1Char('='));
        // Only double-dash options may carry "=value". "-x=1" keeps its whole text as its name and
        // is then refused as an unknown option.
        if (arg.startsWith(QLatin1String("--")) && eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
            hasInlineValue = true;
        }
        if (flags.contains(name)) {
            if (hasInlineValue)
                throw UsageError(QStringLiteral("option %1 takes no value").arg(name));
        } else if (valueOptions.contains(name)) {
            if (!hasInlineValue) {
                if (i + 1 >= args.size())
                    throw UsageError(QStringLiteral("option %1 needs a value").arg(name));
                // The next argument is taken as the value even when it starts with '-'. So "--out
                // -" sets the value "-" rather than being parsed as an option.
                value = args[++i];
            }
        } else {
            throw UsageError(QStringLiteral("unknown option %1").arg(name));
        }
        // Each option may appear once. seen_ and values_ grow together, so index i of one matches
        // index i of the other.
        if (seen_.contains(name))
            throw UsageError(QStringLiteral("option %1 given twice").arg(name));
        seen_ << name;
        values_ << value;
    }
}

QString CliArgs::value(const QString& name, const QString& def) const {
    const int i = seen_.indexOf(name);
    // def is returned only when the option is absent. "--dev=" is present with an empty value and
    // returns "" rather than def.
    return i < 0 ? def : values_[i];
}

void CliArgs::expectPositional(int min, int max) const {
    if (positional_.size() < min)
        throw UsageError(QStringLiteral("missing argument"));
    if (positional_.size() > max)
        throw UsageError(QStringLiteral("unexpected argument \"%1\"").arg(positional_[max]));
}

namespace {

// The cap used when --max-reply-mb was not given: 1 GiB.
constexpr std::int64_t kDefaultCapBytes = 1024LL * 1024 * 1024;
// Each read asks for at most 4 MiB (4 << 20 = 4194304 bytes).
constexpr qint64 kPieceBytes = 4 << 20;
constexpr qsizetype kParserPadding = 16; // room for the parser's padding without a copy

struct MaxReplySetting {
    std::optional<std::int64_t> bytes;
};

// A function-local static, created on first use. It holds the one cap for the whole run.
MaxReplySetting& maxReply() {
    static MaxReplySetting setting;
    return setting;
}

QString tooLargeMessage(const QString& what, std::int64_t cap) {
    // The cap is printed in MB as a double. The default 1073741824 bytes divides by 1048576 to
    // give "1024".
    return QStringLiteral("%1 is larger than %2 MB, the most this program accepts. %3")
        .arg(what, QString::number(double(cap) / (1024.0 * 1024.0)), raiseCapHint());
}

// The rest of a stream, in pieces, the buffer growing by doubling but never past cap.
void readPieces(QFile& file, QByteArray& data, std::int64_t cap, const QString& what) {
    for (;;) {
        const qint64 before = data.size();
        // One byte more than the cap is requested so that an over-cap stream is detected. With cap
        // 10 MiB and 8 MiB already read, want is min(4 MiB, 2 MiB + 1) = 2 MiB + 1; reading it all
        // makes the size exceed the cap and throws.
        const qint64 want = std::min<qint64>(kPieceBytes, cap + 1 - before);
        // Capacity at least doubles but never exceeds cap + 1 plus the parser padding. Starting
        // empty, the first reservation is 4 MiB + 16 bytes.
        if (before + want > data.capacity())
            data.reserve(
                qsizetype(std::min<std::int64_t>(std::max<std::int64_t>(2 * data.capacity(), before + want), cap + 1) +
                          kParserPadding));
        data.resize(before + want);
        const qint64 n = file.read(data.data() + before, want);
        if (n < 0)
            throw Exception(QStringLiteral("cannot read %1: %2").arg(what, file.errorString()));
        // The buffer is shrunk back to what was actually read before the cap check. An end of
        // stream (n == 0) ends the loop only after that check.
        data.resize(before + n);
        if (data.size() > cap)
            throw Exception(tooLargeMessage(what, cap));
        if (n == 0)
            return;
    }
}

} // namespace

// Surrounding blanks are ignored. " 5" gives 5 * 1024 * 1024 = 5242880 bytes, while "0", "-3" and
// "5.5" give no cap, so the default applies.
std::optional<std::int64_t> parseMaxReplyMB(const QString& value) {
    bool ok = false;
    const qlonglong mb = value.trimmed().toLongLong(&ok);
    // The upper bound of 2^40 MB is 2^60 bytes, so the multiplication below stays within int64_t.
    if (!ok || mb <= 0 || mb > (std::int64_t(1) << 40))
        return std::nullopt;
    return std::int64_t(mb) * 1024 * 1024;
}

void setMaxReplyOption(std::optional<std::int64_t> bytes) {
    maxReply().bytes = bytes;
}

std::optional<std::int64_t> maxReplyOption() {
    return maxReply().bytes;
}

std::int64_t inputCapBytes() {
    // Called when a command reads its input, so the cap must already be set by then.
    return maxReply().bytes.value_or(kDefaultCapBytes);
}

QString raiseCapHint() {
    return QStringLiteral("Raise it with %1 N (N in MB) to accept it.").arg(kMaxReplyOption);
}

QByteArray readInput(const QString& fileName) {
    QFile file;
    // An empty name also means standard input, matching "-".
    const bool useStdin = fileName.isEmpty() || fileName == QLatin1String("-");
    if (useStdin) {
        if (!file.open(stdin, QIODevice::ReadOnly))
            throw Exception(QStringLiteral("cannot read standard input: %1").arg(file.errorString()));
    } else {
        file.setFileName(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("cannot open \"%1\": %2").arg(fileName, file.errorString()));
    }
    const QString what = useStdin ? QStringLiteral("standard input") : QStringLiteral("\"%1\"").arg(fileName);
    const std::int64_t cap = inputCapBytes();
    QByteArray data;
    // A non-sequential file is checked against the cap by its size before any byte is read, then
    // read into a buffer of exactly that size.
    if (!useStdin && !file.isSequential()) {
        const qint64 size = file.size();
        if (size > cap)
            throw Exception(tooLargeMessage(what, cap));
        data.reserve(size + kParserPadding);
        data.resize(size);
        qint64 done = 0;
        while (done < size) {
            const qint64 n = file.read(data.data() + done, size - done);
            if (n < 0)
                throw Exception(QStringLiteral("cannot read %1: %2").arg(what, file.errorString()));
            if (n == 0)
                break;
            done += n;
        }
        // The buffer is truncated to what was actually read, in case the file shrank.
        data.truncate(done);
        // A file that grew while being read: take the rest too, within the cap.
        if (!file.atEnd())
            readPieces(file, data, cap, what);
    } else {
        readPieces(file, data, cap, what);
    }
    // Catches read errors the loops above did not report through a negative count.
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("cannot read %1: %2").arg(what, file.errorString()));
    // A non-empty text from utf16Problem is thrown as the failure. For standard input the message
    // names "standard input" instead of the file.
    if (const QString problem = utf16Problem(data, useStdin ? QStringLiteral("standard input") : fileName);
        !problem.isEmpty())
        throw Exception(problem);
    return data;
}

namespace {

// Output goes through one buffer of our own straight to the file descriptor.
struct StdoutBuffer {
    std::string data;
    StdoutBuffer() { data.reserve(1 << 20); }
};

StdoutBuffer& out() {
    static StdoutBuffer out;
    return out;
}

// write may accept fewer bytes than asked, so the loop advances by what was written. It retries
// when interrupted by a signal (EINTR) and throws on any other error.
void writeAll(const char* p, size_t n) {
    while (n > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, p, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw Exception(QStringLiteral("cannot write to standard output: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        p += written;
        n -= size_t(written);
    }
}

} // namespace

void writeStdout(std::string_view bytes) {
    std::string& buffer = out().data;
    // The buffer is written out once the combined size would pass 1 MiB (1048576 bytes). With
    // 1000000 bytes buffered and 100000 arriving, the million is written and the 100000 stay
    // buffered. A piece of 1 MiB or more is written straight after the buffer, keeping the byte
    // order.
    if (buffer.size() + bytes.size() > (1u << 20)) {
        writeAll(buffer.data(), buffer.size());
        buffer.clear();
        if (bytes.size() >= (1u << 20)) {
            writeAll(bytes.data(), bytes.size());
            return;
        }
    }
    buffer.append(bytes);
}

void writeStdout(const QByteArray& bytes) {
    writeStdout(std::string_view(bytes.constData(), size_t(bytes.size())));
}

void flushStdout() {
    std::string& buffer = out().data;
    // The buffer is moved out and then reset to an empty string, so it is valid again before the
    // write starts.
    const std::string pending = std::move(buffer);
    buffer.clear();
    writeAll(pending.data(), pending.size());
}

// The settings file of the window: "brimfold.ini" beside the window's program, which is installed
// beside this one or, in a build tree, built in ../app/. A folder that cannot be written gives way
// to $XDG_CONFIG_HOME/brimfold/, as for the window.
QString windowIniPath() {
    // exeDir() is joined to names without a separator, so its result must end in '/'.
    const QString here = exeDir();
    QString folder = here;
    // The ../app folder is used only when no "brimfold" program sits here and one exists there, as
    // in a build tree.
    if (!QFileInfo::exists(here + QStringLiteral("brimfold")) &&
        QFileInfo::exists(here + QStringLiteral("../app/brimfold")))
        folder = QDir::cleanPath(here + QStringLiteral("../app")) + QLatin1Char('/');
    if (!QFileInfo(folder).isWritable()) {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config.
        if (config.isEmpty() || QDir::isRelativePath(config))
            config = QDir::homePath() + QStringLiteral("/.config");
        folder = config + QStringLiteral("/brimfold/");
        QDir().mkpath(folder);
    }
    return folder + QStringLiteral("brimfold.ini");
}

void checkSettingsFile(const CliArgs& cli) {
    if (!cli.has(QStringLiteral("--ini")))
        return;
    const QString path = cli.value(QStringLiteral("--ini"));
    // "--ini=" or "--ini ''" is present but empty, and is refused explicitly.
    if (path.isEmpty())
        throw UsageError(QStringLiteral("--ini needs a file name"));
    const QFileInfo file(path);
    if (file.isDir())
        throw UsageError(QStringLiteral("--ini \"%1\" is a folder, not a settings file").arg(path));
    // Only the folder must exist; the file itself may be missing.
    if (!QFileInfo(file.absolutePath()).isDir())
        throw UsageError(
            QStringLiteral("the folder of --ini \"%1\" does not exist: %2").arg(path, file.absolutePath()));
}

void useSettingsFile(const CliArgs& cli) {
    checkSettingsFile(cli);
    // The path must be set before removeStaleTempFiles runs, because that call works from
    // iniPath().
    setIniPath(cli.has(QStringLiteral("--ini")) ? cli.value(QStringLiteral("--ini")) : windowIniPath());
    removeStaleTempFiles(iniPath());
}

void writeFlatLines(const FlatJsonList& sl, const std::function<void(std::string_view)>& write) {
    // An empty list writes nothing; otherwise every line, the last included, gets its own LF.
    for (int i = 0; i < sl.count(); ++i) {
        write(sl.view(i));
        write(std::string_view("\n", 1));
    }
}
