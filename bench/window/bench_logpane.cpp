// The log pane under load, drawn offscreen at the main window's size:
//   - 10,000 lines logged one by one, each asking for an immediate repaint (as the status lines do);
//   - 10,000 buffered messages trimmed to what fits (the idle path);
//   - replies of 1 MB and 30 MB appended at once, pretty-printed and on one line, then painted;
//   - the JSON page's Pretty view of a 30 MB reply: the laid-out lines handed to its pane and painted
//     (the GUI thread's part; the layout itself runs on a worker thread).
//   bench_logpane [--benchmark_filter=...]
#include "JsonIndent.h"
#include "LogPane.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {
LogPane* pane = nullptr;

QString replyText(qsizetype size, bool oneLine) {
    QString text;
    text.reserve(size + 200);
    text += QStringLiteral("{\"DevEUI\":\"0004A30B001C2D3E\",\"Logs\":[");
    for (int i = 0; text.size() < size; ++i) {
        if (!oneLine)
            text += QStringLiteral("\r\n    ");
        text += QStringLiteral("{\"Time\":\"2026-12-15 08:%1:12\",\"Lat\":52.%2,\"Lon\":5.%3,\"Speed\":%4},")
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(100000 + i)
                    .arg(200000 + i)
                    .arg(i % 120);
    }
    text += QStringLiteral("]}");
    return text;
}

void BM_LogLinesWithRepaint(benchmark::State& state) {
    for (auto _ : state) {
        pane->clearAll();
        for (int i = 0; i < 10'000; ++i)
            ColLog(pane, QStringLiteral("Getting: line %1 of the status log").arg(i), rgbColor(128, 255, 128), true,
                   false);
        pane->Flush();
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_LogLinesWithRepaint)->Unit(benchmark::kMillisecond);

void BM_BufferedMessagesTrimmed(benchmark::State& state) {
    for (auto _ : state) {
        pane->clearAll();
        for (int i = 0; i < 10'000; ++i)
            ColLog(pane, QStringLiteral("message %1").arg(i), rgbColor(0, 0, 255), false, true);
        pane->viewport()->repaint();
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_BufferedMessagesTrimmed)->Unit(benchmark::kMillisecond);

void BM_AppendReply(benchmark::State& state) {
    // The reply as the window holds it; the block is made on a worker thread in the program, here too.
    const ReplyText text(replyText(state.range(0), state.range(1) != 0));
    for (auto _ : state) {
        pane->clearAll();
        pane->appendBlock(std::make_shared<const LogBlock>(LogBlock::fromText(text, LogPane::kMaxShownChars)));
        pane->viewport()->repaint();
    }
    state.SetBytesProcessed(state.iterations() * text.byteSize());
    state.counters["lines"] = pane->lineCount();
}
BENCHMARK(BM_AppendReply)
    ->ArgsProduct({{1'000'000, 30'000'000}, {0, 1}})
    ->ArgNames({"chars", "oneLine"})
    ->Unit(benchmark::kMillisecond);
} // namespace

void BM_PrettyLinesShown(benchmark::State& state) {
    const std::vector<QString> lines = indentJsonLines(replyText(30'000'000, true));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<QString> copy = lines;
        state.ResumeTiming();
        pane->setLines(std::move(copy), QColor(255, 255, 0));
        pane->repaint();
    }
    state.SetLabel(std::to_string(lines.size()) + " lines");
}
BENCHMARK(BM_PrettyLinesShown)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LogPane view;
    view.resize(1291, 486);
    view.show();
    QApplication::processEvents();
    pane = &view;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
