#include "IniFile.h"

#include "Ansi.h"
#include "Environment.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The file is read and written by our own line-based parser rather than a general INI library:
// the profile functions keep every line they do not understand, keep comments and layout, and
// change only the line of the key that is written. A library that rebuilds the file from its model
// would drop such lines and reformat a file edited by hand.

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
    QByteArray text; // without its line end
    QByteArray eol;  // "\r\n", "\n" or empty for a last line without one
    LineKind kind = LineKind::Other;
    QString name; // section or key name, trimmed
    int eqPos = -1;
};

QByteArray trimBlanks(const QByteArray& bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && (bytes[begin] == ' ' || bytes[begin] == '\t'))
        ++begin;
    while (end > begin && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t' || bytes[end - 1] == '\r'))
        --end;
    return bytes.mid(begin, end - begin);
}

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Reads the whole file. Returns false with errno set when an existing file cannot be read;
// a missing file reads as empty with exists = false.
bool readAll(const QString& fileName, QByteArray& bytes, bool& exists) {
    bytes.clear();
    exists = false;
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    exists = true;
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        if (got == 0)
            break;
        bytes.append(chunk, got);
    }
    ::close(fd);
    return true;
}

bool writeFully(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, p, size_t(left));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += put;
        left -= put;
    }
    return true;
}

// The file that a write replaces: the settings file itself, or the target of its symbolic link.
QString writeTarget(const QString& fileName) {
    const QFileInfo info(fileName);
    return info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
}

// Keeps the temporary file's name listed for the signal handler while it exists. SIGTERM and SIGINT
// are held back while the file is created and listed, so that no signal finds a file not yet listed.
class TempFile {
public:
    explicit TempFile(const QByteArray& nameTemplate) : name_(nameTemplate) {
        const HeldTermSignals held;
        fd_ = ::mkostemp(name_.data(), O_CLOEXEC); // created with mode 0600
        const int err = errno;
        if (fd_ >= 0)
            listed_.list(name_);
        errno = err;
    }
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!renamed_)
            ::unlink(name_.constData());
        listed_.unlist();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const char* name() const { return name_.constData(); }
    // Closes the file; false with errno set when the close reports an error.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void renamed() {
        renamed_ = true;
        listed_.unlist();
    }

private:
    QByteArray name_;
    int fd_ = -1;
    bool renamed_ = false;
    SignalListedFile listed_;
};

// ---- The lock that makes each read-change-write of the file one step ----

constexpr auto kLockPatience = std::chrono::seconds(10);

// Holds an advisory lock (flock) on the lock file beside the settings file for as long as it lives.
// Every program that changes the file takes it before reading the file for a change and keeps it
// until the new file is in place, so that no change of another program is lost. A lock file that
// cannot be opened (a folder we may not write) leaves the write unlocked; the write itself then
// fails or succeeds as before.
class FileLock {
public:
    FileLock(const QString& fileName, const QString& lockName) {
        const QByteArray name = QFile::encodeName(lockName);
        fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        auto pause = std::chrono::milliseconds(1);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                const int err = errno;
                ::close(fd_);
                throw EIniFileError(
                    QStringLiteral("Cannot write settings file \"%1\": %2")
                        .arg(fileName, err == EWOULDBLOCK
                                           ? QStringLiteral("another program holds its lock \"%1\"").arg(lockName)
                                           : errnoText(err)));
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
    }
    ~FileLock() {
        if (fd_ >= 0)
            ::close(fd_); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// Writes a temporary file beside the target, flushes it to disk and renames it over the target, so
// that the target always holds either its old or its new content.
void replaceAtomically(const QString& fileName, const QByteArray& bytes) {
    auto fail = [&](const QString& reason) {
        throw EIniFileError(QStringLiteral("Cannot write settings file \"%1\": %2").arg(fileName, reason));
    };
    const QFileInfo targetInfo(writeTarget(fileName));
    const QString folder = targetInfo.absolutePath();
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("cannot create folder \"%1\"").arg(folder));

    const QByteArray targetName = QFile::encodeName(targetInfo.absoluteFilePath());
    struct stat old {};
    const bool exists = ::stat(targetName.constData(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            fail(QStringLiteral("it is a folder"));
        // A file without any write permission counts as read-only, also for a user that may write anyway.
        if ((old.st_mode & 0222) == 0 || ::access(targetName.constData(), W_OK) != 0)
            fail(QStringLiteral("the file is read-only"));
    }

    TempFile temp(QFile::encodeName(folder + QStringLiteral("/.") + targetInfo.fileName()) + ".XXXXXX");
    if (temp.fd() < 0)
        fail(errnoText(errno));
    if (exists && ::fchmod(temp.fd(), old.st_mode & 07777) != 0)
        fail(errnoText(errno));
    if (!writeFully(temp.fd(), bytes) || ::fsync(temp.fd()) != 0)
        fail(errnoText(errno));
    if (!temp.close())
        fail(errnoText(errno));
    if (::rename(temp.name(), targetName.constData()) != 0)
        fail(errnoText(errno));
    temp.renamed();
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Integers: optional sign and decimal digits, or "0x" and up to 8 hexadecimal digits (two's complement,
// so "0xFFFFFFFF" is -1).
bool parseInteger(const QString& text, int& result) {
    if (text.size() > 2 && text[0] == QLatin1Char('0') &&
        (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
        std::uint32_t value = 0;
        int significant = 0;
        for (qsizetype i = 2; i < text.size(); ++i) {
            const int digit = hexDigit(text[i]);
            if (digit < 0)
                return false;
            if (value != 0 || digit != 0)
                ++significant;
            if (significant > 8)
                return false;
            value = (value << 4) | std::uint32_t(digit);
        }
        result = int(value);
        return true;
    }
    const QByteArray latin = text.toLatin1(); // anything outside Latin-1 becomes "?" and fails below
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    if (end - begin > 1 && *begin == '+' && begin[1] != '-')
        ++begin;
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (begin == end || ec != std::errc() || ptr != end || value < INT_MIN || value > INT_MAX)
        return false;
    result = int(value);
    return true;
}

// Reals: [sign] digits [. digits] [E [sign] digits], with "." as the decimal separator.
bool parseReal(const QString& text, double& result) {
    const QByteArray latin = text.toLatin1();
    const char* s = latin.constData();
    const qsizetype n = latin.size();
    qsizetype i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    int digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        int expDigits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    QByteArray plain = latin;
    if (plain.startsWith('+'))
        plain.remove(0, 1);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(plain.constData(), plain.constData() + plain.size(), value);
    if (ec != std::errc() || ptr != plain.constData() + plain.size())
        return false;
    result = value;
    return true;
}

// The shortest general form with up to 15 significant digits, exponent written as in "1E20" and "1E-5".
QString formatReal(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 15);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e < 0)
        return text;
    QString exponent = text.mid(e + 1);
    QString sign;
    if (exponent.startsWith(QLatin1Char('+')) || exponent.startsWith(QLatin1Char('-'))) {
        if (exponent[0] == QLatin1Char('-'))
            sign = QStringLiteral("-");
        exponent.remove(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == QLatin1Char('0'))
        exponent.remove(0, 1);
    return text.left(e) + QLatin1Char('E') + sign + exponent;
}

// Text that the reader would change (surrounding blanks, a pair of quotes around it) is written inside
// one more pair of quotes, which the reader removes again; line breaks are written as blanks, so a
// value can never add lines of its own to the file.
QString encodeValue(QString value) {
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\r') || value[i] == QLatin1Char('\n')) {
            qsizetype j = i;
            while (j < value.size() && (value[j] == QLatin1Char('\r') || value[j] == QLatin1Char('\n')))
                ++j;
            value.replace(i, j - i, QLatin1Char(' '));
        }
    }
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    auto quote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    const bool padded = !value.isEmpty() && (blank(value.front()) || blank(value.back()));
    const bool quoted = value.size() >= 2 && quote(value.front()) && value.front() == value.back();
    if (padded || quoted)
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

QString decodeValue(QString value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

struct IniFile::Content {
    QByteArray raw;
    bool exists = false;
    bool utf8 = false; // the file begins with a UTF-8 byte order mark and is kept in UTF-8
    std::vector<Line> lines;

    QString decode(const QByteArray& bytes) const { return utf8 ? QString::fromUtf8(bytes) : fromAnsi(bytes); }
    QByteArray encode(const QString& text) const { return utf8 ? text.toUtf8() : toAnsi(text); }
    // The name as the file would hold it: trimmed, and with characters the file cannot hold replaced.
    QString normalized(const QString& name) const { return decode(encode(name.trimmed())); }

    void parse(const QByteArray& bytes, bool fileExists) {
        raw = bytes;
        exists = fileExists;
        utf8 = bytes.startsWith(kUtf8Bom);
        lines.clear();
        qsizetype pos = utf8 ? kUtf8Bom.size() : 0;
        while (pos < bytes.size()) {
            qsizetype nl = bytes.indexOf('\n', pos);
            Line line;
            if (nl < 0) {
                line.text = bytes.mid(pos);
                pos = bytes.size();
            } else {
                qsizetype end = nl;
                if (end > pos && bytes[end - 1] == '\r')
                    --end;
                line.text = bytes.mid(pos, end - pos);
                line.eol = bytes.mid(end, nl + 1 - end);
                pos = nl + 1;
            }
            classify(line);
            lines.push_back(std::move(line));
        }
    }

    void classify(Line& line) const {
        const QByteArray t = trimBlanks(line.text);
        line.kind = LineKind::Other;
        line.eqPos = -1;
        if (t.isEmpty()) {
            line.kind = LineKind::Blank;
        } else if (t[0] == ';') {
            line.kind = LineKind::Comment;
        } else if (t[0] == '[') {
            const qsizetype close = t.indexOf(']');
            if (close > 0) {
                line.kind = LineKind::Section;
                line.name = decode(t.mid(1, close - 1)).trimmed();
            }
        } else {
            const qsizetype eq = line.text.indexOf('=');
            if (eq >= 0) {
                // Trimmed as the names asked for are, so that every key listed can be found.
                const QString key = decode(line.text.left(eq)).trimmed();
                if (!key.isEmpty()) {
                    line.kind = LineKind::Key;
                    line.name = key;
                    line.eqPos = int(eq);
                }
            }
        }
    }

    QString valueOf(const Line& line) const { return decodeValue(decode(trimBlanks(line.text.mid(line.eqPos + 1)))); }

    // Calls f(index) for every key line of the sections named `section`, in file order; f returns
    // false to stop.
    template <typename F> void forEachKey(const QString& section, F f) const {
        const QString wanted = normalized(section);
        bool inSection = false;
        for (int i = 0; i < int(lines.size()); ++i) {
            const Line& line = lines[size_t(i)];
            if (line.kind == LineKind::Section)
                inSection = line.name.compare(wanted, Qt::CaseInsensitive) == 0;
            else if (inSection && line.kind == LineKind::Key && !f(i))
                return;
        }
    }

    int findKey(const QString& section, const QString& key) const {
        const QString wanted = normalized(key);
        int found = -1;
        forEachKey(section, [&](int i) {
            if (lines[size_t(i)].name.compare(wanted, Qt::CaseInsensitive) != 0)
                return true;
            found = i;
            return false;
        });
        return found;
    }

    int findSection(const QString& section) const {
        const QString wanted = normalized(section);
        for (int i = 0; i < int(lines.size()); ++i)
            if (lines[size_t(i)].kind == LineKind::Section &&
                lines[size_t(i)].name.compare(wanted, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    QByteArray lineEnd() const {
        for (const Line& line : lines)
            if (!line.eol.isEmpty())
                return line.eol;
        return "\n";
    }

    QByteArray serialize() const {
        QByteArray out;
        if (utf8)
            out += kUtf8Bom;
        for (const Line& line : lines)
            out += line.text + line.eol;
        return out;
    }

    void insertLine(size_t at, const QByteArray& text) {
        const QByteArray eol = lineEnd();
        if (at > 0 && lines[at - 1].eol.isEmpty())
            lines[at - 1].eol = eol;
        Line line;
        line.text = text;
        line.eol = eol;
        classify(line);
        lines.insert(lines.begin() + qsizetype(at), std::move(line));
    }

    // Returns true when the content changed.
    bool setValue(const QString& section, const QString& key, const QString& value) {
        const QByteArray encodedValue = encode(encodeValue(value));
        const int existing = findKey(section, key);
        if (existing >= 0) {
            Line& line = lines[size_t(existing)];
            const QByteArray text = trimBlanks(line.text.left(line.eqPos)) + '=' + encodedValue;
            if (text == line.text)
                return false;
            line.text = text;
            classify(line);
            return true;
        }
        const QByteArray keyLine = encode(key.trimmed()) + '=' + encodedValue;
        const int header = findSection(section);
        if (header >= 0) {
            size_t at = size_t(header) + 1;
            for (size_t i = at; i < lines.size() && lines[i].kind != LineKind::Section; ++i)
                if (lines[i].kind == LineKind::Key)
                    at = i + 1;
            insertLine(at, keyLine);
            return true;
        }
        if (!lines.empty() && lines.back().kind != LineKind::Blank)
            insertLine(lines.size(), QByteArray());
        insertLine(lines.size(), '[' + encode(section.trimmed()) + ']');
        insertLine(lines.size(), keyLine);
        return true;
    }

    bool deleteKey(const QString& section, const QString& key) {
        bool changed = false;
        for (int i = findKey(section, key); i >= 0; i = findKey(section, key)) {
            lines.erase(lines.begin() + i);
            changed = true;
        }
        return changed;
    }

    bool eraseSection(const QString& section) {
        bool changed = false;
        for (int header = findSection(section); header >= 0; header = findSection(section)) {
            size_t end = size_t(header) + 1;
            while (end < lines.size() && lines[end].kind != LineKind::Section)
                ++end;
            lines.erase(lines.begin() + header, lines.begin() + qsizetype(end));
            changed = true;
        }
        return changed;
    }
};

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)) {}

IniFile::~IniFile() = default;

const IniFile::Content& IniFile::current() const {
    QByteArray bytes;
    bool exists = false;
    if (!readAll(fileName_, bytes, exists))
        bytes.clear(); // an unreadable file reads like a missing one: every read yields its default
    if (!cache_)
        cache_ = std::make_unique<Content>();
    if (cache_->raw != bytes || cache_->exists != exists)
        cache_->parse(bytes, exists);
    return *cache_;
}

IniFile::Content IniFile::loadForWrite() const {
    QByteArray bytes;
    bool exists = false;
    if (!readAll(fileName_, bytes, exists))
        throw EIniFileError(QStringLiteral("Cannot read settings file \"%1\": %2").arg(fileName_, errnoText(errno)));
    if (cache_ && cache_->raw == bytes && cache_->exists == exists)
        return *cache_;
    Content content;
    content.parse(bytes, exists);
    return content;
}

void IniFile::store(Content& content) {
    const QByteArray bytes = content.serialize();
    replaceAtomically(fileName_, bytes);
    content.parse(bytes, true);
    cache_ = std::make_unique<Content>(std::move(content));
}

void IniFile::change(const std::function<bool(Content&)>& edit) {
    std::lock_guard lock(mutex_);
    QDir().mkpath(QFileInfo(writeTarget(fileName_)).absolutePath()); // for the lock file
    const FileLock fileLock(fileName_, iniLockPath(fileName_));
    Content content = loadForWrite();
    if (edit(content))
        store(content);
}

namespace {
void checkNames(const QString& fileName, const QString& section, const QString& key) {
    auto invalid = [&](const QString& what, const QString& name) {
        throw EIniFileError(
            QStringLiteral("Cannot write settings file \"%1\": invalid %2 name \"%3\"").arg(fileName, what, name));
    };
    auto hasLineBreak = [](const QString& s) { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); };
    const QString s = section.trimmed();
    if (s.isEmpty() || s.contains(QLatin1Char(']')) || hasLineBreak(s))
        invalid(QStringLiteral("section"), section);
    const QString k = key.trimmed();
    if (k.isEmpty() || k.contains(QLatin1Char('=')) || hasLineBreak(k) || k.startsWith(QLatin1Char('[')) ||
        k.startsWith(QLatin1Char(';')))
        invalid(QStringLiteral("key"), key);
}
} // namespace

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    std::lock_guard lock(mutex_);
    const Content& content = current();
    const int line = content.findKey(section, key);
    if (line < 0)
        return def;
    return content.valueOf(content.lines[size_t(line)]);
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const {
    int value = 0;
    return parseInteger(readString(section, key, QString()), value) ? value : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::readFloat(const QString& section, const QString& key, double def) const {
    double value = 0;
    return parseReal(readString(section, key, QString()), value) ? value : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    checkNames(fileName_, section, key);
    change([&](Content& content) { return content.setValue(section, key, value); });
}

void IniFile::writeStrings(const QString& section, const std::vector<std::pair<QString, QString>>& keyValues) {
    for (const auto& [key, value] : keyValues)
        checkNames(fileName_, section, key);
    if (keyValues.empty())
        return;
    change([&](Content& content) {
        bool changed = false;
        for (const auto& [key, value] : keyValues)
            changed = content.setValue(section, key, value) || changed;
        return changed;
    });
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeFloat(const QString& section, const QString& key, double value) {
    writeString(section, key, formatReal(value));
}

bool IniFile::sectionExists(const QString& section) const {
    return !readSection(section).isEmpty();
}

bool IniFile::valueExists(const QString& section, const QString& key) const {
    std::lock_guard lock(mutex_);
    return current().findKey(section, key) >= 0;
}

QStringList IniFile::readSection(const QString& section) const {
    std::lock_guard lock(mutex_);
    const Content& content = current();
    QStringList keys;
    content.forEachKey(section, [&](int i) {
        const QString& name = content.lines[size_t(i)].name;
        if (!keys.contains(name, Qt::CaseInsensitive))
            keys.append(name);
        return true;
    });
    return keys;
}

void IniFile::deleteKey(const QString& section, const QString& key) {
    change([&](Content& content) { return content.deleteKey(section, key); });
}

void IniFile::eraseSection(const QString& section) {
    change([&](Content& content) { return content.eraseSection(section); });
}

void IniFile::updateFile() {}

// ---- Lock file and temporary files beside the settings file ----

QString iniLockPath(const QString& fileName) {
    const QFileInfo target(writeTarget(fileName));
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".lock");
}

int removeStaleTempFiles(const QString& fileName, int minAgeSeconds) {
    const QFileInfo target(writeTarget(fileName));
    const QByteArray prefix = QFile::encodeName(QStringLiteral(".") + target.fileName()) + '.';
    return removeStaleFiles(
        target.absolutePath(), [&](const char* entry) { return isTempFileName(entry, prefix); }, minAgeSeconds);
}

// ---- Paths of the running program ----

namespace {
std::mutex pathMutex;
QString iniPathSetting; // empty until fixed by the first iniPath() or by setIniPath()

QString defaultIniPath() {
    const QString exe = runningExecutablePath();
    QString folder = exeDir();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty() || QDir::isRelativePath(config))
            config = QDir::homePath() + QStringLiteral("/.config");
        folder = config + QStringLiteral("/brimfold/");
    }
    return folder + QFileInfo(exe).fileName() + QStringLiteral(".ini");
}

std::mutex appIniMutex;
std::unique_ptr<IniFile> appIni;
} // namespace

QString exeDir() {
    return QFileInfo(runningExecutablePath()).absolutePath() + QLatin1Char('/');
}

QString iniPath() {
    std::lock_guard lock(pathMutex);
    if (iniPathSetting.isEmpty())
        iniPathSetting = defaultIniPath();
    return iniPathSetting;
}

void setIniPath(const QString& path) {
    std::lock_guard lock(pathMutex);
    iniPathSetting = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

QString DataPath() {
    const QFileInfo ini(iniPath());
    const QString folder = ini.absolutePath() + QLatin1Char('/') + ini.completeBaseName() + QStringLiteral("_Data/");
    QDir().mkpath(folder);
    return folder;
}

IniFile& AppIni() {
    std::lock_guard lock(appIniMutex);
    if (!appIni)
        appIni = std::make_unique<IniFile>(iniPath());
    return *appIni;
}

void releaseAppIni() {
    std::lock_guard lock(appIniMutex);
    appIni.reset();
}

// ---- Named settings ----

NamedSettings::NamedSettings(QString section, IniFile* ini) : section_(std::move(section)), ini_(ini) {}

IniFile& NamedSettings::ini() const {
    return ini_ ? *ini_ : AppIni();
}

QString NamedSettings::sectionFor(bool AppGlobal) const {
    return AppGlobal ? QStringLiteral("Global") : section_;
}

QString NamedSettings::LoadRegString(const QString& name, const QString& def, bool AppGlobal) const {
    return ini().readString(sectionFor(AppGlobal), name, def);
}

int NamedSettings::LoadRegInteger(const QString& name, int def, bool AppGlobal) const {
    return ini().readInteger(sectionFor(AppGlobal), name, def);
}

double NamedSettings::LoadRegDouble(const QString& name, double def, bool AppGlobal) const {
    return ini().readFloat(sectionFor(AppGlobal), name, def);
}

bool NamedSettings::LoadRegBool(const QString& name, bool def, bool AppGlobal) const {
    return ini().readBool(sectionFor(AppGlobal), name, def);
}

void NamedSettings::SaveRegString(const QString& name, const QString& val, bool AppGlobal) {
    ini().writeString(sectionFor(AppGlobal), name, val);
}

void NamedSettings::SaveRegInteger(const QString& name, int val, bool AppGlobal) {
    ini().writeInteger(sectionFor(AppGlobal), name, val);
}

void NamedSettings::SaveRegDouble(const QString& name, double val, bool AppGlobal) {
    ini().writeFloat(sectionFor(AppGlobal), name, val);
}

void NamedSettings::SaveRegBool(const QString& name, bool val, bool AppGlobal) {
    ini().writeBool(sectionFor(AppGlobal), name, val);
}
