// The column list box over 1,000,000 data items: how long a re-sort, a search and a filter take,
// and how many fields a paint asks for while scrolling (it must be the rows in view only).
//
//   QT_QPA_PLATFORM=offscreen bench_controls [--benchmark_filter=...]

#include "IniFile.h"
#include "QVListBox.h"

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {
constexpr int kItems = 1'000'000;

// Four columns: a serial, a device name from a small pool, a measured value and a status.
struct Data {
    std::vector<QString> serial;
    std::vector<QString> value;
    QStringList names;
    QStringList accentedNames; // every tenth one outside ASCII
    QStringList statuses = {"ok", "low battery", "no fix", "moved", "error"};
    std::vector<int> nameOf;

    Data() {
        serial.reserve(kItems);
        value.reserve(kItems);
        nameOf.reserve(kItems);
        for (int i = 0; i < 1000; ++i) {
            names << QStringLiteral("Tracker %1").arg((i * 7919) % 1000, 3, 10, QLatin1Char('0'));
            accentedNames << (i % 10 ? names.last() : QStringLiteral("Tr\u00E4cker \u00C5lesund %1").arg(i));
        }
        quint32 x = 12345;
        for (int i = 0; i < kItems; ++i) {
            x = x * 1664525u + 1013904223u;
            serial.push_back(QStringLiteral("%1").arg(x % 100000000u, 8, 16, QLatin1Char('0')));
            value.push_back(QString::number(double(x % 200000) / 100.0, 'f', 2));
            nameOf.push_back(int((x >> 8) % 1000));
        }
    }
    QString field(int d, int c, bool accented) const {
        switch (c) {
        case 0:
            return serial[d];
        case 1:
            return accented ? accentedNames[nameOf[d]] : names[nameOf[d]];
        case 2:
            return value[d];
        default:
            return statuses[d % statuses.size()];
        }
    }
};

const Data& TheData() {
    static const Data data;
    return data;
}

long PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A list box of 800 by 600 pixels over the data, on a throw-away INI file.
struct Fixture {
    QTemporaryDir dir;
    IniFile ini{dir.filePath("bench.ini")};
    QWidget window;
    TQVListBox* box;
    long fieldsAsked = 0;
    std::vector<int> rowsAsked;
    bool accented = false;

    Fixture() {
        window.setObjectName("Bench");
        window.resize(800, 600);
        box = new TQVListBox(&window);
        box->setObjectName("lbBench");
        box->setGeometry(0, 0, 800, 600);
        box->setIniFile(&ini);
        box->setSections({{"Serial", 120}, {"Device", 160}, {"Value", 100}, {"Status", 200}});
        box->setOnDrawField([this](TQVListBox*, int aInx, int aDataInx, int aColumn, const TDrawNextField& next,
                                   OwnerDrawState) {
            ++fieldsAsked;
            if (aInx >= 0 && (rowsAsked.empty() || rowsAsked.back() != aInx))
                rowsAsked.push_back(aInx);
            next(TheData().field(aDataInx, aColumn, accented), aColumn == 2 ? 'R' : 'L', clRowDefault, clRowDefault);
        });
        box->loaded();
    }
};

// 0: the C locale; 1: Dutch collation over ASCII texts; 2: Dutch collation with some names outside ASCII.
void SetLocale(benchmark::State& state) {
    const char* labels[] = {"C locale", "nl_NL collation, ASCII texts", "nl_NL collation, accented names"};
    QLocale::setDefault(state.range(0) == 0 ? QLocale::c() : QLocale(QLocale::Dutch, QLocale::Netherlands));
    state.SetLabel(labels[state.range(0)]);
}

// Sorting by another column or direction: one key per item, then one sort.
void BM_ReSortMillion(benchmark::State& state) {
    TheData();
    SetLocale(state);
    Fixture f;
    f.accented = state.range(0) == 2;
    f.box->setCount(kItems);
    int column = 0;
    for (auto _ : state) {
        column = (column + 1) % 4;
        f.box->Sort(column, column % 2 ? TSortDir::sdDown : TSortDir::sdUp);
        benchmark::DoNotOptimize(f.box->rowCount());
    }
    state.counters["rows"] = f.box->rowCount();
    state.counters["peak_rss_MiB"] = double(PeakRssMiB());
    QLocale::setDefault(QLocale::c());
}
BENCHMARK(BM_ReSortMillion)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(4);

// A search that keeps about a fifth of the items, and a value filter that hides two statuses.
void BM_SearchAndFilterMillion(benchmark::State& state) {
    TheData();
    SetLocale(state);
    Fixture f;
    f.box->setCount(kItems);
    for (auto _ : state) {
        f.box->setSearchString("no fix");
        f.box->setFilterString(1, "|-TRACKER 001|-TRACKER 002|");
        f.box->setSearchString("");
        benchmark::DoNotOptimize(f.box->rowCount());
    }
    state.counters["rows"] = f.box->rowCount();
    QLocale::setDefault(QLocale::c());
}
BENCHMARK(BM_SearchAndFilterMillion)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// Scrolling a page at a time and painting: the fields asked per paint must be those of the rows in
// view, whatever the number of items.
void BM_ScrollAndPaint(benchmark::State& state) {
    TheData();
    QLocale::setDefault(QLocale::c());
    Fixture f;
    f.box->setCount(kItems);
    f.window.show();
    QApplication::processEvents();
    QImage image(f.box->size(), QImage::Format_RGB32);
    const int capacity = (f.box->rowsWidget()->height() + f.box->ItemHeight() - 1) / f.box->ItemHeight();
    long paints = 0, worstFields = 0, worstRows = 0;
    for (auto _ : state) {
        f.box->Scroll(capacity - 1);
        if (f.box->topRow() + capacity >= kItems)
            f.box->Scroll(-f.box->topRow());
        f.fieldsAsked = 0;
        f.rowsAsked.clear();
        f.box->render(&image);
        ++paints;
        worstFields = std::max(worstFields, f.fieldsAsked);
        worstRows = std::max(worstRows, long(f.rowsAsked.size()));
        if (f.rowsAsked.size() > std::size_t(capacity) || f.fieldsAsked > long(capacity) * 4) {
            state.SkipWithError("a paint asked for rows out of view");
            break;
        }
    }
    state.counters["rows_in_view"] = capacity;
    state.counters["max_rows_asked_per_paint"] = double(worstRows);
    state.counters["max_fields_asked_per_paint"] = double(worstFields);
    state.counters["paints"] = double(paints);
}
BENCHMARK(BM_ScrollAndPaint)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
