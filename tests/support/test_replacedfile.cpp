/*
 * Tests of ReplacedFile and writeReplacedFile. obstacle() must name what blocks a write before
 * anything is created, and a write must follow symlinks and keep the target's mode. An uncommitted
 * write must leave the old file, and FIFOs and character devices are written into directly.
 * removeStaleExportFiles must drop only old temporary files, and a handler from
 * removeTempFilesOnSignals must remove the temporary file on SIGTERM. The fixture gives each test
 * its own temporary folder, with helpers to write, read and list it, so a test can check that no
 * stray entry was left.
 */
#include "Exceptions.h"
#include "ReplacedFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class ReplacedFileTest : public ::testing::Test {
protected:
    // A fresh folder for each test, removed with the fixture, so the listings start empty.
    QTemporaryDir dir;

    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void put(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as "<missing>" rather than as empty, so an expected empty
    // content cannot pass by accident.
    static QByteArray get(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Hidden and system entries are listed too, so a leftover dot-named temporary file or a socket
    // shows up; sorting by name makes listings comparable with ==.
    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

TEST_F(ReplacedFileTest, WhatStandsInTheWayIsNamedBeforeAnythingIsCreated) {
    put(file("plain"), "x");
    put(file("locked"), "old");
    // Mode 0444 leaves the file unwritable, which obstacle() must report as read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(file("locked")).constData(), 0444), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    struct Case {
        QString path;
        QString reason; // part of the reason; empty when the file can be written
    };
    const Case cases[] = {
        {file("new.txt"), QString()},
        {file("plain"), QString()},
        {QString(), QStringLiteral("no file name")},
        {file("missing/new.txt"), QStringLiteral("the folder \"%1\" does not exist").arg(file("missing"))},
        {file("plain/new.txt"), QStringLiteral("is not a folder")},
        {file("sub"), QStringLiteral("it is a folder")},
        {file("locked"), QStringLiteral("read-only")},
    };
    // Taken before any write is tried, so the last checks can show that no failed attempt created
    // anything.
    const QStringList before = entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // An empty reason means the path can be written.
        const QString reason = ReplacedFile::obstacle(c.path);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
            continue;
        }
        EXPECT_TRUE(reason.contains(c.reason)) << reason.toStdString();
        // The thrown message must be "Cannot write" plus exactly the text obstacle() gave, so the
        // check and the failing write agree.
        try {
            writeReplacedFile(c.path, "new");
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Cannot write \"%1\": %2").arg(c.path, reason));
        }
    }
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(get(file("locked")), "old");
}

TEST_F(ReplacedFileTest, TheFileKeepsItsModeALinkIsFollowedAndAnUncommittedFileLeavesNoTrace) {
    put(file("target"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(file("target")).constData(), 0640), 0);
    // link2 points to link, which points to target: a chain of two links that the write must
    // follow to the end.
    ASSERT_TRUE(QFile::link(file("target"), file("link")));
    ASSERT_TRUE(QFile::link(file("link"), file("link2")));
    writeReplacedFile(file("link2"), "new");
    EXPECT_TRUE(QFileInfo(file("link")).isSymLink());
    EXPECT_TRUE(QFileInfo(file("link2")).isSymLink());
    EXPECT_EQ(get(file("target")), "new");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file("target")).constData(), &st), 0);
    // Masking with 07777 keeps the permission and special bits, so the replaced target must still
    // be 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    {
        // Destroyed without commit(): the target keeps "new" and the listing must hold only the
        // three original names.
        ReplacedFile abandoned(file("target"));
        abandoned.write(std::string(1 << 20, 'x')); // past the buffer, so bytes reach the temporary file
    }
    EXPECT_EQ(get(file("target")), "new");
    EXPECT_EQ(entries(), QStringList({QStringLiteral("link"), QStringLiteral("link2"), QStringLiteral("target")}));
}

// A FIFO or a character device is written into as it is, never replaced by a regular file; a socket
// is refused before anything is written.
TEST_F(ReplacedFileTest, AFifoOrADeviceIsWrittenIntoAndASocketIsRefused) {
    // /dev/null must still be a character device afterwards, not a regular file put in its place.
    writeReplacedFile(QStringLiteral("/dev/null"), "new");
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    const QByteArray fifo = QFile::encodeName(file("fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QByteArray read;
    // Opening a FIFO for reading blocks until a writer opens it, so the reader runs on its own
    // thread.
    std::thread reader([&] {
        QFile f(file("fifo"));
        if (f.open(QIODevice::ReadOnly))
            read = f.readAll();
    });
    {
        ReplacedFile out(file("fifo"));
        out.write(std::string(1 << 20, 'x')); // past the buffer and the pipe's own
        out.write("end");
        out.commit();
    }
    reader.join();
    // The reader must get all 1 MiB and then "end", in order, through the pipe.
    EXPECT_EQ(read, QByteArray(1 << 20, 'x') + "end");
    ASSERT_EQ(::stat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const QByteArray socketName = QFile::encodeName(file("socket"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-initialised and at most size minus one bytes are copied, so sun_path
    // stays terminated.
    std::strncpy(address.sun_path, socketName.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(ReplacedFile::obstacle(file("socket")),
              QStringLiteral("it is a socket; only a file, a FIFO or a character device such as /dev/null can be "
                             "written"));
    EXPECT_THROW(writeReplacedFile(file("socket"), "new"), Exception);
    ::close(sock);
    // Binding created the socket file and closing does not unlink it; nothing else may be left.
    EXPECT_EQ(entries(), QStringList({QStringLiteral("fifo"), QStringLiteral("socket")}));
}

// A FIFO whose reader has gone is an error of the write, not the end of the program.
TEST_F(ReplacedFileTest, AFifoWhoseReaderLeftIsAnError) {
    const QByteArray fifo = QFile::encodeName(file("fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // The reader opens and at once closes its end, so the later write finds no reader and fails
    // with EPIPE.
    std::thread reader([&] { ::close(::open(fifo.constData(), O_RDONLY)); });
    // Constructed before the join, since the reader's open only returns once a writer has the FIFO
    // open.
    ReplacedFile out(file("fifo"));
    reader.join();
    try {
        out.write(std::string(1 << 20, 'x'));
        out.commit();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Broken pipe"))) << e.message().toStdString();
    }
}

// What a killed write left is removed at the next start once an hour old; only regular files of
// ours, named as ours are, go.
TEST_F(ReplacedFileTest, TemporaryFilesThatKilledRunsLeftAreRemovedOnceAnHourOld) {
    // The stale names are a dot, a name, ".brimfold-" and six letters or digits. Each kept name
    // breaks one part: five characters, no leading dot, no marker, an empty name, seven
    // characters, or a '-' in the suffix.
    const char* stale[] = {".real.csv.brimfold-a1B2c3", "..brimfold-x.brimfold-zzzzzz"};
    const char* kept[] = {".real.csv.brimfold-a1B2c", "real.csv.brimfold-a1B2c3",   ".real.csv.a1B2c3",
                          ".brimfold-a1B2c3",         ".real.csv.brimfold-a1B2c3d", ".real.csv.brimfold-a1B2-3"};
    // 3601 seconds is one second past the hour, so these files count as old.
    const std::time_t old = std::time(nullptr) - 3601;
    auto age = [&](const QString& path, std::time_t when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        // AT_SYMLINK_NOFOLLOW ages the link itself and not the folder it points to.
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    for (const char* name : stale)
        put(file(name), "x");
    for (const char* name : kept)
        put(file(name), "x");
    // Named as ours but left with its current time, so it is younger than an hour and must stay.
    put(file(".new.csv.brimfold-a1B2c3"), "being written");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".dir.csv.brimfold-a1B2c3")));
    ASSERT_TRUE(QFile::link(dir.path(), file(".link.csv.brimfold-a1B2c3")));
    for (const QString& name : entries())
        if (name != QStringLiteral(".new.csv.brimfold-a1B2c3"))
            age(file(name.toUtf8().constData()), old);

    // The count is of files removed: only the two stale regular files. The folder and the link
    // named like ours are not regular files and stay.
    EXPECT_EQ(removeStaleExportFiles(dir.path()), 2);
    QStringList want = {QStringLiteral(".new.csv.brimfold-a1B2c3"), QStringLiteral(".dir.csv.brimfold-a1B2c3"),
                        QStringLiteral(".link.csv.brimfold-a1B2c3")};
    for (const char* name : kept)
        want << QString::fromLatin1(name);
    want.sort();
    EXPECT_EQ(entries(), want);
}

// SIGTERM in the middle of a write removes the temporary file before the program ends; the old
// file stays whole.
TEST_F(ReplacedFileTest, ASignalRemovesTheTemporaryFile) {
    put(file("real.csv"), "old");
    // The signal is raised in a child process, so only the child dies.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Handlers go in before the ReplacedFile exists, so the temporary file is known to them
        // when the signal comes.
        removeTempFilesOnSignals();
        ReplacedFile out(file("real.csv"));
        out.write(std::string(1 << 20, 'x'));
        ::raise(SIGTERM);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must end from SIGTERM itself, never reaching _exit(0).
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(entries(), QStringList({QStringLiteral("real.csv")}));
    EXPECT_EQ(get(file("real.csv")), "old");
}
