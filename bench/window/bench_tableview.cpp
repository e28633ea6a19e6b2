// The "Table" page on a device log of up to a million records, drawn offscreen at the page's size:
//   - sorting, filtering by value and selecting a row in a million (the view's order and filters);
//   - the character widths of a font, and the scan for the column widths (both run on the request's
//     thread);
//   - measuring the texts the scan kept, and the whole of SetTable on the GUI thread;
//   - painting the rows in view, scrolled to the middle of the table.
//   bench_tableview [--benchmark_filter=...]
#include "ColumnWidths.h"
#include "LogTable.h"
#include "LogTableView.h"
#include "ReplyTable.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

LogTableView* view = nullptr;

// A reply shaped like the service's: device fields and records with time, radio values and a position.
QByteArray Reply(int records) {
    QByteArray json;
    json.reserve(qsizetype(records) * 190 + 256);
    json += "{\"_DevEUI\":\"0004A30B001C2F5A\",\"DevName\":\"Tracker 2F5A\",\"DevDesc\":\"Brimfold demo tracker\","
            "\"DevOwnerName\":\"Teko\",\"Count\":" +
            QByteArray::number(records) + ",\"Logs\":[";
    for (int i = 0; i < records; ++i) {
        const int s = i % 86400;
        json += "{\"StationDT\":\"2026-12-" + QByteArray::number(10 + i / 86400 % 20) + ' ' +
                QByteArray::number(s / 3600).rightJustified(2, '0') + ':' +
                QByteArray::number(s / 60 % 60).rightJustified(2, '0') + ':' +
                QByteArray::number(s % 60).rightJustified(2, '0') + "\",\"MsgID\":" + QByteArray::number(i) +
                ",\"Rssi\":" + QByteArray::number(-58 - i % 62) +
                ",\"Snr\":" + QByteArray::number(-7.5 + i % 180 / 10.0) + ",\"Battery\":3." +
                QByteArray::number(10 + i % 60) + ",\"Type\":\"" + (i % 7 ? "GPS" : "Status") + "\",\"Lat\":52." +
                QByteArray::number(100000 + i % 900000) + ",\"Lon\":5." +
                QByteArray::number(100000 + (i * 7) % 900000) + ",\"Speed\":" + QByteArray::number(i % 60) + '}';
        if (i + 1 < records)
            json += ',';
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

void BM_CharWidthTable(benchmark::State& state) {
    const QString font = view->font().toString();
    for (auto _ : state)
        benchmark::DoNotOptimize(CharWidthTable(font));
}
BENCHMARK(BM_CharWidthTable)->Unit(benchmark::kMillisecond);

void BM_ScanColumnWidths(benchmark::State& state) {
    const auto table = Table(int(state.range(0)));
    const auto widths = view->widthTable();
    for (auto _ : state)
        benchmark::DoNotOptimize(scanColumnWidths(*table, *widths));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScanColumnWidths)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_FinishColumnWidths(benchmark::State& state) {
    const auto table = Table(int(state.range(0)));
    const ColumnWidthScan scan = scanColumnWidths(*table, *view->widthTable());
    for (auto _ : state)
        benchmark::DoNotOptimize(finishColumnWidths(scan, view->fontMetrics()));
}
BENCHMARK(BM_FinishColumnWidths)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// What the GUI thread does when the reply's table arrives: the model reset and the widths.
void BM_SetTableWithScan(benchmark::State& state) {
    const auto table = Table(int(state.range(0)));
    const ColumnWidthScan scan = scanColumnWidths(*table, *view->widthTable());
    for (auto _ : state) {
        view->SetTable(table, scan);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_SetTableWithScan)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Measuring every cell with the font, for comparison (a tenth of the table).
void BM_MeasureEveryCell(benchmark::State& state) {
    const auto table = Table(int(state.range(0)));
    const QFontMetrics metrics = view->fontMetrics();
    for (auto _ : state) {
        int widest = 0;
        for (int c = 0; c < table->colCount(); ++c)
            for (int r = 0; r < table->rowCount() / 10; ++r)
                widest = std::max(widest, metrics.horizontalAdvance(table->Cell(c, r)));
        benchmark::DoNotOptimize(widest);
    }
}
BENCHMARK(BM_MeasureEveryCell)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_PaintRowsInView(benchmark::State& state) {
    view->SetTable(Table(int(state.range(0))));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(view->grab());
}
BENCHMARK(BM_PaintRowsInView)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Sort, value filter and the selection on the page: the worker's work and the GUI thread's share of
// it, from the call until the rows are in view. Rssi: numbers; Type: text with two values.
int ColumnNamed(const char* name) {
    for (int c = 0; c < view->table().colCount(); ++c)
        if (view->table().Cell(c, 0) == QLatin1String(name))
            return c;
    return -1;
}

void WaitForRows() {
    while (view->busy())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_SortOnThePage(benchmark::State& state) {
    view->SetTable(Table(1'000'000));
    const int column = ColumnNamed(state.range(0) ? "Type" : "Rssi");
    ViewSortDir dir = ViewSortDir::Ascending;
    for (auto _ : state) {
        view->sortBy(column, dir); // ascending and descending by turns, so no order is reused
        WaitForRows();
        dir = dir == ViewSortDir::Ascending ? ViewSortDir::Descending : ViewSortDir::Ascending;
    }
    state.SetLabel(state.range(0) ? "Type (text)" : "Rssi (numbers)");
}
BENCHMARK(BM_SortOnThePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ValueFilterOnThePage(benchmark::State& state) {
    view->SetTable(Table(1'000'000));
    view->sortBy(ColumnNamed("Rssi"), ViewSortDir::Ascending);
    WaitForRows();
    const int type = ColumnNamed("Type");
    bool hide = true;
    for (auto _ : state) {
        view->setHiddenValues(type, hide ? QStringList{QStringLiteral("Status")} : QStringList());
        WaitForRows();
        hide = !hide;
    }
    view->sortBy(-1, ViewSortDir::Received);
    WaitForRows();
}
BENCHMARK(BM_ValueFilterOnThePage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The GUI thread's part of showing a new order: the model's row map.
void BM_ApplyRowOrder(benchmark::State& state) {
    view->SetTable(Table(1'000'000));
    std::vector<int> rows(1'000'000);
    for (int i = 0; i < 1'000'000; ++i)
        rows[std::size_t(i)] = 1'000'000 - i;
    for (auto _ : state) {
        view->tableModel()->setRows(rows);
        QApplication::processEvents();
    }
    view->tableModel()->setRows(std::nullopt);
}
BENCHMARK(BM_ApplyRowOrder)->Unit(benchmark::kMillisecond);

// A click on the map: one row selected and scrolled to, in a sorted million.
void BM_SelectRowFromTheMap(benchmark::State& state) {
    view->SetTable(Table(1'000'000));
    view->sortBy(ColumnNamed("Rssi"), ViewSortDir::Descending);
    WaitForRows();
    int row = 1;
    for (auto _ : state) {
        view->selectRows({row});
        QApplication::processEvents();
        row = row * 7919 % 1'000'000 + 1;
    }
    view->sortBy(-1, ViewSortDir::Received);
    WaitForRows();
}
BENCHMARK(BM_SelectRowFromTheMap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LogTableView table;
    QFont font = table.font();
    font.setBold(true);
    table.setFont(font);
    table.resize(1291, 486);
    table.show();
    QApplication::processEvents();
    view = &table;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
