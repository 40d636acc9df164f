/*
 * Registers two benchmarks that time checkCrossings over a 16000 x 12000 sheet. Each iteration
 * runs two threads, whose time is the iteration time, and then one thread, whose time goes into
 * the "reference" counter. One benchmark uses a snap that spends a calibrated millisecond of
 * arithmetic and then returns the predicted point moved by a fixed offset. The other snaps with
 * snapInPicture on a synthesized grey sheet with dark grid lines. Both use manual timing with one
 * iteration and three repetitions, so Collector's median comes from three runs. crossingCheckRows
 * names the same benchmarks and counts the crossings with predictedCrossings.
 */
#include "crossing_check_bench.h"

#include "georef/crossing_check.h"
#include "georef/crossing_snap.h"

#include <QImage>
#include <algorithm>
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
    // The static is set up once per process. The volatile sink keeps the compiler from removing
    // the loop.
    static const long iterations = [] {
        volatile double sink = 0;
        const long trial = 2000000;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < trial; ++i)
            sink = sink + std::sqrt(double(i));
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // For example, 2,000,000 square roots in 4 ms give 500,000 iterations per millisecond.
        return long(trial / ms);
    }();
    return iterations;
}

std::optional<QPointF> fixedCostSnap(QPointF predicted) {
    volatile double sink = 0;
    for (long i = 0, n = iterationsPerMillisecond(); i < n; ++i)
        sink = sink + std::sqrt(double(i));
    // Never returns nullopt, so every predicted crossing counts as found, offset by (0.1, -0.1).
    return predicted + QPointF(0.1, -0.1);
}

double secondsOfCheck(int threads) {
    const std::atomic<bool> cancel{false};
    const auto start = std::chrono::steady_clock::now();
    const CrossingCheck check = checkCrossings(SheetTerms, SheetSpacing, CheckedSheet,
                                               fixedCostSnap, nullptr, cancel, threads);
    // Keeps the result in use so the check cannot be optimized away.
    benchmark::DoNotOptimize(check);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* const RealSheetCheck = "whole-sheet check, real snap";

// The printed sheet the terms place: grey, one byte a pixel (as a grey scan stays), with 2-pixel
// lines on the crossings of the grid.
const QImage& printedSheet() {
    static const QImage sheet = [] {
        QImage image(CheckedSheet, QImage::Format_Grayscale8);
        std::vector<bool> inkColumn(size_t(CheckedSheet.width()), false);
        for (double x = 600500; x < 600000.6 + 1.2 * CheckedSheet.width(); x += SheetSpacing) {
            // The pixel column of a grid easting is (x - C) / A. For example, x = 600500 gives
            // 499.4 / 1.2 = 416.17, so columns 416 and 417 are inked.
            const int column = int(std::floor((x - SheetTerms.C) / SheetTerms.A));
            for (int c : {column, column + 1})
                if (c >= 0 && c < CheckedSheet.width())
                    inkColumn[size_t(c)] = true;
        }
        std::vector<bool> inkRow(size_t(CheckedSheet.height()), false);
        for (double y = 2414000; y > SheetTerms.F - 1.2 * CheckedSheet.height();
             y -= SheetSpacing) {
            // E is negative, so rows grow as northings fall. For example, y = 2414000 gives -399.4
            // / -1.2 = 332.83, so rows 332 and 333 are inked.
            const int row = int(std::floor((y - SheetTerms.F) / SheetTerms.E));
            for (int r : {row, row + 1})
                if (r >= 0 && r < CheckedSheet.height())
                    inkRow[size_t(r)] = true;
        }
        for (int y = 0; y < CheckedSheet.height(); ++y) {
            uchar* line = image.scanLine(y);
            if (inkRow[size_t(y)]) {
                // A grid row is dark across its whole width. Other rows are paper (232) except in
                // the inked columns.
                std::fill_n(line, CheckedSheet.width(), uchar(40));
                continue;
            }
            for (int x = 0; x < CheckedSheet.width(); ++x)
                line[x] = inkColumn[size_t(x)] ? 40 : 232;
        }
        return image;
    }();
    return sheet;
}

double secondsOfRealCheck(int threads, int* found = nullptr) {
    // The sheet is fetched before the clock starts, so drawing it on the first call is never
    // timed.
    const QImage& sheet = printedSheet();
    const std::atomic<bool> cancel{false};
    const auto start = std::chrono::steady_clock::now();
    const CrossingCheck check = checkCrossings(
        SheetTerms, SheetSpacing, CheckedSheet,
        [&](QPointF predicted) -> std::optional<QPointF> {
            const auto snap = snapInPicture(sheet, sheet.height(), predicted, 8);
            // Only the snapped point is passed on. A failed snap leaves the crossing unfound.
            return snap ? std::optional(snap->point) : std::nullopt;
        },
        nullptr, cancel, threads);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The count comes from whichever call passed found, which is the two-thread run in the
    // benchmark.
    if (found)
        *found = int(check.found().size());
    return seconds;
}

} // namespace

void registerCrossingCheckBenchmarks() {
    benchmark::RegisterBenchmark(RealSheetCheck,
                                 [](benchmark::State& state) {
                                     double reference = 0;
                                     int found = 0;
                                     for (auto _ : state) {
                                         // The two-thread time is the iteration time. The
                                         // one-thread time adds to reference, and kAvgIterations
                                         // divides that sum by the iteration count.
                                         state.SetIterationTime(secondsOfRealCheck(2, &found));
                                         reference += secondsOfRealCheck(1);
                                     }
                                     state.counters["reference"] = benchmark::Counter(
                                         reference, benchmark::Counter::kAvgIterations);
                                     state.counters["found"] = found;
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);
    // Running the calibration at registration keeps it out of the first timed check.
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
            // This counter only records the workload size. The table does not read it.
            state.counters["crossings"] =
                double(predictedCrossings(SheetTerms, CheckedSheet, SheetSpacing).size());
        })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);
}

std::vector<RatioRow> crossingCheckRows() {
    const auto crossings = predictedCrossings(SheetTerms, CheckedSheet, SheetSpacing).size();
    // A target of 0.6 means two threads must take at most 60% of the one-thread time.
    return {{"check of " + std::to_string(crossings) + " crossings, 1 ms snaps, 2 threads (ref: 1)",
             SheetCheck, 0.6},
            {"check of " + std::to_string(crossings) +
                 " crossings, real snap on a grey scan, 2 threads (ref: 1)",
             RealSheetCheck, 0.6}};
}

} // namespace quivel::bench
