// Trips and stops of a long synthetic track: a day of stands with scatter and drives, repeated.

#include "Trips.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

std::vector<TrackPoint> syntheticTrack(int count) {
    std::vector<TrackPoint> points;
    points.reserve(std::size_t(count));
    // Time counts in days: each message adds 30 seconds, 30/86400 of a day.
    double time = 45000, lat = 52.0, lon = 5.0;
    unsigned seed = 12345;
    // A linear congruential generator with a fixed seed gives the same track on every run, each
    // value between -0.5 and just under 0.5.
    auto noise = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return double((seed >> 8) % 1000) / 1000 - 0.5;
    };
    for (int i = 0; i < count; ++i) {
        const int phase = i % 400; // 200 messages standing, 200 driving
        if (phase >= 200) {
            // While driving, latitude rises 0.0008 a message and longitude sways along a sine.
            lat += 0.0008;
            lon += 0.0005 * std::sin(i / 50.0);
        }
        time += 30.0 / 86400;
        TrackPoint p;
        p.row = i + 1;
        p.time = time;
        // Scatter is added only while standing, so drives are smooth lines.
        p.latitude = lat + (phase < 200 ? noise() * 0.0004 : 0);
        p.longitude = lon + (phase < 200 ? noise() * 0.0006 : 0);
        // Every 10007th message, the first included, jumps three degrees north.
        if (i % 10007 == 0)
            p.latitude += 3; // a glitch now and then
        points.push_back(p);
    }
    return points;
}

void BM_DetectTrips(benchmark::State& state) {
    const std::vector<TrackPoint> track = syntheticTrack(int(state.range(0)));
    for (auto _ : state) {
        TripReport report = detectTrips(track, TripSettings());
        benchmark::DoNotOptimize(report.totals.distanceM);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_DetectTrips)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
