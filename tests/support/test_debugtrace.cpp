/*
 * Tests DebugTrace, which writes module start and stop lines, window init lines and free text to
 * dbglog.txt in a given folder, but only when that file already exists. The fixture installs a
 * SteppingClock set to 16 December 2026 09:30:05 through ScopedClock before the trace is built.
 * Every line therefore carries that time, and elapsed times come only from clock.advance. A module
 * line is the time, the indented begin text padded to 60 characters, and the Rdy part padded to
 * 15. Pairing errors turn module lines off for good, while name mismatches are logged and tracing
 * goes on.
 */
#include "Conversions.h"
#include "DebugTrace.h"
#include "SteppingClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Blanks up to width, written out here rather than taken from the code under test.
QString pad(const QString& s, int width) {
    return s + QString(qMax(0, width - int(s.size())), QLatin1Char(' '));
}

class DebugTraceTest : public ::testing::Test {
protected:
    // Members are built in declaration order: dir, clock, scope, then trace. The trace therefore
    // gets the temporary folder and is built after the stepping clock is installed.
    DebugTraceTest() : clock(encodeDate(2026, 12, 16) + encodeTime(9, 30, 5, 0)), scope(clock), trace(dir.path()) {}

    // Creates an empty dbglog.txt, since the file's existence is what turns logging on.
    void enable() {
        QFile file(logPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString logPath() const { return QDir(dir.path()).filePath(QStringLiteral("dbglog.txt")); }
    QByteArray bytes() const {
        QFile file(logPath());
        // A missing file reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Latin-1 decoding keeps each byte as one character, so the comparisons stay byte for byte.
    QString text() const { return QString::fromLatin1(bytes()); }

    // One module start or stop with the given elapsed time.
    void startModule(const QString& name, std::uint32_t ms) {
        trace.LogInitializationBegin(name);
        clock.advance(ms);
        trace.LogInitializationEnd(name);
    }
    void stopModule(const QString& name, std::uint32_t ms) {
        trace.LogFinalizationBegin(name);
        clock.advance(ms);
        trace.LogFinalizationEnd(name);
    }

    QTemporaryDir dir;
    SteppingClock clock;
    ScopedClock scope;
    DebugTrace trace;
};

// start() writes this block: a blank line, the date and time between underscores, and another
// blank line, each ending in CRLF.
const QString separator = QStringLiteral("\r\n________________ 16/12/2026 09:30:05 ________________\r\n\r\n");
} // namespace

TEST_F(DebugTraceTest, WithoutTheFileNothingIsWrittenAndNoFileIsCreated) {
    trace.start();
    startModule(QStringLiteral("qvlib10"), 5);
    trace.LogInitBegin(QStringLiteral("Form7"));
    trace.LogInitEnd(QStringLiteral("Form7"));
    trace.dbgLog(QStringLiteral("FormCreate Form7\r\n"));
    stopModule(QStringLiteral("qvlib10"), 1);
    trace.stop();

    // Neither the log nor any other file may appear in the folder.
    EXPECT_FALSE(QFile::exists(logPath()));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(DebugTraceTest, CleanRunIndentsPadsAndEndsWithOk) {
    enable();
    trace.start();
    startModule(QStringLiteral("uKavu_Conversions"), 3);
    startModule(QStringLiteral("qvlib10"), 12);
    // Indent counts modules started and not yet stopped. It is 2 here, and that is why the second
    // module's lines carry one leading blank.
    EXPECT_EQ(trace.Indent(), 2);
    stopModule(QStringLiteral("qvlib10"), 1);
    stopModule(QStringLiteral("uKavu_Conversions"), 0);
    trace.stop();

    // Stop lines use Done in place of Init with the same indent. stop() appends the time and 'OK.
    // ' with no line end.
    const QString expected = separator + //
                             QStringLiteral("09:30:05 ") + pad(QStringLiteral("Init uKavu_Conversions"), 60) +
                             pad(QStringLiteral("Rdy (3 ms)"), 15) + QStringLiteral("\r\n") + //
                             QStringLiteral("09:30:05 ") + pad(QStringLiteral(" Init qvlib10"), 60) +
                             pad(QStringLiteral("Rdy (12 ms)"), 15) + QStringLiteral("\r\n") + //
                             QStringLiteral("09:30:05 ") + pad(QStringLiteral(" Done qvlib10"), 60) +
                             pad(QStringLiteral("Rdy (1 ms)"), 15) + QStringLiteral("\r\n") + //
                             QStringLiteral("09:30:05 ") + pad(QStringLiteral("Done uKavu_Conversions"), 60) +
                             pad(QStringLiteral("Rdy (0 ms)"), 15) + QStringLiteral("\r\n") + //
                             QStringLiteral("09:30:05 OK. ");
    EXPECT_EQ(text(), expected);
    EXPECT_EQ(trace.Indent(), 0);
    EXPECT_FALSE(trace.Err());
}

TEST_F(DebugTraceTest, LongTextIsNeverCut) {
    enable();
    // 70 characters are more than the 60-character column, so the name is written whole with no
    // padding. The Rdy part, longer than 15, follows it directly, and there is no separator
    // because start() is not called.
    const QString longName = QString(70, QLatin1Char('x'));
    trace.LogInitializationBegin(longName);
    // 4000000000 ms does not fit a signed 32-bit number, yet it is shown in full.
    clock.advance(4000000000u);
    trace.LogInitializationEnd(longName);
    EXPECT_EQ(text(), QStringLiteral("09:30:05 Init ") + longName + QStringLiteral("Rdy (4000000000 ms)\r\n"));
}

TEST_F(DebugTraceTest, ElapsedTimeAcrossATickWrapIsNegative) {
    enable();
    clock.setTick(0xFFFFFFF0u);
    trace.LogInitializationBegin(QStringLiteral("A"));
    // 0x10 minus 0xFFFFFFF0 comes out as -4294967264, not as the 32 ms the wrapped unsigned
    // difference would give.
    clock.advance(0x20); // wraps to 0x10
    trace.LogInitializationEnd(QStringLiteral("A"));
    EXPECT_TRUE(text().endsWith(QStringLiteral("Rdy (-4294967264 ms)\r\n"))) << text().toStdString();
}

TEST_F(DebugTraceTest, PairingErrorsWriteOnceAndSwitchModuleLinesOff) {
    using kSteps = std::function<void(DebugTrace&)>;
    const QString A = QStringLiteral("A");
    struct Case {
        const char* name;
        kSteps steps;
        QString errorText;
    };
    // Each case breaks begin/end pairing in a different way. Its error text must end the file and
    // appear exactly once.
    const Case cases[] = {
        {"start without end, then another start",
         [&](DebugTrace& t) {
             t.LogInitializationBegin(A);
             t.LogInitializationBegin(QStringLiteral("B"));
         },
         QStringLiteral("\r\nNested InitBusy\r\n")},
        {"end without start", [&](DebugTrace& t) { t.LogInitializationEnd(A); },
         QStringLiteral("\r\nNested InitBusy. Runtime error in initialization ?\r\n")},
        {"stop while a start is open",
         [&](DebugTrace& t) {
             t.LogInitializationBegin(A);
             t.LogFinalizationBegin(A);
         },
         QStringLiteral("\r\nnested DoneBusy. Runtime error in initialization/finalization ?\r\n")},
        {"stop end without stop begin",
         [&](DebugTrace& t) {
             t.LogInitializationBegin(A);
             t.LogInitializationEnd(A);
             t.LogFinalizationEnd(A);
         },
         QStringLiteral("\r\nnested DoneBusy. Runtime error in finalization ?\r\n")},
        {"start while a stop is open",
         [&](DebugTrace& t) {
             t.LogInitializationBegin(A);
             t.LogInitializationEnd(A);
             t.LogFinalizationBegin(A);
             t.LogInitializationBegin(A);
         },
         QStringLiteral("\r\nNested InitBusy\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, log file and trace, so the lasting error of one case
        // cannot reach the next.
        QTemporaryDir caseDir;
        QFile(QDir(caseDir.path()).filePath(QStringLiteral("dbglog.txt"))).open(QIODevice::WriteOnly);
        DebugTrace t(caseDir.path());
        t.start();
        c.steps(t);
        ASSERT_TRUE(t.Err());

        QFile file(t.fileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        EXPECT_TRUE(before.endsWith(c.errorText.toLatin1())) << before.toStdString();
        EXPECT_EQ(before.count(c.errorText.toLatin1()), 1);

        // Sticky: no module line and no closing mark any more, but the window and init lines go on.
        t.LogInitializationBegin(QStringLiteral("C"));
        t.LogInitializationEnd(QStringLiteral("C"));
        t.LogFinalizationBegin(QStringLiteral("C"));
        t.LogFinalizationEnd(QStringLiteral("C"));
        t.dbgLog(QStringLiteral("FormCreate Form7\r\n"));
        t.stop();
        // The file is still open, so reading again from position 0 picks up what the trace added
        // after the first read.
        file.seek(0);
        EXPECT_EQ(file.readAll(), before + "FormCreate Form7\r\n");
    }
}

TEST_F(DebugTraceTest, NameMismatchWritesTheNameErrorAndTracingGoesOn) {
    enable();
    trace.start();
    trace.LogInitializationBegin(QStringLiteral("A"));
    // The mismatch writes the name error but leaves Err unset, and module A stays open, so Indent
    // is 1.
    trace.LogInitializationEnd(QStringLiteral("a")); // names compare case-sensitively
    EXPECT_EQ(trace.Indent(), 1);
    // Stopping a module that is not the open one writes a done name error followed by a second
    // error line, and no Done line.
    trace.LogFinalizationBegin(QStringLiteral("B"));
    trace.LogFinalizationEnd(QStringLiteral("B"));
    startModule(QStringLiteral("C"), 2);
    EXPECT_FALSE(trace.Err());

    // The Init A line gets no Rdy part, and the name error follows on a new line.
    const QString expected =
        separator + QStringLiteral("09:30:05 ") + pad(QStringLiteral("Init A"), 60) +
        QStringLiteral("\r\nUnit name error ! Unit:a\r\n") + QStringLiteral("09:30:05 Unit done name error ! B\r\n") +
        QStringLiteral("Unit name error !\r\n") + QStringLiteral("09:30:05 ") + pad(QStringLiteral("Init C"), 60) +
        pad(QStringLiteral("Rdy (2 ms)"), 15) + QStringLiteral("\r\n");
    EXPECT_EQ(text(), expected);
}

TEST_F(DebugTraceTest, StopWithoutAnyStartDoesNotReachOutsideTheTable) {
    enable();
    trace.start();
    // A stop with nothing open writes the name error. After it, the start of B is also reported as
    // a name error instead of getting a Rdy part. Err stays unset, as the closing OK mark shows.
    stopModule(QStringLiteral("A"), 1);
    startModule(QStringLiteral("B"), 1);
    trace.stop();
    EXPECT_EQ(text(), separator + QStringLiteral("09:30:05 Unit done name error ! A\r\n") +
                          QStringLiteral("Unit name error !\r\n") + QStringLiteral("09:30:05 ") +
                          pad(QStringLiteral("Init B"), 60) + QStringLiteral("\r\nUnit name error ! Unit:B\r\n") +
                          QStringLiteral("09:30:05 OK. "));
}

TEST_F(DebugTraceTest, DeepNestingGrowsTheTable) {
    enable();
    // 25 nested starts raise the indent by one each, so M24 is written after 24 blanks.
    for (int i = 0; i < 25; ++i)
        startModule(QStringLiteral("M%1").arg(i), 1);
    for (int i = 24; i >= 0; --i)
        stopModule(QStringLiteral("M%1").arg(i), 1);
    EXPECT_EQ(trace.Indent(), 0);
    EXPECT_FALSE(trace.Err());
    EXPECT_FALSE(text().contains(QStringLiteral("error")));
    EXPECT_TRUE(
        text().contains(QStringLiteral("09:30:05 ") + QString(24, QLatin1Char(' ')) + QStringLiteral("Init M24")));
}

TEST_F(DebugTraceTest, InitActionLinesAndPlainTextInWindows1252) {
    enable();
    // An init line is the time, the name, '.Init();', the elapsed ms and ')', with no padding.
    trace.LogInitBegin(QStringLiteral("Form7"));
    clock.advance(7);
    trace.LogInitEnd(QStringLiteral("Form7"));
    // dbgLog writes the text as it is in Windows-1252, so é becomes the single byte 0xE9.
    trace.dbgLog(QStringLiteral("caf\u00e9"));
    EXPECT_EQ(bytes(), QByteArray("09:30:05 Form7.Init();7 ms)\r\ncaf\xe9"));
}

TEST(DebugTraceLayout, AllignPadsButNeverCuts) {
    // allign pads with blanks up to the width and leaves longer text whole.
    EXPECT_EQ(DebugTrace::allign(QStringLiteral("abc"), 5), QStringLiteral("abc  "));
    EXPECT_EQ(DebugTrace::allign(QStringLiteral("abcdef"), 5), QStringLiteral("abcdef"));
    EXPECT_EQ(DebugTrace::allign(QString(), 0), QString());
}
