#include "crossing_check_bench.h"

#include "georef/crossing_check.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>

namespace quivel::bench {
namespace {

const char* const SheetCheck = "whole-sheet check";

// 1,2 m pixels and a 500-m grid put 38 x 28 crossings on the sheet, clear of its edges.
const WorldFileTerms SheetTerms = {1.2, 0, 0, -1.2, 600000.6, 2414399.4};
const QSize CheckedSheet(16000, 12000);
constexpr double SheetSpacing = 500;

// A loop of fixed cost standing in for the snap; calibrated once to last about a millisecond.
long iterationsPerMillisecond() {
    static const long iterations = [] {
        volatile double sink = 0;
        const long trial = 2000000;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < trial; ++i)
            sink = sink + std::sqrt(double(i));
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        return long(trial / ms);
    }();
    return iterations;
}

std::optional<QPointF> fixedCostSnap(QPointF predicted) {
    volatile double sink = 0;
    for (long i = 0, n = iterationsPerMillisecond(); i < n; ++i)
        sink = sink + std::sqrt(double(i));
    return predicted + QPointF(0.1, -0.1);
}

double secondsOfCheck(int threads) {
    const std::atomic<bool> cancel{false};
    const auto start = std::chrono::steady_clock::now();
    const CrossingCheck check = checkCrossings(SheetTerms, SheetSpacing, CheckedSheet, fixedCostSnap,
                                               nullptr, cancel, threads);
    benchmark::DoNotOptimize(check);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void registerCrossingCheckBenchmarks() {
    iterationsPerMillisecond();
    benchmark::RegisterBenchmark(
        SheetCheck,
        [](benchmark::State& state) {
            double reference = 0;
            for (auto _ : state) {
                state.SetIterationTime(secondsOfCheck(2));
                reference += secondsOfCheck(1);
            }
            state.counters["reference"] =
                benchmark::Counter(reference, benchmark::Counter::kAvgIterations);
            state.counters["crossings"] =
                double(predictedCrossings(SheetTerms, CheckedSheet, SheetSpacing).size());
        })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);
}

std::vector<RatioRow> crossingCheckRows() {
    const auto crossings = predictedCrossings(SheetTerms, CheckedSheet, SheetSpacing).size();
    return {{"check of " + std::to_string(crossings) + " crossings, 1 ms snaps, 2 threads (ref: 1)",
             SheetCheck, 0.6}};
}

} // namespace quivel::bench
