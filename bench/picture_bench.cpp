// How the picture library compares with its floors: loading large scans (colour, grey, with
// restart markers, an A0 sheet) against libjpeg-turbo's own decoder, a strip TIFF against Qt's
// reader, the time a cancel takes, and the memory a load takes against the picture it holds. It
// needs the picture library alone. Prints one table of ratios.

#include "bench_support.h"
#include "core/runtime.h"
#include "gif_bench.h"
#include "map_pictures.h"
#include "picture/picture.h"
#include "picture/reductions.h"
#include "png_bench.h"
#include "raw_decode.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace quivel::bench {
namespace {

const char* const LoadOnceFlag = "--load-once";
const char* const TiffBenchmark = "load/tiff 16000x12000, LZW strips";
const char* const RawDecodeBenchmark = "load/raw decode alone, 16000x12000";

std::string loadName(const Scan& scan) {
    return "load/" + scan.name;
}

// The memory a picture would hold once open as a raster (RGB32, or a byte a pixel for grey), with
// its reductions. A colour JPEG is held as its coded planes instead: its peak is held to a share
// of this.
double heldMiB(const Scan& scan) {
    const double bytesPerPixel = scan.grey ? 1 : 4;
    double pixels = double(scan.size.width()) * scan.size.height();
    for (QSize level : reductionSizes(scan.size))
        pixels += double(level.width()) * level.height();
    return pixels * bytesPerPixel / (1 << 20);
}

// The longest a load takes to end after its cancel, over moments spread along the load.
double worstCancelSeconds(const QString& path) {
    auto start = std::chrono::steady_clock::now();
    load(path);
    const double whole = secondsSince(start);
    double worst = 0;
    for (double moment : {0.0, 0.1, 0.3, 0.5, 0.7, 0.9, 0.97}) {
        std::atomic<bool> cancel{false};
        std::thread loading([&] {
            try {
                loadPicture(path, cancel);
            } catch (const RuntimeError&) {
            }
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(whole * moment));
        start = std::chrono::steady_clock::now();
        cancel = true;
        loading.join();
        worst = std::max(worst, secondsSince(start));
    }
    return worst;
}

// Each benchmark times Quivel and its reference in turns, so that whatever else the machine does
// weighs on both alike; the reference's time is the counter "reference".
void registerLoads(const std::vector<Scan>& scans) {
    for (const Scan& scan : scans)
        benchmark::RegisterBenchmark(
            loadName(scan).c_str(),
            [scan](benchmark::State& state) {
                double reference = 0;
                for (auto _ : state) {
                    const auto start = std::chrono::steady_clock::now();
                    if (!load(scan.path))
                        state.SkipWithError("the load failed");
                    state.SetIterationTime(secondsSince(start));
                    const ChildRun djpeg =
                        runChild({"djpeg", "-outfile", "/dev/null", scan.path.toStdString()});
                    if (!djpeg.succeeded)
                        state.SkipWithError("djpeg failed");
                    reference += djpeg.seconds;
                }
                state.counters["reference"] =
                    benchmark::Counter(reference, benchmark::Counter::kAvgIterations);
            })
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(3);
}

// libjpeg-turbo's raw decode of the colour scan into its planes, on one core, against djpeg: the
// floor under the colour loads' targets, which their rows are read against.
void registerRawDecode(const Scan& scan) {
    benchmark::RegisterBenchmark(RawDecodeBenchmark,
                                 [scan](benchmark::State& state) {
                                     double reference = 0;
                                     for (auto _ : state) {
                                         const double seconds = rawDecodeSeconds(scan.path);
                                         if (seconds < 0)
                                             state.SkipWithError("the raw decode failed");
                                         state.SetIterationTime(seconds);
                                         reference += djpegSeconds(scan.path, state);
                                     }
                                     state.counters["reference"] = benchmark::Counter(
                                         reference, benchmark::Counter::kAvgIterations);
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);
}

// Loading a large strip TIFF against Qt's reader of the same file, which Quivel used before.
void registerTiffBenchmark(const QString& tiff) {
    benchmark::RegisterBenchmark(TiffBenchmark,
                                 [tiff](benchmark::State& state) {
                                     double reference = 0;
                                     for (auto _ : state) {
                                         auto start = std::chrono::steady_clock::now();
                                         load(tiff);
                                         state.SetIterationTime(secondsSince(start));
                                         start = std::chrono::steady_clock::now();
                                         QImageReader reader(tiff);
                                         reader.setAutoTransform(false);
                                         if (reader.read().isNull())
                                             state.SkipWithError("Qt's reader failed");
                                         reference += secondsSince(start);
                                     }
                                     state.counters["reference"] = benchmark::Counter(
                                         reference, benchmark::Counter::kAvgIterations);
                                 })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);
}

// The child's own high-water mark, as it reads it at its end: what wait4() reports for a spawned
// child starts from its parent's peak.
long ownPeakKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // A /proc file has no size, so it is read whole rather than line by line to its "end".
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A child that loads the picture once and says its peak.
long peakOfOneLoad(const QString& path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(LoadOnceFlag), path});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLong();
}

void printTable(const Collector& runs, const std::vector<Scan>& scans) {
    printHeader();
    for (const Scan& scan : scans) {
        const Collector::Pair loaded = runs.pair(loadName(scan));
        printRow("load " + scan.name + " (ref: djpeg)", loaded.quivel, loaded.reference, "ms",
                 scan.openTarget);
    }
    const Collector::Pair raw = runs.pair(RawDecodeBenchmark);
    printRow("raw decode alone, 16000x12000 (ref: djpeg)", raw.quivel, raw.reference, "ms", 0.80,
             "libjpeg-turbo on one core: the floor under the 0.80 rows");
    const Collector::Pair tiff = runs.pair(TiffBenchmark);
    printRow("load 16000x12000 TIFF, LZW strips (ref: Qt)", tiff.quivel, tiff.reference, "ms", 1.0);
    printRow("cancel, worst of 7 moments (ref: 0.2 s)",
             worstCancelSeconds(scans.front().path) * 1e3, 200, "ms", 1.0);
    for (const Scan& scan : scans) {
        const long peakKib = peakOfOneLoad(scan.path);
        if (peakKib <= 0) {
            std::printf("peak memory of %s: the loading child failed\n", scan.name.c_str());
            continue;
        }
        const double held = heldMiB(scan);
        char note[64];
        std::snprintf(note, sizeof note, "%s %.0f MiB", scan.grey ? "held" : "as RGB32", held);
        printRow("peak memory, " + scan.name +
                     (scan.grey ? " (ref: held + 64)" : " (ref: RGB32 + 64)"),
                 double(peakKib) / 1024, held + 64, "MiB", scan.grey ? 1.0 : 0.45, note);
        if (scan.grey)
            printRow("peak memory, " + scan.name + " (ref: 300 MB)", double(peakKib) / 1024,
                     300e6 / (1 << 20), "MiB", 1.0);
    }
    for (const std::vector<RatioRow>& rows : {pngRows(), gifRows()})
        printRows(runs, rows);
}

} // namespace
} // namespace quivel::bench

int main(int argc, char** argv) {
    using namespace quivel::bench;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The maps are drawn with text, which needs the platform's fonts.
    QGuiApplication app(argc, argv);
    // Qt's reader refuses pictures over 256 MB unless told otherwise.
    QImageReader::setAllocationLimit(0);
    // The child whose peak memory is measured: one load, nothing else.
    if (argc == 3 && std::string(argv[1]) == LoadOnceFlag) {
        try {
            if (!load(QString::fromLocal8Bit(argv[2])))
                return 1;
            std::printf("%ld\n", ownPeakKib());
            return 0;
        } catch (const quivel::RuntimeError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }

    benchmark::Initialize(&argc, argv);
    const std::vector<Scan> scans = benchScans();
    const QString tiff = tiffPicture(scans.front().path, 64);
    readWholeFile(tiff);
    registerLoads(scans);
    registerRawDecode(scans.front());
    registerTiffBenchmark(tiff);
    registerPngBenchmarks(picturesDir());
    registerGifBenchmarks(picturesDir());
    std::fprintf(stderr, "Measuring the picture library; this takes a few minutes...\n");
    Collector runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    printTable(runs, scans);
    benchmark::Shutdown();
    return 0;
}
