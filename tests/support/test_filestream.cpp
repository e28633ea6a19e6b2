/*
 * Tests the file stream wrapper and the debug log against a stepping clock, so retry loops and
 * open times run in fake milliseconds with no real waiting. Each test gets a fresh temporary
 * folder that holds its debug log, and the fixture captures reports and beeps in its own fields so
 * they never reach a user. Open streams are tracked in a shared list and counter. initfilecheck
 * resets them and donefilecheck checks them, so each test starts and ends with the list cleared.
 * The debug log is written only when the machine name is set to the developer serial.
 */
#include "Environment.h"
#include "FileStream.h"
#include "Reporter.h"
#include "SteppingClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {
struct Report {
    QString caption;
    QString text;
    bool operator==(const Report&) const = default;
};

class FileStreamTest : public ::testing::Test {
protected:
    // Member order matters here. clock is built before scope, which takes it, and the sink's
    // callback appends to reports, which exists before any report can be raised. The body then
    // points the log into the temporary folder and sets a machine name that is not the
    // developer's, which keeps the debug log off until a test calls developerMachine.
    FileStreamTest()
        : scope(clock), sink([this](const QString& caption, const QString& text) {
              reports.push_back({caption, text});
          }) {
        setBeepSink([this] { ++beeps; });
        setDbgLogFileName(path(QStringLiteral("test.DbgLog")));
        setHDNameForTesting(-1);
        initDbgLog();
        initfilecheck();
    }
    // Undoes the fixture's global changes: it drops the beep hook, clears the log name, rereads
    // the real machine name and empties the open-stream list, so a stream left open by one test
    // does not leak into the next.
    ~FileStreamTest() override {
        setBeepSink({});
        setDbgLogFileName(QString());
        readHDName();
        initfilecheck();
    }

    // Every file the tests touch lives in the temporary folder, which is removed with the fixture.
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Creates or truncates the named file with four bytes and returns its path. The QFile closes
    // at the end of the scope, so the content is on disk before a stream opens it.
    QString existing(const QString& name) const {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write("data");
        return path(name);
    }
    // Returns an empty string when there is no log file, so a test can compare text without
    // checking for the file first.
    QString dbgLogText() const {
        QFile file(path(QStringLiteral("test.DbgLog")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }
    void developerMachine() { setHDNameForTesting(developerSerial()); }

    QTemporaryDir dir;
    SteppingClock clock;
    ScopedClock scope;
    ScopedReportSink sink;
    std::vector<Report> reports;
    int beeps = 0;
};
} // namespace

// The counter and the list both go from one to zero when the stream's scope ends, so donefilecheck
// then has nothing to report.
TEST_F(FileStreamTest, OpenStreamIsCountedUntilDestroyed) {
    developerMachine();
    {
        TQVFileStream stream(existing(QStringLiteral("a.txt")), QIODevice::ReadOnly, QStringLiteral("reader"));
        EXPECT_TRUE(stream.OK);
        EXPECT_EQ(stream.fCaller, QStringLiteral("reader"));
        EXPECT_EQ(stream.readAll(), QByteArray("data"));
        EXPECT_EQ(FSCreateCount(), 1);
        EXPECT_EQ(openFileStreams(), 1);
    }
    EXPECT_EQ(FSCreateCount(), 0);
    EXPECT_EQ(openFileStreams(), 0);
    donefilecheck();
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("test.DbgLog")))); // quick open and close: no log line
}

// Opening a missing file retries in cycles and then throws. It reports once with caption fout and
// beeps once, and no stream is counted after the failure.
TEST_F(FileStreamTest, OpenGivesUpAfter21CyclesOfASecond) {
    const QString missing = path(QStringLiteral("missing.txt"));
    try {
        TQVFileStream stream(missing, QIODevice::ReadOnly, QStringLiteral("tester"));
        FAIL() << "opening a missing file must fail";
    } catch (const Exception& e) {
        // Each cycle sleeps 10 ms per failed try until more than 1000 ms have passed: 101 tries.
        EXPECT_EQ(clock.sleeps(), 21 * 101);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Fout 3 bij openen van ") + missing + QLatin1Char(' ')));
        // 21 cycles of 101 sleeps make 2121 sleeps of 10 ms, which is the 21210 ms in the message.
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(" door tester in 21210 ms"))) << e.message().toStdString();
        EXPECT_EQ(reports, std::vector<Report>({{QStringLiteral("fout"), e.message()}}));
    }
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(FSCreateCount(), 0);
    EXPECT_EQ(openFileStreams(), 0);
}

// The sleep hook creates the file once 2500 fake ms have passed. That is the 250th sleep of 10 ms,
// inside the third cycle of 101, and the next try opens the file without any report.
TEST_F(FileStreamTest, OpenSucceedsWhenTheFileAppearsDuringTheRetries) {
    const QString late = path(QStringLiteral("late.txt"));
    const std::uint32_t start = clock.tickCount();
    clock.onSleep = [&](std::uint32_t tick) {
        if (tick - start >= 2500 && !QFile::exists(late))
            existing(QStringLiteral("late.txt"));
    };
    TQVFileStream stream(late, QIODevice::ReadOnly, QStringLiteral("tester"));
    EXPECT_TRUE(stream.OK);
    EXPECT_EQ(clock.sleeps(), 250);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(FSCreateCount(), 1);
}

// Streams are opened at 0, 100 and 200 ms, with the first closed before the third opens, so the
// list logged by the failing open has known open times.
TEST_F(FileStreamTest, FailureReportListsTheOpenStreamsInTheDebugLog) {
    developerMachine();
    auto a = std::make_unique<TQVFileStream>(existing(QStringLiteral("a.txt")), QIODevice::ReadOnly,
                                             QStringLiteral("first"));
    clock.advance(100);
    const TQVFileStream b(existing(QStringLiteral("b.txt")), QIODevice::ReadOnly, QStringLiteral("second"));
    a.reset();
    clock.advance(100);
    const TQVFileStream c(existing(QStringLiteral("c.txt")), QIODevice::ReadOnly, QStringLiteral("third"));
    EXPECT_EQ(FSCreateCount(), 2);

    EXPECT_THROW(TQVFileStream(path(QStringLiteral("no/such.txt")), QIODevice::ReadOnly, QStringLiteral("fourth")),
                 Exception);
    const QStringList lines = dbgLogText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << dbgLogText().toStdString();
    // Each log line carries the ms since the previous line, so the first line shows 0 even though
    // the clock has run for 21410 ms.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("         0:  QVFileCreate error: Fout 3 bij openen van ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(":  New caller:fourth FName:such.txt OpenTime 21210")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(":  FileList:2")));
    // The slot freed by the first stream went to the third, so it is listed first.
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(":  Caller:third FName:c.txt OpenTime 21210")));
    // The failure ends at 21410 ms. The third stream, opened at 200 ms, shows 21210, and the
    // second, opened at 100 ms, shows 21310.
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral(":  Caller:second FName:b.txt OpenTime 21310")));
}

TEST_F(FileStreamTest, EndCheckReportsStreamsLeftOpenAndTheCounters) {
    const QString name = existing(QStringLiteral("left-open.txt"));
    auto stream = std::make_unique<TQVFileStream>(name, QIODevice::ReadWrite, QStringLiteral("forgetful"));
    // donefilecheck lists each stream still open as path and caller with an empty caption, then
    // reports the create and lock counters under its own caption. Closing the stream afterwards
    // raises nothing more.
    donefilecheck();
    EXPECT_EQ(reports,
              std::vector<Report>({
                  {QString(), name + QStringLiteral(" forgetful\n")},
                  {QStringLiteral("Fout in code"), QStringLiteral("FSCreate/FSFree = 1\nFileLock/FileUnlock = 0")},
              }));
    reports.clear();
    stream.reset();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(FSCreateCount(), 0);
}

// initfilecheck empties the list while the stream is still open, so its destructor cannot find its
// entry and reports that with an empty caption.
TEST_F(FileStreamTest, StreamMissingFromTheListIsReportedAndStillClosed) {
    auto stream = std::make_unique<TQVFileStream>(existing(QStringLiteral("a.txt")), QIODevice::ReadOnly,
                                                  QStringLiteral("reader"));
    initfilecheck();
    stream.reset();
    EXPECT_EQ(reports, std::vector<Report>({{QString(), QStringLiteral("fout in TQVFilesream.Destroy")}}));
}

// Staying open for 1500 fake ms crosses the one-second mark, so closing writes one log line with
// the open time and the caller.
TEST_F(FileStreamTest, StreamOpenLongerThanASecondIsLogged) {
    developerMachine();
    const QString name = existing(QStringLiteral("slow.txt"));
    {
        TQVFileStream stream(name, QIODevice::ReadOnly, QStringLiteral("slowpoke"));
        clock.advance(1500);
    }
    EXPECT_EQ(dbgLogText(), QStringLiteral("         0:  File ") + name +
                                QStringLiteral(" heeft 1500 opengestaan. Caller slowpoke\r\n"));
}

// With the fixture's machine name, or a staff serial that is not the developer's, DbgLog writes
// nothing and creates no file.
TEST_F(FileStreamTest, DbgLogOnlyOnTheDeveloperMachine) {
    DbgLog(QStringLiteral("not written"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("test.DbgLog"))));

    setHDNameForTesting(developerSerial2()); // staff, but not the developer machine
    DbgLog(QStringLiteral("not written"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("test.DbgLog"))));
}

// An old log from a previous run is replaced by the first line, not appended to.
TEST_F(FileStreamTest, DbgLogStartsAFreshFileAndTimesEachLine) {
    developerMachine();
    {
        QFile old(path(QStringLiteral("test.DbgLog")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("last run\r\n");
    }
    DbgLog(QStringLiteral("first"));
    clock.advance(250);
    DbgLog(QStringLiteral("second"));
    clock.advance(1234567);
    DbgLog(QStringLiteral("caf\u00e9"));
    QFile file(path(QStringLiteral("test.DbgLog")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each time is right aligned in ten characters and followed by a colon and two spaces. The
    // times count from the previous line, so the third shows 1234567 rather than the sum with 250.
    // Lines end in CR LF, and é is written as the single byte 0xE9.
    EXPECT_EQ(file.readAll(), QByteArray("         0:  first\r\n"
                                         "       250:  second\r\n"
                                         "   1234567:  caf\xe9\r\n"));
}

// When the log file cannot be opened, DbgLog throws a message that ends by naming the log file.
TEST_F(FileStreamTest, DbgLogThatCannotBeWrittenFailsNamingTheFile) {
    developerMachine();
    const QString unwritable = path(QStringLiteral("no-folder/x.DbgLog"));
    setDbgLogFileName(unwritable);
    try {
        DbgLog(QStringLiteral("line"));
        FAIL() << "an unwritable debug log must fail";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Error: ")));
        EXPECT_TRUE(e.message().endsWith(QStringLiteral(" in qvlib10.DbgLog on ") + unwritable))
            << e.message().toStdString();
    }
}
