// Time from UpdateMap to the page reporting the update drawn, for tracks of 1,000 to 100,000 points; from
// a table to the page drawn as the window shows a reply (plotted on a worker thread, then taken over), for
// 100,000 and 1,000,000 points; the page's time to ring a selection of rows.
// Runs an offscreen browser without tiles: it measures the program and the page, not the network.
//   bench_map [--benchmark_filter=...]
#include "LogTable.h"
#include "MapView.h"
#include "PreparedMap.h"
#include "ReplyTable.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

namespace {

MapView* view = nullptr;
std::optional<double> renderedSeq;
double lastHighlightMs = 0; // the page's time for its last change of the rings

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 120'000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(1);
    }
    return true;
}

bool WaitRendered() {
    const double seq = double(view->sentSequence());
    return WaitFor([&] { return renderedSeq && *renderedSeq >= seq; });
}

// A device's log: a wandering track around Utrecht, one record in ten without a position.
QString Reply(int positions) {
    QString logs;
    logs.reserve(positions * 110);
    double lat = 52.0907, lon = 5.1214;
    int written = 0;
    for (int i = 0; written < positions; ++i) {
        if (i > 0)
            logs += QLatin1Char(',');
        logs += QStringLiteral(R"({"StationDT":"2026-12-%1 %2:%3:00","Rssi":%4,"MsgID":%5)")
                    .arg(1 + i / 1440 % 28, 2, 10, QLatin1Char('0'))
                    .arg(i / 60 % 24, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(-60 - i % 50)
                    .arg(i);
        if (i % 10 != 9) {
            lat += 0.0004 * std::sin(i / 50.0);
            lon += 0.0004 * std::cos(i / 73.0);
            logs += QStringLiteral(R"(,"Lat":%1,"Lon":%2)").arg(lat, 0, 'f', 6).arg(lon, 0, 'f', 6);
            ++written;
        }
        logs += QLatin1Char('}');
    }
    return QStringLiteral(R"({"_DevEUI":"0004A30B001C2D3E","DevName":"Bench","Logs":[%1]})").arg(logs);
}

struct Table {
    ColumnList slHdr{QLocale::c()};
    std::shared_ptr<LogTable> shared = std::make_shared<LogTable>();
    LogTable& sg = *shared;
};

const Table& TableOf(int positions) {
    static std::map<int, std::unique_ptr<Table>> tables;
    auto& t = tables[positions];
    if (!t) {
        t = std::make_unique<Table>();
        buildLogTable(Reply(positions), t->slHdr, t->sg);
    }
    return *t;
}

void BM_UpdateMapToRendered(benchmark::State& state) {
    const Table& table = TableOf(int(state.range(0)));
    double modelSeconds = 0;
    for (auto _ : state) {
        view->ClearMap();
        if (!WaitRendered()) {
            state.SkipWithError("the page did not report the cleared map");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        view->UpdateMap(table.sg, table.slHdr);
        modelSeconds += double(clock.nsecsElapsed()) / 1e9;
        if (!WaitRendered()) {
            state.SkipWithError("the page did not report the update");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["points"] = double(view->model().Markers().size());
    // The part spent before the page gets the update: the model's steps and the message.
    state.counters["model+send_ms"] = benchmark::Counter(modelSeconds * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateMapToRendered)
    ->Arg(MapView::kIconMarkerLimit) // the most that get default icons
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// From a table to the page drawn, the steps of a downloaded or opened reply: the map plotted and its
// block written as on the request's thread (prepareMap), then taken over by the view (takeMap) and drawn
// by the page. "take_ms" is the GUI thread's part: takeMap with the message it sends.
void BM_TableToDrawnPage(benchmark::State& state) {
    const Table& table = TableOf(int(state.range(0)));
    double prepareSeconds = 0, takeSeconds = 0;
    for (auto _ : state) {
        view->ClearMap();
        if (!WaitRendered()) {
            state.SkipWithError("the page did not report the cleared map");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        std::shared_ptr<PreparedMap> map = prepareMap(table.shared, table.slHdr);
        const qint64 prepared = clock.nsecsElapsed();
        view->takeMap(std::move(map));
        takeSeconds += double(clock.nsecsElapsed() - prepared) / 1e9;
        prepareSeconds += double(prepared) / 1e9;
        if (!WaitRendered()) {
            state.SkipWithError("the page did not report the update");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["points"] = double(view->model().Markers().size());
    state.counters["prepare_ms"] = benchmark::Counter(prepareSeconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["take_ms"] = benchmark::Counter(takeSeconds * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TableToDrawnPage)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A change of "Colour by" with a million points on the page: the GUI thread's part (colouring the
// markers and sending the steps, "gui_ms") and the time to the page drawn in the new colours.
void BM_ColourChangeToRendered(benchmark::State& state) {
    const Table& table = TableOf(int(state.range(0)));
    view->ClearMap();
    view->takeMap(prepareMap(table.shared, table.slHdr));
    if (!WaitRendered()) {
        state.SkipWithError("the page did not report the update");
        return;
    }
    double guiSeconds = 0;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        view->setColourColumn(step++ % 2 == 0 ? QStringLiteral("MsgID") : QStringLiteral("Rssi"));
        guiSeconds += double(clock.nsecsElapsed()) / 1e9;
        if (!WaitRendered()) {
            state.SkipWithError("the page did not report the colours");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["gui_ms"] = benchmark::Counter(guiSeconds * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ColourChangeToRendered)->Arg(1'000'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// One view change with the whole track on the page, to the change drawn: what a user waits for after
// letting go of a drag or after one zoom step (during a drag the drawn layers only move).
//   second argument 0: pans to and fro in a view of a sixteenth of the track;
//                   1: zooms in to that view and out again to the whole track, in turn.
void BM_ViewChangeToRendered(benchmark::State& state) {
    const Table& table = TableOf(int(state.range(0)));
    const bool zooming = state.range(1) == 1;
    view->ClearMap();
    view->UpdateMap(table.sg, table.slHdr);
    if (!WaitRendered()) {
        state.SkipWithError("the page did not report the update");
        return;
    }
    const Bounds whole = view->model().polyline().PathBounds();
    const LatLng sw = whole.SouthWest, ne = whole.NorthEast;
    const LatLng centre{(sw.Latitude + ne.Latitude) / 2, (sw.Longitude + ne.Longitude) / 2};
    const LatLng corner{centre.Latitude + (ne.Latitude - sw.Latitude) / 16,
                        centre.Longitude + (ne.Longitude - sw.Longitude) / 16};
    Bounds part;
    part.include(centre);
    part.include(corner);
    const auto changeView = [&](int step) {
        if (zooming)
            view->model().MapZoomTo(step % 2 == 0 ? part : whole);
        else if (step % 2 == 0)
            view->model().MapPanTo(corner.Latitude, corner.Longitude);
        else
            view->model().MapPanTo(centre.Latitude, centre.Longitude);
    };
    if (!zooming) {
        const auto sent = view->sentSequence();
        view->model().MapZoomTo(part);
        if (!WaitFor([&] { return view->sentSequence() > sent; }) || !WaitRendered()) {
            state.SkipWithError("the page did not report the zoom");
            return;
        }
    }
    int step = 0;
    for (auto _ : state) {
        const auto sent = view->sentSequence();
        QElapsedTimer clock;
        clock.start();
        changeView(step++);
        // The view sends model changes on its next turn of the event loop.
        if (!WaitFor([&] { return view->sentSequence() > sent; }) || !WaitRendered()) {
            state.SkipWithError("the page did not report the view change");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ViewChangeToRendered)
    ->ArgNames({"points", "zoom"})
    ->Args({1'000, 0})
    ->Args({1'000, 1})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Ringing a selection of rows with the whole track of 100,000 points on the page, as a selection in
// the table does. The time is the page's own, from the message's arrival to the rings drawn on their
// canvas (performance.now() in the page); "wall" adds the trip from the program and back.
//   first argument: rows selected, spread over the track; second: 1 when the view first shows only
//   a corner of the track and the selection lies outside it, so the map moves to it.
void BM_HighlightRows(benchmark::State& state) {
    const Table& table = TableOf(100'000);
    const int selected = int(state.range(0));
    const bool away = state.range(1) == 1;
    view->ClearMap();
    view->UpdateMap(table.sg, table.slHdr);
    if (!WaitRendered()) {
        state.SkipWithError("the page did not report the update");
        return;
    }
    const auto& markers = view->model().Markers();
    const Bounds whole = view->model().polyline().PathBounds();
    Bounds corner;
    corner.include(whole.SouthWest);
    corner.include({whole.SouthWest.Latitude + (whole.NorthEast.Latitude - whole.SouthWest.Latitude) / 64,
                    whole.SouthWest.Longitude + (whole.NorthEast.Longitude - whole.SouthWest.Longitude) / 64});
    std::vector<double> pageMs, wallMs;
    int step = 0;
    for (auto _ : state) {
        if (away) {
            const auto sent = view->sentSequence();
            view->model().MapZoomTo(corner);
            if (!WaitFor([&] { return view->sentSequence() > sent; }) || !WaitRendered()) {
                state.SkipWithError("the page did not report the zoom");
                break;
            }
        }
        QList<int> rows;
        const std::size_t shift = std::size_t(step++ % 2) * markers.size() / (2 * std::size_t(selected) + 1);
        for (int k = 0; k < selected; ++k) {
            std::size_t i = (std::size_t(k) * markers.size() / std::size_t(selected) + shift) % markers.size();
            if (away)
                i = markers.size() - 1 - std::size_t(k); // the end of the track, outside the corner
            rows << markers[i].Row;
        }
        QElapsedTimer clock;
        clock.start();
        view->highlightRows(rows);
        if (!WaitRendered()) {
            state.SkipWithError("the page did not report the rings");
            break;
        }
        wallMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        pageMs.push_back(lastHighlightMs);
        state.SetIterationTime(lastHighlightMs / 1e3);
    }
    const auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["page_median_ms"] = median(pageMs);
    state.counters["page_max_ms"] = pageMs.empty() ? 0.0 : *std::max_element(pageMs.begin(), pageMs.end());
    state.counters["wall_median_ms"] = median(wallMs);
}
BENCHMARK(BM_HighlightRows)
    ->ArgNames({"rows", "away"})
    ->Args({1, 0})
    ->Args({100, 0})
    ->Args({10'000, 0})
    ->Args({1, 1})
    ->Args({100, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// The model's steps alone, without the page: reading the table and building markers and track.
void BM_ModelUpdateMap(benchmark::State& state) {
    const Table& table = TableOf(int(state.range(0)));
    for (auto _ : state) {
        MapModel model;
        model.UpdateMap(table.sg, table.slHdr);
        benchmark::DoNotOptimize(model.Markers().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ModelUpdateMap)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The values "Colour by" needs, read from the table once per update: every numeric column of the
// plotted rows.
void BM_MarkerValues(benchmark::State& state) {
    const Table& table = TableOf(int(state.range(0)));
    MapModel model;
    model.UpdateMap(table.sg, table.slHdr);
    std::vector<int> rows;
    for (const Marker& m : model.Markers())
        rows.push_back(m.Row);
    for (auto _ : state) {
        MarkerValues values;
        values.append(table.sg, rows);
        benchmark::DoNotOptimize(colourMarkers(values, QStringLiteral("Rssi")).steps.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MarkerValues)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    MapView mapView;
    MapTileSettings noTiles;
    mapView.setTileSettings(noTiles);
    mapView.resize(1280, 800);
    QObject::connect(&mapView, &MapView::rendered, [](const QJsonObject& s) {
        renderedSeq = s.value(QStringLiteral("seq")).toDouble();
        lastHighlightMs = s.value(QStringLiteral("highlightMs")).toDouble();
    });
    mapView.show();
    if (!WaitFor([&] { return mapView.isPageReady(); })) {
        std::fprintf(stderr, "the map page did not start\n");
        return 1;
    }
    view = &mapView;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
