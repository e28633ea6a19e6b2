// The JSON page's tools and the summary line on large replies: laying a reply out for reading, one
// pass of the find bar through a full pane, one step of it, and the summary's count over a million
// rows.
//     bench_json_tools [--benchmark_filter=...]

#include "JsonIndent.h"
#include "LogTable.h"
#include "ReplySummary.h"
#include "TextSearch.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>

namespace {

// A device-log reply of the given number of records, as the service writes it (one line).
QString Reply(int records) {
    QString logs;
    logs.reserve(qsizetype(records) * 190);
    for (int i = 0; i < records; ++i) {
        logs += QStringLiteral(R"({"StationDT":"2026-12-16 02:24:17","MsgID":%1,"Rssi":-65,"Snr":5.6,)"
                               R"("Battery":3.57,"Type":"GPS","Lat":52.701310,"Lon":6.198339,"Speed":25},)")
                    .arg(995646 + i);
    }
    logs.chop(1);
    return QStringLiteral(R"({"_DevEUI":"0004A30B001C2F5A","Count":%1,"Logs":[%2]})").arg(records).arg(logs);
}

void BM_IndentJson(benchmark::State& state) {
    const QString reply = Reply(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(indentJsonLines(reply));
    state.SetLabel(std::to_string(reply.size() / 1'000'000) + "M characters");
}
BENCHMARK(BM_IndentJson)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The pane's limit: one line of 64 million characters, the text not in it.
const QString& FullPane() {
    static const QString pane = Reply(340'000).left(64'000'000);
    return pane;
}

void BM_SearchFullPass(benchmark::State& state) {
    const QString& pane = FullPane();
    const TextSearch::LineAt at = [&](qsizetype) { return QStringView(pane); };
    for (auto _ : state) {
        TextSearch search(QStringLiteral("absent"), {0, 0}, state.range(0) != 0, 1);
        benchmark::DoNotOptimize(search.run(at));
    }
    state.SetLabel(state.range(0) ? "backward" : "forward");
}
BENCHMARK(BM_SearchFullPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One step as the find bar takes it, 256 K characters, before it looks at the clock.
void BM_SearchStep(benchmark::State& state) {
    const QString& pane = FullPane();
    const TextSearch::LineAt at = [&](qsizetype) { return QStringView(pane); };
    for (auto _ : state) {
        TextSearch search(QStringLiteral("absent"), {0, 0}, false, 1);
        benchmark::DoNotOptimize(search.Step(at, 256 * 1024));
    }
}
BENCHMARK(BM_SearchStep)->Unit(benchmark::kMicrosecond);

// A million rows with a position (one in ten without) and a time each.
void BM_SummariseTable(benchmark::State& state) {
    LogTable::Parts p;
    p.header = {"Lat", "Lon", "StationDT"};
    std::mt19937 rng(14);
    const auto add = [&](std::uint32_t col, const std::string& text) {
        p.entries.push_back({col, std::uint32_t(p.buffer.size()), std::uint32_t(text.size())});
        p.buffer.append(text.data(), qsizetype(text.size()));
    };
    char dt[32];
    for (int r = 0; r < 1'000'000; ++r) {
        p.rowStart.push_back(std::uint32_t(p.entries.size()));
        p.touched.push_back(true);
        if (r % 10 != 0) {
            add(0, std::to_string(52.0 + double(rng() % 1'000'000) / 1e6));
            add(1, std::to_string(6.0 + double(rng() % 1'000'000) / 1e6));
        }
        const int s = int(rng() % (30 * 86400));
        std::snprintf(dt, sizeof dt, "2026-11-%02d %02d:%02d:%02d", 1 + s / 86400, s / 3600 % 24, s / 60 % 60, s % 60);
        add(2, dt);
    }
    p.rowStart.push_back(std::uint32_t(p.entries.size()));
    LogTable table;
    table.assign(std::move(p));
    const ColumnList columns = ColumnList::fromHdrText(QStringLiteral("Lat|Lon|StationDT|"));
    for (auto _ : state)
        benchmark::DoNotOptimize(summariseTable(table, columns));
}
BENCHMARK(BM_SummariseTable)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
