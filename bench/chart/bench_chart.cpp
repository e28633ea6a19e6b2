// The Chart page on a device log of up to 100,000 records, drawn offscreen at 1200 x 600:
//   - reading the values (numeric columns, StationDT as local time; on a worker thread in the page);
//   - the first painted frame of Battery and Rssi from a table whose values are read;
//   - a zoom step (in and out in turn, around the middle) and a pan step, each painted.
//   bench_chart [--benchmark_filter=...]
#include "ChartData.h"
#include "ChartView.h"
#include "LogTable.h"
#include "ReplyTable.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

ChartView* view = nullptr;

// A reply shaped like the service's: a record a minute with radio values, the battery and, in six of
// seven, a position and a speed.
QByteArray Reply(int records) {
    QByteArray json = "{\"_DevEUI\":\"0004A30B001C2F5A\",\"DevName\":\"Tracker 2F5A\",\"Logs\":[";
    json.reserve(qsizetype(records) * 170 + 256);
    for (int i = 0; i < records; ++i) {
        const int m = i % 1440;
        json += "{\"StationDT\":\"2026-" + QByteArray::number(1 + i / 1440 / 28 % 12).rightJustified(2, '0') + '-' +
                QByteArray::number(1 + i / 1440 % 28).rightJustified(2, '0') + ' ' +
                QByteArray::number(m / 60).rightJustified(2, '0') + ':' +
                QByteArray::number(m % 60).rightJustified(2, '0') + ":00\",\"MsgID\":" + QByteArray::number(i) +
                ",\"Rssi\":" + QByteArray::number(-58 - i * 7919 % 62) +
                ",\"Snr\":" + QByteArray::number(-7.5 + i % 180 / 10.0) + ",\"Battery\":3." +
                QByteArray::number(100 + (i / 500) % 600) + ",\"Type\":\"" + (i % 7 ? "GPS" : "Status") + '"';
        if (i % 7)
            json += ",\"Lat\":52." + QByteArray::number(100000 + i % 900000) + ",\"Lon\":5." +
                    QByteArray::number(100000 + (i * 7) % 900000) + ",\"Speed\":" + QByteArray::number(i % 60);
        json += i + 1 < records ? "}," : "}";
    }
    json += "]}";
    return json;
}

std::shared_ptr<const LogTable> Table(int records) {
    static std::map<int, std::shared_ptr<const LogTable>> cache;
    auto& table = cache[records];
    if (!table) {
        auto built = std::make_shared<LogTable>();
        ColumnList columns;
        buildLogTableUtf8(Reply(records), columns, *built);
        table = built;
    }
    return table;
}

const QStringList kColumns = {QStringLiteral("Battery"), QStringLiteral("Rssi")};

void BM_ReadValues(benchmark::State& state) {
    const auto table = Table(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ChartData(*table));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadValues)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_FirstFrame(benchmark::State& state) {
    const auto table = Table(int(state.range(0)));
    const auto data = std::make_shared<const ChartData>(*table);
    for (auto _ : state) {
        view->SetTable(table, data);
        view->setColumns(kColumns);
        QApplication::processEvents(); // the chart's layout
        // and the removal of the last chart's axes, which the event loop does in the program
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(view->grab());
    }
}
BENCHMARK(BM_FirstFrame)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ZoomStep(benchmark::State& state) {
    const auto table = Table(100'000);
    view->SetTable(table, std::make_shared<const ChartData>(*table));
    view->setColumns(kColumns);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double middle = view->viewport()->width() / 2.0;
    bool in = true;
    for (auto _ : state) {
        view->zoomAt(in ? 0.8 : 1.25, middle);
        in = !in;
        benchmark::DoNotOptimize(view->grab());
    }
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond);

// A pan of 40 pixels, to and fro, with half the log in view (range 2) or a sixteenth of it (16).
void BM_PanStep(benchmark::State& state) {
    const auto table = Table(100'000);
    view->SetTable(table, std::make_shared<const ChartData>(*table));
    view->setColumns(kColumns);
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    view->zoomAt(1.0 / double(state.range(0)), view->viewport()->width() / 2.0);
    double step = 40;
    for (auto _ : state) {
        view->panBy(step);
        step = -step;
        benchmark::DoNotOptimize(view->grab());
    }
}
BENCHMARK(BM_PanStep)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ChartView chart;
    chart.setAttribute(Qt::WA_DontShowOnScreen);
    chart.resize(1200, 600);
    chart.show();
    QApplication::processEvents();
    view = &chart;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
