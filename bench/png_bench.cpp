#include "png_bench.h"

#include "map_pictures.h"
#include "picture/picture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <benchmark/benchmark.h>
#include <chrono>

namespace quivel::bench {
namespace {

const char* const PngFirstRows = "png 8000x6000 first rows";
const char* const PngWhole = "png 8000x6000 whole";
constexpr QSize PngSize(8000, 6000);

// The map scan of that size saved as an RGB PNG, so that it holds a scan's detail; kept between
// runs.
QString pngPicture(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("map-8000x6000.png"));
    if (QFile::exists(path))
        return path;
    const QImage picture = QImage(mapPicture(dir, PngSize)).convertToFormat(QImage::Format_RGB888);
    QSaveFile file(path);
    if (picture.isNull() || !file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") ||
        !file.commit())
        qFatal("could not write %s", qPrintable(path));
    return path;
}

double qtReaderSeconds(const QString& path, benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    QImageReader reader(path);
    if (reader.read().isNull())
        state.SkipWithError("Qt's reader failed");
    return secondsSince(start);
}

} // namespace

void registerOpenAgainstQtsReader(const QString& path, const char* firstRows, const char* whole) {
    readWholeFile(path);
    // Until the first rows are told, the load itself going on to its end untimed.
    benchmark::RegisterBenchmark(firstRows,
                                 [path](benchmark::State& state) {
                                     double reference = 0;
                                     for (auto _ : state) {
                                         const std::atomic<bool> cancel{false};
                                         const auto start = std::chrono::steady_clock::now();
                                         double first = -1;
                                         loadPicture(path, cancel, [&](const Picture&, int rows) {
                                             if (rows > 0 && first < 0)
                                                 first = secondsSince(start);
                                         });
                                         state.SetIterationTime(first);
                                         reference += qtReaderSeconds(path, state);
                                     }
                                     state.counters["reference"] = benchmark::Counter(
                                         reference, benchmark::Counter::kAvgIterations);
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);
    benchmark::RegisterBenchmark(whole,
                                 [path](benchmark::State& state) {
                                     double reference = 0;
                                     for (auto _ : state) {
                                         const std::atomic<bool> cancel{false};
                                         const auto start = std::chrono::steady_clock::now();
                                         loadPicture(path, cancel);
                                         state.SetIterationTime(secondsSince(start));
                                         reference += qtReaderSeconds(path, state);
                                     }
                                     state.counters["reference"] = benchmark::Counter(
                                         reference, benchmark::Counter::kAvgIterations);
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);
}

void registerPngBenchmarks(const QString& picturesDir) {
    registerOpenAgainstQtsReader(pngPicture(picturesDir), PngFirstRows, PngWhole);
}

std::vector<RatioRow> pngRows() {
    return {
        {"first rows of a 8000x6000 PNG (ref: Qt)", PngFirstRows, 0.05},
        {"open 8000x6000 PNG, with reductions (ref: Qt)", PngWhole, 1.0},
    };
}

} // namespace quivel::bench
