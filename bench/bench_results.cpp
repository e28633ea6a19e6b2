// The reply's table on generated replies (bench/make_replies.py), beside a bare RapidJSON SAX parse of the
// same text: read straight from the parse (readLogTable, as the window and the command line do),
// and the older way through the whole flattened list (flattening, then formatjson), each step alone; the TSF
// text; all together. BM_TableBytes gives the memory the finished table holds either way, per byte
// of the reply ("bytes/reply").
//     bench_results [--benchmark_filter=...]      replies from $BRIMFOLD_BENCH_REPLIES or bench/data

#include "JsonDocument.h"
#include "LogTable.h"
#include "ReplyTable.h"
#include "TableReader.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <map>
#include <rapidjson/reader.h>
#include <utility>

namespace {

QString DataDir() {
    const char* env = std::getenv("BRIMFOLD_BENCH_REPLIES");
    return env ? QString::fromLocal8Bit(env) : QStringLiteral(BRIMFOLD_BENCH_DATA_DIR);
}

// The reply of n records as a request hands it over: characters above 127 already replaced.
const QByteArray& Reply(std::int64_t records) {
    static std::map<std::int64_t, QByteArray> cache;
    auto it = cache.find(records);
    if (it == cache.end()) {
        QFile file(DataDir() + QStringLiteral("/reply-%1.json").arg(records));
        QByteArray text;
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
        replaceNonAsciiUtf8(text);
        it = cache.emplace(records, text).first;
    }
    return it->second;
}

// A fresh copy for a step that consumes its text, with room for the parser's padding as the command
// line reads it.
QByteArray CopyOf(const QByteArray& reply) {
    QByteArray copy;
    copy.reserve(reply.size() + 16);
    copy.append(reply);
    return copy;
}

bool HaveReply(benchmark::State& state) {
    if (Reply(state.range(0)).isEmpty()) {
        state.SkipWithError("reply missing: run bench/make_replies.py");
        return false;
    }
    return true;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(std::int64_t(state.iterations()) * Reply(state.range(0)).size());
}

struct NullHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NullHandler> {};

void BM_RapidJsonSax(benchmark::State& state) {
    if (!HaveReply(state))
        return;
    const QByteArray& reply = Reply(state.range(0));
    for (auto _ : state) {
        NullHandler handler;
        rapidjson::Reader reader;
        rapidjson::StringStream stream(reply.constData());
        benchmark::DoNotOptimize(reader.Parse(stream, handler));
    }
    SetBytes(state);
}

void BM_Flatten(benchmark::State& state) {
    if (!HaveReply(state))
        return;
    const QByteArray& reply = Reply(state.range(0));
    for (auto _ : state) {
        FlatJsonList sl;
        jsonToStringlistUtf8(CopyOf(reply), sl);
        benchmark::DoNotOptimize(sl.count());
    }
    SetBytes(state);
}

void BM_FormatJson(benchmark::State& state) {
    if (!HaveReply(state))
        return;
    const QByteArray& reply = Reply(state.range(0));
    FlatJsonList flat;
    jsonToStringlistUtf8(reply, flat);
    for (auto _ : state) {
        state.PauseTiming();
        FlatJsonList sl = flat;
        ColumnList slHdr;
        LogTable table;
        state.ResumeTiming();
        formatjson(sl, slHdr, table);
        benchmark::DoNotOptimize(table.rowCount());
    }
    SetBytes(state);
}

void BM_ReadLogTable(benchmark::State& state) {
    if (!HaveReply(state))
        return;
    const QByteArray& reply = Reply(state.range(0));
    for (auto _ : state) {
        ColumnList slHdr;
        LogTable table;
        readLogTable(CopyOf(reply), slHdr, table);
        benchmark::DoNotOptimize(table.rowCount());
    }
    SetBytes(state);
}

// The table's own memory, once made; way 0 reads it straight from the parse, way 1 goes through the
// flattened list and gives, as "whole list", what a table that keeps the list's text whole beside the
// same cells would hold (the table as it was made before).
void BM_TableBytes(benchmark::State& state) {
    if (!HaveReply(state))
        return;
    const QByteArray& reply = Reply(state.range(0));
    std::size_t held = 0;
    std::size_t withWholeList = 0;
    for (auto _ : state) {
        ColumnList slHdr;
        LogTable table;
        if (state.range(1) == 0) {
            readLogTable(CopyOf(reply), slHdr, table);
        } else {
            FlatJsonList sl;
            jsonToStringlistUtf8(CopyOf(reply), sl);
            sl.replace("\xEF\xBF\xBD", '_');
            const std::size_t listBytes = std::size_t(sl.buffer().capacity());
            formatjson(sl, slHdr, table);
            withWholeList = table.heldBytes() - table.textBytes() + listBytes;
        }
        held = table.heldBytes();
    }
    state.counters["bytes/reply"] = double(held) / double(reply.size());
    state.counters["MB"] = double(held) / 1e6;
    if (withWholeList > 0)
        state.counters["whole list bytes/reply"] = double(withWholeList) / double(reply.size());
    state.SetLabel(state.range(1) == 0 ? "read from the parse" : "through the flattened list");
}

void BM_TSF(benchmark::State& state) {
    if (!HaveReply(state))
        return;
    ColumnList slHdr;
    LogTable table;
    buildLogTableUtf8(Reply(state.range(0)), slHdr, table);
    for (auto _ : state) {
        std::size_t bytes = 0;
        table.writeTSF([&bytes](std::string_view piece) { bytes += piece.size(); });
        benchmark::DoNotOptimize(bytes);
    }
    SetBytes(state);
}

void BM_All(benchmark::State& state) {
    if (!HaveReply(state))
        return;
    const QByteArray& reply = Reply(state.range(0));
    for (auto _ : state) {
        ColumnList slHdr;
        LogTable table;
        buildLogTableUtf8(CopyOf(reply), slHdr, table);
        std::size_t bytes = 0;
        table.writeTSF([&bytes](std::string_view piece) { bytes += piece.size(); });
        benchmark::DoNotOptimize(bytes);
    }
    SetBytes(state);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
}

} // namespace

BENCHMARK(BM_RapidJsonSax)->Apply(Sizes);
BENCHMARK(BM_Flatten)->Apply(Sizes);
BENCHMARK(BM_FormatJson)->Apply(Sizes);
BENCHMARK(BM_ReadLogTable)->Apply(Sizes);
BENCHMARK(BM_TSF)->Apply(Sizes);
BENCHMARK(BM_All)->Apply(Sizes);
BENCHMARK(BM_TableBytes)->ArgsProduct({{1000, 100000}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    // A million messages only when asked for, and once each: one run takes seconds. A benchmark takes
    // either a minimum time or a number of iterations, so these are registered on their own.
    if (std::getenv("BRIMFOLD_BENCH_MILLION")) {
        const std::pair<const char*, void (*)(benchmark::State&)> million[] = {
            {"BM_RapidJsonSax", BM_RapidJsonSax}, {"BM_Flatten", BM_Flatten}, {"BM_FormatJson", BM_FormatJson},
            {"BM_ReadLogTable", BM_ReadLogTable}, {"BM_TSF", BM_TSF},         {"BM_All", BM_All}};
        for (const auto& [name, run] : million)
            benchmark::RegisterBenchmark(name, run)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
        benchmark::RegisterBenchmark("BM_TableBytes", BM_TableBytes)
            ->ArgsProduct({{1000000}, {0, 1}})
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
