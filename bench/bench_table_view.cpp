// Sorting and filtering the table view's rows on a generated table of a million messages.
//     bench_table_view [--benchmark_filter=...]

#include "LogTable.h"
#include "TableOrder.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int kRows = 1'000'000;

// Columns: 0 Msg (text, 997 distinct values), 1 Rssi (numbers, some empty), 2 StationDT, 3 Tag (text,
// nearly every value distinct).
const LogTable& Table() {
    // The table is built once, on first use, and shared by all the benchmarks, so generating it is
    // never timed.
    static const LogTable table = [] {
        LogTable::Parts p;
        p.header = {"Msg", "Rssi", "StationDT", "Tag"};
        std::mt19937 rng(14);
        // Each cell is recorded as column, offset and length into the one shared buffer, and its
        // text is appended there, so a row's cells lie together in entries.
        const auto add = [&](std::uint32_t col, const std::string& text) {
            p.entries.push_back({col, std::uint32_t(p.buffer.size()), std::uint32_t(text.size())});
            p.buffer.append(text.data(), qsizetype(text.size()));
        };
        char dt[32];
        for (int r = 0; r < kRows; ++r) {
            // rowStart holds the index of each row's first entry; the push after the loop closes
            // the last row, so row r spans rowStart[r] up to rowStart[r+1].
            p.rowStart.push_back(std::uint32_t(p.entries.size()));
            p.touched.push_back(true);
            add(0, "Uplink port " + std::to_string(rng() % 997));
            // Every fiftieth row has no Rssi cell: 20,000 of the million.
            if (r % 50 != 0)
                add(1, std::to_string(-120 + int(rng() % 90)));
            // s is a second within 30 days, giving days 01 to 30 of November.
            const int s = int(rng() % (30 * 86400));
            std::snprintf(dt, sizeof dt, "2026-11-%02d %02d:%02d:%02d", 1 + s / 86400, s / 3600 % 24, s / 60 % 60,
                          s % 60);
            add(2, dt);
            add(3, "dev-" + std::to_string(rng()));
        }
        p.rowStart.push_back(std::uint32_t(p.entries.size()));
        LogTable t;
        t.assign(std::move(p));
        return t;
    }();
    return table;
}

const TextOrder& Order() {
    // A fixed English locale keeps the text order the same on every machine.
    static const TextOrder order{QLocale(QLocale::English)};
    return order;
}

void BM_Sort(benchmark::State& state) {
    const LogTable& t = Table();
    for (auto _ : state)
        benchmark::DoNotOptimize(sortedRows(t, int(state.range(0)), ViewSortDir::Ascending, Order()));
    state.SetLabel(t.Cell(int(state.range(0)), 0).toStdString());
}
BENCHMARK(BM_Sort)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state) {
    const LogTable& t = Table();
    // The order is made once outside the loop, so only the filtering is timed.
    const std::vector<int> order = sortedRows(t, 0, ViewSortDir::Received, Order());
    const RowFilter filter{QStringLiteral("PORT 12"), {}, {}};
    std::size_t shown = 0;
    for (auto _ : state)
        shown = visibleRows(t, order, filter).size();
    state.counters["shown"] = double(shown);
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

void BM_ValueFilter(benchmark::State& state) {
    const LogTable& t = Table();
    const std::vector<int> order = sortedRows(t, 0, ViewSortDir::Received, Order());
    RowFilter filter;
    // The loop hides Rssi values -120 to -81 in column 1, 40 of its 90 numbers; rows without an
    // Rssi cell match none of them.
    for (int v = -120; v < -80; ++v)
        filter.hidden[1].insert(std::to_string(v));
    std::size_t shown = 0;
    for (auto _ : state)
        shown = visibleRows(t, order, filter).size();
    // The shown counter reports how many rows passed the last run.
    state.counters["shown"] = double(shown);
}
BENCHMARK(BM_ValueFilter)->Unit(benchmark::kMillisecond);

// The value filter's list: Msg has 997 values, Rssi 90 numbers, Tag stops at the limit.
void BM_DistinctValues(benchmark::State& state) {
    const LogTable& t = Table();
    for (auto _ : state)
        benchmark::DoNotOptimize(distinctValuesUpTo(t, int(state.range(0)), Order(), 10000));
    state.SetLabel(t.Cell(int(state.range(0)), 0).toStdString());
}
// StationDT, column 2, is left out of this case.
BENCHMARK(BM_DistinctValues)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
