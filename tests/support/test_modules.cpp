/*
 * Tests ModuleRegistry, which takes modules with a name, dependencies, start and stop callbacks
 * and a traced flag. It orders them by dependency, starts them in that order and stops them in
 * reverse, writing Init and Done lines with timestamps to a DebugTrace. The fixture registers the
 * debug module that opens and closes the trace itself, untraced. Every module added through add()
 * depends on it and logs its start and stop into events. The stepping clock fixes the timestamps
 * the trace checks compare against. The tests cover ordering, bad registrations, start and stop
 * failures, ScopedModules, and the real support modules.
 */
#include "Conversions.h"
#include "DebugTrace.h"
#include "Modules.h"
#include "Reporter.h"
#include "SteppingClock.h"
#include "SupportModules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// A module name with its dependencies, for tests that only check the order.
struct Dep {
    const char* name;
    QStringList deps;
};

class ModulesTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the temporary dir exists before the trace takes
    // its path and the clock exists before the scope installs it.
    ModulesTest() : clock(encodeDate(2026, 12, 16) + encodeTime(9, 30, 5, 0)), scope(clock), trace(dir.path()) {
        // Creates the trace file empty before any module runs.
        QFile(trace.fileName()).open(QIODevice::WriteOnly);
        // The last field is the traced flag; the debug module is registered untraced, so its name
        // never appears in the trace.
        registry.add({QStringLiteral("uKAVU_Debug"), {}, [this] { trace.start(); }, [this] { trace.stop(); }, false});
    }

    // A traced module that records its start and stop; failing ones throw.
    void add(const QString& name, QStringList deps = {}, bool startFails = false, bool stopFails = false) {
        // Every added module depends on the debug module, so the trace is started before it and
        // stopped after it.
        deps.prepend(QStringLiteral("uKAVU_Debug"));
        registry.add({name, deps,
                      [=, this] {
                          events << QStringLiteral("start ") + name;
                          if (startFails)
                              throw Exception(QStringLiteral("start of ") + name + QStringLiteral(" failed"));
                      },
                      [=, this] {
                          events << QStringLiteral("stop ") + name;
                          if (stopFails)
                              throw Exception(QStringLiteral("stop of ") + name + QStringLiteral(" failed"));
                      },
                      true});
    }

    QString traceText() const {
        QFile file(trace.fileName());
        // An unreadable trace reads as empty text, so the content checks fail instead of crashing.
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    SteppingClock clock;
    ScopedClock scope;
    DebugTrace trace;
    ModuleRegistry registry{trace};
    QStringList events;
};
} // namespace

// Each step takes the earliest-added module whose dependencies are all placed. In the diamond case
// only A is ready at first; next C is the earliest ready, then B, and D last.
TEST_F(ModulesTest, StartFollowsDependenciesThenTheOrderOfAdding) {
    struct Case {
        const char* name;
        std::vector<Dep> modules;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"no dependencies", {{"A", {}}, {"B", {}}, {"C", {}}}, {"A", "B", "C"}},
        {"dependency added later", {{"A", {"C"}}, {"B", {}}, {"C", {}}}, {"B", "C", "A"}},
        {"diamond", {{"D", {"B", "C"}}, {"C", {"A"}}, {"B", {"A"}}, {"A", {}}}, {"A", "C", "B", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleRegistry r(trace);
        for (const Dep& m : c.modules)
            r.add({QString::fromLatin1(m.name), m.deps, {}, {}, true});
        EXPECT_EQ(r.order(), c.expected);
    }
}

TEST_F(ModulesTest, BadRegistrationsFailBeforeAnythingStarts) {
    add(QStringLiteral("A"));
    // A duplicate name is refused at once by add().
    EXPECT_THROW(add(QStringLiteral("A")), Exception);

    add(QStringLiteral("B"), {QStringLiteral("missing")});
    // The missing dependency is found before any start callback runs, so events stays empty.
    EXPECT_THROW(registry.startAll(), Exception);
    EXPECT_TRUE(events.isEmpty());

    ModuleRegistry cyclic(trace);
    cyclic.add({QStringLiteral("X"), {QStringLiteral("Y")}, {}, {}, true});
    cyclic.add({QStringLiteral("Y"), {QStringLiteral("X")}, {}, {}, true});
    try {
        cyclic.order();
        FAIL() << "a cycle must be refused";
    } catch (const Exception& e) {
        // The error names the modules of the cycle, joined by a comma.
        EXPECT_TRUE(e.message().contains(QStringLiteral("X, Y"))) << e.message().toStdString();
    }
}

TEST_F(ModulesTest, CleanRunStopsInReverseAndTracesEveryModule) {
    add(QStringLiteral("A"));
    add(QStringLiteral("B"), {QStringLiteral("A")});
    registry.startAll();
    // started() lists the modules in start order, the untraced debug module first.
    EXPECT_EQ(registry.started(), QStringList({"uKAVU_Debug", "A", "B"}));
    EXPECT_THROW(add(QStringLiteral("C")), Exception); // no adding while running
    registry.stopAll();

    EXPECT_EQ(events, QStringList({"start A", "start B", "stop B", "stop A"}));
    EXPECT_TRUE(registry.started().isEmpty());
    const QString text = traceText();
    // The trace opens with a line break and a marked header carrying the clock's time, and the
    // clean run ends with OK.
    EXPECT_TRUE(text.startsWith(QStringLiteral("\r\n________________ 16/12/2026 09:30:05")));
    EXPECT_TRUE(text.contains(QStringLiteral("09:30:05 Init A")));
    EXPECT_TRUE(text.contains(QStringLiteral("09:30:05  Init B")));
    EXPECT_TRUE(text.contains(QStringLiteral("09:30:05  Done B")));
    EXPECT_TRUE(text.contains(QStringLiteral("09:30:05 Done A")));
    EXPECT_FALSE(text.contains(QStringLiteral("uKAVU_Debug")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("09:30:05 OK. ")));
}

// C's start throws, so D never starts, C's stop is not called, and only A and B are stopped, in
// reverse.
TEST_F(ModulesTest, FailedStartStopsTheStartedModulesAndPropagates) {
    add(QStringLiteral("A"));
    add(QStringLiteral("B"));
    add(QStringLiteral("C"), {}, true);
    add(QStringLiteral("D"));
    try {
        registry.startAll();
        FAIL() << "the start error must propagate";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("start of C failed"));
    }
    EXPECT_EQ(events, QStringList({"start A", "start B", "start C", "stop B", "stop A"}));
    EXPECT_TRUE(registry.started().isEmpty());

    // The open start shows as a broken pairing at the first stop; no closing mark.
    const QString text = traceText();
    // C's Init line is never closed, so the trace reports a broken pairing exactly once, at the
    // first stop.
    EXPECT_EQ(text.count(QStringLiteral("\r\nnested DoneBusy. Runtime error in initialization/finalization ?\r\n")), 1);
    EXPECT_FALSE(text.contains(QStringLiteral("Done B")));
    EXPECT_FALSE(text.contains(QStringLiteral("OK. ")));
}

// A stop error does not end the stopping. Stops run in reverse, so B's error is the first one and
// is thrown, while A's is dropped.
TEST_F(ModulesTest, FailedStopStillStopsTheRestAndThrowsTheFirstError) {
    add(QStringLiteral("A"), {}, false, true);
    add(QStringLiteral("B"), {}, false, true);
    add(QStringLiteral("C"));
    registry.startAll();
    try {
        registry.stopAll();
        FAIL() << "the stop error must propagate";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("stop of B failed"));
    }
    EXPECT_EQ(events, QStringList({"start A", "start B", "start C", "stop C", "stop B", "stop A"}));
    EXPECT_TRUE(registry.started().isEmpty());
    EXPECT_FALSE(traceText().contains(QStringLiteral("OK. ")));
}

TEST_F(ModulesTest, ScopedModulesStopAtTheEndOfTheScopeAndReportStopErrors) {
    QStringList reports;
    // ScopedModules hands stop errors to the report sink instead of throwing from its destructor;
    // the sink keeps only the text.
    ScopedReportSink sink([&](const QString&, const QString& text) { reports << text; });
    add(QStringLiteral("A"), {}, false, true);
    {
        ScopedModules modules(registry);
        EXPECT_EQ(events, QStringList({"start A"}));
    }
    EXPECT_EQ(events, QStringList({"start A", "stop A"}));
    EXPECT_EQ(reports, QStringList({"stop of A failed"}));
}

TEST(SupportModules, RunInTheirOrderAndLeaveACleanTrace) {
    QTemporaryDir dir;
    // Uses the process trace, pointed at a temporary folder for this test.
    DebugTrace::instance().setFolder(dir.path());
    QFile(DebugTrace::instance().fileName()).open(QIODevice::WriteOnly);
    QStringList reports;
    ScopedReportSink sink([&](const QString& caption, const QString& text) { reports << caption + text; });

    ModuleRegistry registry(DebugTrace::instance());
    registerSupportModules(registry);
    // A second registration of the same set leaves the order unchanged.
    registerSupportModules(registry); // a second call adds nothing
    EXPECT_EQ(registry.order(), QStringList({"uKAVU_Debug", "uKavu_Conversions", "qvlib10", "uKAVU_System",
                                             "uQVMessages", "uKAVU_Messages"}));
    { ScopedModules modules(registry); }

    // The file is read while the folder is still set, because fileName depends on it; the folder
    // is cleared afterwards so later tests do not write into the removed directory.
    QFile file(DebugTrace::instance().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    DebugTrace::instance().setFolder(QString());
    EXPECT_TRUE(reports.isEmpty()) << reports.join(QLatin1Char('|')).toStdString();
    // Six modules run, but the untraced debug module writes no Init or Done lines, so five of each
    // appear and ten Rdy lines, one per line pair.
    EXPECT_EQ(text.count(QStringLiteral("Init ")), 5);
    EXPECT_EQ(text.count(QStringLiteral("Done ")), 5);
    EXPECT_EQ(text.count(QStringLiteral("Rdy (")), 10);
    EXPECT_TRUE(text.endsWith(QStringLiteral(" OK. "))) << text.toStdString();
}
