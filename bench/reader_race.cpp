#include "reader_race.h"

#include "bench_support.h"
#include "picture/picture.h"

#include <QImageReader>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>

namespace quivel::bench {
namespace {

double qtReaderSeconds(const QString& path, benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    QImageReader reader(path);
    if (reader.read().isNull())
        state.SkipWithError("Qt's reader failed");
    return secondsSince(start);
}

// Until the first rows are told, final or the coarse ones of an interlaced picture's first pass,
// the load itself going on to its end untimed.
double firstRowsSeconds(const QString& path) {
    const std::atomic<bool> cancel{false};
    const auto start = std::chrono::steady_clock::now();
    double first = -1;
    const auto shown = [&](int rows) {
        if (rows > 0 && first < 0)
            first = secondsSince(start);
    };
    loadPicture(
        path, cancel, [&](const Picture&, int rows) { shown(rows); },
        [&](const Picture&, int rows, int) { shown(rows); });
    return first;
}

// Heard as the window hears the load: an interlaced picture shows its passes.
double wholeSeconds(const QString& path) {
    const std::atomic<bool> cancel{false};
    const auto start = std::chrono::steady_clock::now();
    loadPicture(
        path, cancel, [](const Picture&, int) {}, [](const Picture&, int, int) {});
    return secondsSince(start);
}

// Each repetition times opened(path), then Qt's reader of the same file as its reference.
void registerAgainstQtsReader(const char* name, const QString& path,
                              double (*opened)(const QString&)) {
    benchmark::RegisterBenchmark(name,
                                 [path, opened](benchmark::State& state) {
                                     double reference = 0;
                                     for (auto _ : state) {
                                         state.SetIterationTime(opened(path));
                                         reference += qtReaderSeconds(path, state);
                                     }
                                     state.counters["reference"] = benchmark::Counter(
                                         reference, benchmark::Counter::kAvgIterations);
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);
}

} // namespace

void registerOpenAgainstQtsReader(const QString& path, const char* firstRows, const char* whole) {
    readWholeFile(path);
    registerAgainstQtsReader(firstRows, path, firstRowsSeconds);
    registerAgainstQtsReader(whole, path, wholeSeconds);
}

} // namespace quivel::bench
