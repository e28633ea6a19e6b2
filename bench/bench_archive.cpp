// Storing a device log's reply in the archive, as the request's thread does after a download: a new
// file (every message new) and the same reply again (every message known).
#include "MessageArchive.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A reply of the demo service's form: n messages, one a minute, 85 in 100 with a position.
QByteArray makeReply(int n) {
    // The header fields open the object and the Logs list; each message is appended as one object,
    // and the closing at the end makes the whole text a single JSON object.
    QByteArray json = "{\"_DevEUI\":\"0004A30B001C2F5A\",\"DevName\":\"Tracker 2F5A\",\"Logs\":[";
    // Reserving about 170 bytes a message means appending a million messages seldom reallocates.
    json.reserve(qsizetype(n) * 170);
    for (int i = 0; i < n; ++i) {
        // s counts seconds from the first message in 28-day months of one year, so i = 1440 gives
        // s = 86400 and "2026-01-02 00:00:00"; times repeat after 483,840 messages while MsgID
        // stays distinct.
        const int s = i * 60;
        json += QStringLiteral("{\"StationDT\":\"2026-%1-%2 %3:%4:00\",\"MsgID\":%5,\"Rssi\":-%6,\"Snr\":3.5,"
                               "\"Battery\":3.61,\"Type\":\"GPS\"")
                    .arg(1 + s / (86400 * 28) % 12, 2, 10, QLatin1Char('0'))
                    .arg(1 + s / 86400 % 28, 2, 10, QLatin1Char('0'))
                    .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
                    .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(60 + i % 60)
                    .toUtf8();
        // Messages 85 to 99 of each hundred get no Lat, Lon or Speed; the rest do.
        if (i % 100 < 85)
            json += ",\"Lat\":52." + QByteArray::number(100000 + i % 900000) + ",\"Lon\":6." +
                    QByteArray::number(200000 + i % 700000) + ",\"Speed\":12";
        // A comma goes only between objects, never after the last, so the list stays valid JSON.
        json += i + 1 < n ? "}," : "}";
    }
    return json + "]}";
}

// Each iteration stores into a file that does not exist yet, so file creation and every insert are
// timed.
void storeNewReply(benchmark::State& state) {
    const QByteArray reply = makeReply(int(state.range(0)));
    for (auto _ : state) {
        // The temporary folder is made outside the timing; its removal at the end of the loop body
        // is timed.
        state.PauseTiming();
        QTemporaryDir dir;
        state.ResumeTiming();
        const ArchiveResult result = MessageArchive(dir.filePath(QStringLiteral("archive.gpkg"))).storeReply(reply);
        // A new file must take every message; a failure or any other count marks the case skipped
        // with the archive's error text.
        if (!result.ok || result.added != state.range(0))
            state.SkipWithError(result.error.toUtf8().constData());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * reply.size());
}

// The untimed first store fills the file, so each timed store finds every message already there
// and adds none.
void storeKnownReply(benchmark::State& state) {
    const QByteArray reply = makeReply(int(state.range(0)));
    QTemporaryDir dir;
    const MessageArchive archive(dir.filePath(QStringLiteral("archive.gpkg")));
    archive.storeReply(reply);
    for (auto _ : state) {
        const ArchiveResult result = archive.storeReply(reply);
        if (!result.ok || result.added != 0)
            state.SkipWithError(result.error.toUtf8().constData());
    }
    // Items are messages; this case sets no byte count.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Each case runs a single iteration.
BENCHMARK(storeNewReply)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(storeKnownReply)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
