/*
 * Helpers shared by the benchmarks. runChild starts a program found through PATH, waits for it,
 * and reports whether it succeeded, how long it took and its peak memory. benchScans builds the
 * JPEG variants through mapPicture and reencodedPicture, then reads each file once so that later
 * decodes start from cached data. Collector keeps the median row of each benchmark, with its
 * "reference" and "first_view" counters, in milliseconds. printRows looks those rows up by
 * benchmark name and prints them through printRow. A name that was never reported gives NaNs,
 * which print as "not run".
 */
#include "bench_support.h"

#include "map_pictures.h"
#include "picture/picture.h"

#include <QFile>
#include <atomic>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace quivel::bench {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// arguments is taken by value, so the pointers in argv stay valid until the child has been
// spawned. argv must end with a null pointer.
ChildRun runChild(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // If the spawn fails, the result is a failed run with zero time and zero peak memory.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return {false, 0, 0};
    int status = 0;
    rusage usage{};
    // Blocks until the child ends and fills usage with its resource figures. ru_maxrss becomes
    // peakKib.
    wait4(pid, &status, 0, &usage);
    // Only a normal exit with status 0 counts as success, so a child killed by a signal fails. The
    // time includes the spawn itself.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, secondsSince(start), usage.ru_maxrss};
}

std::shared_ptr<const Picture> load(const QString& path) {
    // Nothing ever sets this flag, so the load always runs to the end.
    const std::atomic<bool> cancel{false};
    return loadPicture(path, cancel);
}

QString picturesDir() {
    return QStringLiteral(QUIVEL_BENCH_PICTURES);
}

// Reads the file in 1 MiB pieces and throws them away. A file that will not open is skipped
// without error.
void readWholeFile(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        while (!file.read(1 << 20).isEmpty()) {
        }
}

std::vector<Scan> benchScans() {
    const QString dir = picturesDir();
    const QString large = mapPicture(dir, LargeSize);
    const std::vector<Scan> scans = {
        // Colour JPEGs are decoded to their planes: no upsampling or colour conversion in the
        // decode.
        {"16000x12000", large, LargeSize, false, 0.80},
        {"16000x12000, restart markers", reencodedPicture(large, "restart", {}, {"-restart", "1"}),
         LargeSize, false, 0.55},
        {"16000x12000 grey", reencodedPicture(large, "grey", {"-grayscale"}, {}), LargeSize, true,
         1.05},
        {"24000x17000", mapPicture(dir, SheetSize), SheetSize, false, 0.80},
    };
    // Both decoders then read the files from the page cache.
    for (const Scan& scan : scans)
        readWholeFile(scan.path);
    return scans;
}

namespace {

// The factor that turns a time in the run's unit into milliseconds. For example, 2,500,000 ns ×
// 1e-6 gives 2.5 ms. Any other unit is taken as seconds.
double millisecondsPer(benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kNanosecond:
        return 1e-6;
    case benchmark::kMicrosecond:
        return 1e-3;
    case benchmark::kMillisecond:
        return 1;
    default:
        return 1e3;
    }
}

} // namespace

void Collector::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // Only the median aggregate is kept, so a benchmark needs repetitions for any row to
        // appear here.
        if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
            continue;
        const auto reference = run.counters.find("reference");
        const auto firstView = run.counters.find("first_view");
        // Counters are in seconds per iteration, hence the × 1e3. A missing counter becomes NaN. A
        // later median with the same function name overwrites the earlier one.
        pairs[run.run_name.function_name] = {
            run.GetAdjustedRealTime() * millisecondsPer(run.time_unit),
            reference == run.counters.end() ? NAN : reference->second.value * 1e3,
            firstView == run.counters.end() ? NAN : firstView->second.value * 1e3};
    }
}

Collector::Pair Collector::pair(const std::string& name) const {
    const auto found = pairs.find(name);
    return found == pairs.end() ? Pair() : found->second;
}

void printHeader() {
    std::printf("\n%-44s %10s %10s %-3s %6s  %-7s  %-4s  %s\n", "measure", "quivel", "reference",
                "", "ratio", "target", "", "note");
}

void printRow(const std::string& measure, double quivel, double reference, const char* unit,
              double target, const std::string& note) {
    if (std::isnan(quivel) || std::isnan(reference)) {
        std::printf("%-44s %10s %10s\n", measure.c_str(), "not run", "");
        return;
    }
    // For example, 0.9 ms against 1.5 ms gives 0.60, which prints "ok" against a target of 0.6 and
    // "OVER" against 0.5.
    const double ratio = quivel / reference;
    std::printf("%-44s %10.3f %10.3f %-3s %6.2f  <= %4.2f  %-4s  %s\n", measure.c_str(), quivel,
                reference, unit, ratio, target, ratio <= target ? "ok" : "OVER", note.c_str());
}

double djpegSeconds(const QString& path, benchmark::State& state) {
    const ChildRun djpeg = runChild({"djpeg", "-outfile", "/dev/null", path.toStdString()});
    // The benchmark is marked skipped, but the measured time is still returned to the caller.
    if (!djpeg.succeeded)
        state.SkipWithError("djpeg failed");
    return djpeg.seconds;
}

void printRows(const Collector& runs, const std::vector<RatioRow>& rows) {
    for (const RatioRow& row : rows) {
        const Collector::Pair pair = runs.pair(row.benchmark);
        printRow(row.measure, pair.quivel, pair.reference, "ms", row.target);
    }
}

} // namespace quivel::bench
