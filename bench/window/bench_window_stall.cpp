// The GUI thread while the main window shows a big reply: Download from the local demo service (which
// answers with a saved reply) and "Open reply..." of the same file, with the Map page on show. A timer
// on the GUI thread, due every 5 ms, records the longest time between two of its turns from the
// click until the map is drawn: the longest the window did not answer, and the GUI thread's CPU time in
// its longest block.
//   bench_window_stall [--benchmark_filter=...]
// BM_UndoClear clears an opened reply by a change of MaxPoints and brings it back with Undo: the same
// longest block from the change until the map is drawn again.
// BM_DownloadMemory reports the process's memory for a Download: its peak (VmHWM) above what it held
// before, and what it keeps once the reply is shown (VmRSS after malloc_trim), and after the reply is
// cleared again, in MB and per MB of the reply.
// BM_DownloadOnPage and BM_OpenOnPage show a reply with the JSON, Table or Chart page on show, and
// BM_HeldMillion acts on an opened reply (sort, search, value filter, Colour by, copies, exports, its
// clearing): the same longest block by the clock and in CPU time, from the action until the window and
// its worker threads are done. Run them beside a busy core (stress-ng --cpu 1) to see the clock a user
// sees on a busy machine; bench/window/stall-report.sh runs them so.
// With BRIMFOLD_STALL_STACKS=MS set, every block longer than MS is sampled every few milliseconds and
// the stacks of the GUI thread it was in are written to stderr after each measurement.
// Replies come from bench/make_replies.py (reply-100000.json, reply-700000.json, reply-1000000.json for
// the memory) in bench/data or in $BRIMFOLD_BENCH_REPLIES.
#include "ActionList.h"
#include "ChartPage.h"
#include "Environment.h"
#include "ExportAsButton.h"
#include "Form7.h"
#include "IniFile.h"
#include "LogPane.h"
#include "LogTableView.h"
#include "MapPage.h"
#include "MapView.h"
#include "ReplyKeeper.h"
#include "ReplyOpener.h"
#include "StallStacks.h"
#include "TablePage.h"
#include "common/DemoServiceProcess.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>

namespace {

QString ReplyPath(int records) {
    QString dir = qEnvironmentVariable("BRIMFOLD_BENCH_REPLIES");
    if (dir.isEmpty())
        dir = QStringLiteral(BRIMFOLD_BENCH_DATA_DIR);
    return dir + QStringLiteral("/reply-%1.json").arg(records);
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 600'000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(1);
    }
    return true;
}

qint64 ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The longest time between two turns of a 5 ms timer on the GUI thread, while it runs: on the clock,
// and in CPU time the GUI thread spent (on a busy machine the clock also counts the time the thread
// waited for a core).
class StallProbe {
public:
    StallProbe() {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        last_ = clock_.nsecsElapsed();
        lastCpu_ = ThreadCpuNs();
        timer_.start();
    }
    // Counts the time since the last turn as well: a block that ends the measurement counts too.
    void tick() {
        stacks_.tick();
        const qint64 now = clock_.nsecsElapsed();
        const qint64 cpu = ThreadCpuNs();
        longest_ = std::max(longest_, now - last_);
        longestCpu_ = std::max(longestCpu_, cpu - lastCpu_);
        last_ = now;
        lastCpu_ = cpu;
    }
    double longestMs() const { return double(longest_) / 1e6; }
    double longestCpuMs() const { return double(longestCpu_) / 1e6; }

private:
    StallStacks stacks_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 lastCpu_ = 0;
    qint64 longest_ = 0;
    qint64 longestCpu_ = 0;
};

struct Bench {
    QTemporaryDir dir;
    std::unique_ptr<TForm7> window;
    std::optional<QJsonObject> rendered;
    std::map<int, std::unique_ptr<DemoServiceProcess>> services;
};
Bench* bench = nullptr;

DemoServiceProcess& ServiceFor(int records) {
    auto& service = bench->services[records];
    if (!service)
        service = std::make_unique<DemoServiceProcess>(QStringList{QStringLiteral("Teko:demo")},
                                                       QStringList{QStringLiteral("--reply"), ReplyPath(records)});
    return *service;
}

// One reply shown from the click: the longest block of the GUI thread, the time until the page has
// fetched the map's block and, with drawn, up to the map drawn, and its time.
void Show(benchmark::State& state, bool drawn, const std::function<void(TForm7&)>& start) {
    TForm7& w = *bench->window;
    MapView* map = w.WebGMaps1;
    for (auto _ : state) {
        w.PageControl1->setCurrentIndex(2);
        QTest::qWait(300);
        bench->rendered.reset();
        const std::uint64_t before = map->sentSequence();
        QElapsedTimer clock;
        std::optional<StallProbe> probe(std::in_place);
        clock.start();
        const qint64 clickCpu = ThreadCpuNs();
        start(w);
        // The click's own part: what the window does before it hands the work to the request's thread.
        state.counters["click_cpu_ms"] = double(ThreadCpuNs() - clickCpu) / 1e6;
        bool ok = WaitFor([&] {
            return !w.requestRunning() && map->sentSequence() > before && !map->sending() &&
                   map->model().Markers().size() > 0;
        });
        probe->tick();
        state.counters["map_handed_ms"] = double(clock.nsecsElapsed()) / 1e6;
        if (drawn) {
            ok = ok && WaitFor([&] {
                     return bench->rendered && bench->rendered->value("markers").toInt() > 0 &&
                            bench->rendered->value("seq").toDouble() >= double(map->sentSequence());
                 });
            state.counters["map_drawn_ms"] = double(clock.nsecsElapsed()) / 1e6;
        }
        probe->tick();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["longest_block_ms"] = probe->longestMs();
        state.counters["longest_block_cpu_ms"] = probe->longestCpuMs();
        probe.reset();
        if (!ok)
            state.SkipWithError("the map was not shown");
    }
}

void BM_Download(benchmark::State& state) {
    const int records = int(state.range(0));
    DemoServiceProcess& service = ServiceFor(records);
    AppIni().writeString(QStringLiteral("Form7"), QStringLiteral("JsonURLHTTPS1"), service.base());
    Show(state, true, [](TForm7& w) {
        w.edPCnt->setText(QStringLiteral("1000000"));
        w.btnDownload->click();
    });
}
BENCHMARK(BM_Download)
    ->Arg(100'000)
    ->Arg(700'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

void BM_OpenReply(benchmark::State& state) {
    const QString path = ReplyPath(int(state.range(0)));
    Show(state, true, [&](TForm7& w) { w.opener().open(path); });
}
BENCHMARK(BM_OpenReply)
    ->Arg(100'000)
    ->Arg(700'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

void BM_UndoClear(benchmark::State& state) {
    const QString path = ReplyPath(int(state.range(0)));
    TForm7& w = *bench->window;
    w.opener().open(path);
    if (!WaitFor([&] { return !w.requestRunning() && w.WebGMaps1->model().Markers().size() > 0; })) {
        state.SkipWithError("the reply was not opened");
        return;
    }
    Show(state, true, [](TForm7& window) {
        window.edPCnt->setText(window.edPCnt->text() == QStringLiteral("7") ? QStringLiteral("8")
                                                                            : QStringLiteral("7"));
        window.keeper().undo();
    });
}
BENCHMARK(BM_UndoClear)
    ->Arg(100'000)
    ->Arg(700'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// The window and its worker threads are done: no request, no export or copy, no work on the thread
// pool, and the chart's values read.
bool Settled(TForm7& w) {
    return !w.requestRunning() && !w.exportAs().busy() && QThreadPool::globalInstance()->activeThreadCount() == 0 &&
           !w.chartPage->busy() && !w.sg->busy();
}

// The longest block from start() until done() holds and the window has settled, by the clock and in
// CPU time; a little more time is watched after, for work posted back late.
void Measure(benchmark::State& state, const std::function<void()>& start, const std::function<bool()>& done) {
    TForm7& w = *bench->window;
    QElapsedTimer clock;
    std::optional<StallProbe> probe(std::in_place);
    clock.start();
    start();
    const bool ok = WaitFor([&] { return done() && Settled(w); });
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    QTest::qWait(300);
    probe->tick();
    state.counters["longest_block_ms"] = probe->longestMs();
    state.counters["longest_block_cpu_ms"] = probe->longestCpuMs();
    probe.reset();
    if (!ok)
        state.SkipWithError("the action did not end");
}

bool Shown(TForm7& w, int records) {
    return !w.requestRunning() && w.table().rowCount() == records + 1 && w.sg->tableModel()->rowCount() == records;
}

// A Download or an Open of a reply with the JSON (0), Table (1) or Chart (3) page on show, from the
// click until the reply is shown and every worker is done.
void ShowOnPage(benchmark::State& state, bool download) {
    const int records = int(state.range(0));
    TForm7& w = *bench->window;
    if (download) {
        DemoServiceProcess& service = ServiceFor(records);
        AppIni().writeString(QStringLiteral("Form7"), QStringLiteral("JsonURLHTTPS1"), service.base());
    }
    for (auto _ : state) {
        w.PageControl1->setCurrentIndex(int(state.range(1)));
        w.edPCnt->setText(w.edPCnt->text() == QStringLiteral("1000000") ? QStringLiteral("999999")
                                                                        : QStringLiteral("1000000"));
        WaitFor([&] { return Settled(w); });
        QTest::qWait(300);
        Measure(
            state,
            [&] {
                if (download)
                    w.btnDownload->click();
                else
                    w.opener().open(ReplyPath(records));
            },
            [&] { return Shown(w, records); });
    }
}

void BM_DownloadOnPage(benchmark::State& state) {
    ShowOnPage(state, true);
}
void BM_OpenOnPage(benchmark::State& state) {
    ShowOnPage(state, false);
}
BENCHMARK(BM_DownloadOnPage)
    ->ArgsProduct({{1'000'000}, {0, 1, 3}})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenOnPage)
    ->ArgsProduct({{1'000'000}, {0, 1, 3}})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

enum HeldAction {
    kSort,
    kSearch,
    kValueFilter,
    kColourBy,
    kCopyTsf,
    kCopyJson,
    kCopyRows,
    kExportJson,
    kExportTsf,
    kExportCsv,
    kExportGpx,
    kExportKml,
    kExportGeoJson,
    kClear
};

// Holds an opened reply of the given size on the Table page, with no search and no filter.
bool HoldReply(int records) {
    TForm7& w = *bench->window;
    auto* page = w.findChild<TablePage*>();
    page->searchEdit()->clear();
    for (int c = 0; c < w.table().colCount(); ++c)
        if (!w.sg->hiddenValues(c).isEmpty())
            w.sg->setHiddenValues(c, {});
    w.PageControl1->setCurrentIndex(1);
    if (!Shown(w, records)) {
        w.opener().open(ReplyPath(records));
        if (!WaitFor([&] { return Shown(w, records) && Settled(w); }))
            return false;
    }
    QTest::qWait(300); // a search cleared refreshes the rows after a pause
    WaitFor([&] { return Settled(w) && w.sg->tableModel()->rowCount() == records; });
    QTest::qWait(300);
    return true;
}

int ColumnNamed(const QString& name) {
    const LogTable& t = bench->window->table();
    for (int c = 0; c < t.colCount(); ++c)
        if (t.Cell(c, 0) == name)
            return c;
    return -1;
}

// Starts an action on the held reply; gives the condition that says it is done.
std::function<bool()> StartAction(TForm7& w, HeldAction action, int round) {
    const QString file = bench->dir.filePath(QStringLiteral("export-%1").arg(round));
    w.setSaveDialog([file](const ExportDialog&, const QString&, const QString&) { return file; });
    const auto written = [&w, file] { return !w.exportAs().busy() && QFileInfo(file).size() > 0; };
    QFile::remove(file);
    switch (action) {
    case kSort:
        w.sg->sortBy(ColumnNamed(QStringLiteral("Rssi")), round % 2 ? ViewSortDir::Descending : ViewSortDir::Ascending);
        return [&w] { return w.sg->sortColumn() == ColumnNamed(QStringLiteral("Rssi")); };
    case kSearch:
        QTest::keyClicks(w.findChild<TablePage*>()->searchEdit(), QStringLiteral("GW-0003"));
        return [&w] { return w.sg->tableModel()->rowCount() < w.table().rowCount() - 1; };
    case kValueFilter:
        w.sg->setHiddenValues(ColumnNamed(QStringLiteral("SF")), {QStringLiteral("7"), QStringLiteral("8")});
        return [&w] { return w.sg->tableModel()->rowCount() < w.table().rowCount() - 1; };
    case kColourBy: {
        QComboBox* box = w.findChild<MapPage*>()->colourBy();
        box->setCurrentIndex((box->currentIndex() + 1) % box->count());
        return [] { return true; };
    }
    case kCopyTsf:
        w.btnClpBrdTSF->click();
        return [&w] { return !w.exportAs().busy(); };
    case kCopyJson:
        w.btnClpBrdJSON->click();
        return [&w] { return !w.exportAs().busy(); };
    case kCopyRows:
        w.sg->copyVisibleRows();
        return [] { return true; };
    case kExportJson:
        w.btnExportJson->click();
        return written;
    case kExportTsf:
        w.btnExportTSF->click();
        return written;
    case kClear:
        w.edPCnt->setText(w.edPCnt->text() == QStringLiteral("7") ? QStringLiteral("8") : QStringLiteral("7"));
        w.keeper().forget(); // no offer to undo: the reply's memory goes back at once
        return [&w] { return w.table().rowCount() <= 2; };
    default:
        w.exportAs().startExport(action == kExportCsv   ? ExportFormat::Csv
                                 : action == kExportGpx ? ExportFormat::Gpx
                                 : action == kExportKml ? ExportFormat::Kml
                                                        : ExportFormat::GeoJson);
        return written;
    }
}

// An action on an opened million on the Table page: from the action until it is done and every
// worker has ended.
void BM_HeldMillion(benchmark::State& state) {
    const int records = 1'000'000;
    TForm7& w = *bench->window;
    const auto action = HeldAction(state.range(0));
    int round = 0;
    for (auto _ : state) {
        if (!HoldReply(records)) {
            state.SkipWithError("the reply was not opened");
            return;
        }
        std::function<bool()> done;
        Measure(
            state, [&] { done = StartAction(w, action, ++round); }, [&] { return done(); });
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
    }
}
BENCHMARK(BM_HeldMillion)
    ->DenseRange(kSort, kClear)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

// The process's VmRSS or VmHWM in MB.
double StatusMB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return double(line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong()) / 1024.0;
    return -1;
}

// Memory the process holds now, with what malloc keeps free given back.
double TrimmedRssMB() {
    malloc_trim(0);
    return StatusMB("VmRSS:");
}

// Starts the peak (VmHWM) afresh at the present resident size.
void ResetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void BM_DownloadMemory(benchmark::State& state) {
    const int records = int(state.range(0));
    const QString path = ReplyPath(records);
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("the reply is missing");
        return;
    }
    const double replyMB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    DemoServiceProcess& service = ServiceFor(records);
    AppIni().writeString(QStringLiteral("Form7"), QStringLiteral("JsonURLHTTPS1"), service.base());
    TForm7& w = *bench->window;
    MapView* map = w.WebGMaps1;
    for (auto _ : state) {
        w.PageControl1->setCurrentIndex(2);
        w.edPCnt->setText(QStringLiteral("999999"));
        w.edPCnt->setText(QStringLiteral("1000000")); // a change of a query input clears the results
        QTest::qWait(300);
        const double base = TrimmedRssMB();
        ResetPeak();
        const std::uint64_t sent = map->sentSequence();
        QElapsedTimer clock;
        clock.start();
        w.btnDownload->click();
        const bool ok = WaitFor([&] { return !w.requestRunning() && map->sentSequence() > sent && !map->sending(); });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        QTest::qWait(500);
        const double peak = StatusMB("VmHWM:") - base;
        const double untrimmed = StatusMB("VmRSS:") - base;
        const double kept = TrimmedRssMB() - base;
        const qsizetype rows = w.table().rowCount();
        w.edPCnt->setText(QStringLiteral("999999")); // cleared
        QTest::qWait(10000); // worker threads' work on the old table (sorting, the chart's values) ends
        const double cleared = TrimmedRssMB() - base;
        state.counters["reply_mb"] = replyMB;
        state.counters["peak_mb"] = peak;
        state.counters["kept_mb"] = kept;
        state.counters["kept_untrimmed_mb"] = untrimmed;
        state.counters["cleared_mb"] = cleared;
        state.counters["peak_per_reply"] = peak / replyMB;
        state.counters["kept_per_reply"] = kept / replyMB;
        if (!ok || rows != records + 1) {
            for (int i = std::max(0, w.edLog->lineCount() - 5); i < w.edLog->lineCount(); ++i)
                std::fprintf(stderr, "%s\n", qPrintable(w.edLog->Line(i).left(300)));
            state.SkipWithError("the reply was not shown");
        }
    }
}
BENCHMARK(BM_DownloadMemory)
    ->Arg(100'000)
    ->Arg(700'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (int records : {100'000, 700'000}) {
        if (!QFileInfo::exists(ReplyPath(records))) {
            std::fprintf(stderr, "%s is missing: bench/make_replies.py 100000 700000\n",
                         qPrintable(ReplyPath(records)));
            return 1;
        }
    }

    Bench b;
    bench = &b;
    releaseAppIni();
    setIniPath(b.dir.filePath(QStringLiteral("brimfold.ini")));
    AppIni().writeString(QStringLiteral("Map"), QStringLiteral("TileUrl"), QString()); // no network
    AppIni().writeString(QStringLiteral("Form7"), QStringLiteral("ED_edDevEUI"), QStringLiteral("0004A30B001C2D3E"));
    AppIni().writeString(QStringLiteral("Form7"), QStringLiteral("MaxReplyMB"), QStringLiteral("2048"));
    createActionList();
    b.window = std::make_unique<TForm7>();
    b.window->resize(1280, 800);
    b.window->show();
    b.window->edPassword->setText(QStringLiteral("demo"));
    QObject::connect(b.window->WebGMaps1, &MapView::rendered, [&](const QJsonObject& s) { b.rendered = s; });
    b.window->PageControl1->setCurrentIndex(2);
    if (!WaitFor([&] { return b.window->WebGMaps1->isPageReady(); }, 120'000)) {
        std::fprintf(stderr, "the map page did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    b.window.reset();
    freeActionList();
    releaseAppIni();
    return 0;
}
