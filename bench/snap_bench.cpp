// The snap to a printed crossing, as the loupe asks for it at each pointer move: its time on a
// 16000 x 12000 sheet against the same on a 1000 x 800 one (the counter "reference"), which
// should be alike since the snap reads a small window only. Prints its own lines, as the table
// knows nothing of it: --benchmark_filter=snap.

#include "georef/crossing_snap.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace quivel::bench {
namespace {

constexpr int GridStep = 100;

// A sheet with a grid of 2 px lines every GridStep pixels, written row by row: the lines of
// crossing k lie on columns and rows k * GridStep and k * GridStep + 1.
QImage griddedSheet(QSize size) {
    QImage sheet(size, QImage::Format_RGB32);
    const QRgb paper = qRgb(236, 232, 222), ink = qRgb(40, 40, 60);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(sheet.scanLine(y));
        if (y % GridStep < 2) {
            std::fill_n(row, size.width(), ink);
            continue;
        }
        std::fill_n(row, size.width(), paper);
        for (int x = 0; x < size.width(); x += GridStep)
            row[x] = row[std::min(x + 1, size.width() - 1)] = ink;
    }
    return sheet;
}

struct Click {
    QPointF at;
    QPointF crossing;
};

// Clicks a few pixels off crossings spread over the whole sheet, so that the memory read is
// rarely the last one read.
std::vector<Click> clicksOver(QSize size) {
    std::mt19937 random(5);
    std::vector<Click> clicks;
    const int columns = size.width() / GridStep - 1, rows = size.height() / GridStep - 1;
    for (int i = 0; i < 256; ++i) {
        const int cx = 1 + int(random() % columns), cy = 1 + int(random() % rows);
        const QPointF crossing(cx * GridStep + 0.5, cy * GridStep + 0.5);
        const QPointF off(int(random() % 9) - 4, int(random() % 9) - 4);
        clicks.push_back({crossing + off, crossing});
    }
    return clicks;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds per snap over all clicks; false when a snap missed its crossing.
bool timeSnaps(const QImage& sheet, const std::vector<Click>& clicks, double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    bool right = true;
    for (const Click& click : clicks) {
        const auto snap = snapInPicture(sheet, sheet.height(), click.at, 8.0);
        right = right && snap && std::abs(snap->point.x() - click.crossing.x()) < 0.01 &&
                std::abs(snap->point.y() - click.crossing.y()) < 0.01;
    }
    seconds = secondsSince(start) / double(clicks.size());
    return right;
}

void snapBenchmark(benchmark::State& state) {
    static const QImage large = griddedSheet(QSize(16000, 12000));
    static const QImage small = griddedSheet(QSize(1000, 800));
    static const std::vector<Click> largeClicks = clicksOver(large.size());
    static const std::vector<Click> smallClicks = clicksOver(small.size());
    double reference = 0.0;
    for (auto _ : state) {
        double largeSeconds = 0.0, smallSeconds = 0.0;
        if (!timeSnaps(large, largeClicks, largeSeconds) ||
            !timeSnaps(small, smallClicks, smallSeconds))
            state.SkipWithError("a snap missed its crossing");
        state.SetIterationTime(largeSeconds);
        reference += smallSeconds;
        std::printf("snap to a crossing: 16000x12000 %.3f ms, 1000x800 %.3f ms, ratio %.2f\n",
                    largeSeconds * 1e3, smallSeconds * 1e3, largeSeconds / smallSeconds);
    }
    state.counters["reference"] = benchmark::Counter(reference, benchmark::Counter::kAvgIterations);
}

[[maybe_unused]] const auto* const registered =
    benchmark::RegisterBenchmark("snap to a crossing", snapBenchmark) -> UseManualTime()
        -> Iterations(1) -> Repetitions(5);

} // namespace
} // namespace quivel::bench
