// How the viewer compares with its floors: opening large scans (colour, grey, with restart markers,
// an A0 sheet) against libjpeg-turbo's own decoder, repainting a view of a large scan against
// drawing an already-scaled image of the view, the time a cancel takes, and the memory an open
// takes against the picture it holds. Prints one table of ratios.

#include "app/application.h"
#include "app/navy.h"
#include "core/runtime.h"
#include "map_pictures.h"
#include "navigation_bench.h"
#include "picture/reductions.h"
#include "ui/modal.h"
#include "viewer/image_control.h"
#include "viewer/picture_drawing.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRegion>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace quivel::bench {
namespace {

constexpr QSize LargeSize(16000, 12000);
constexpr QSize SheetSize(24000, 17000);
const char* const LoadOnceFlag = "--load-once";
const char* const TiffBenchmark = "open/tiff 16000x12000, LZW strips";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct ChildRun {
    bool succeeded;
    double seconds;
    long peakKib;
};

ChildRun runChild(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return {false, 0, 0};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, secondsSince(start), usage.ru_maxrss};
}

std::shared_ptr<const Picture> load(const QString& path) {
    const std::atomic<bool> cancel{false};
    return loadPicture(path, cancel);
}

// Stands in for the person at the dialogs: chooses the file, lets the open run to its end.
class ChoosingUi : public ModalUi {
  public:
    explicit ChoosingUi(QString file) : file_(std::move(file)), previous_(setModalUi(this)) {}
    ~ChoosingUi() override { setModalUi(previous_); }
    int messageBox(const QString&, const QString& text, int) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return vbYes;
    }
    int ask(const QString&, const Question& question) override {
        std::fprintf(stderr, "question: %s\n", qPrintable(question.text));
        return question.defaultButton;
    }
    QString openFileName(const QString&, int) override { return file_; }

  private:
    QString file_;
    ModalUi* previous_;
};

// Notes the first paint of the picture whose every visible row is a decoded one.
class FirstViewWatch : public QObject {
  public:
    explicit FirstViewWatch(ImageControl& image) : image_(image) { image.installEventFilter(this); }
    bool shown = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && image_.picture()) {
            const int visibleEnd = image_.visibleRegion().boundingRect().bottom() + 1;
            shown = shown || (visibleEnd > 0 && image_.firstPendingRow() >= visibleEnd);
        }
        return false;
    }

  private:
    ImageControl& image_;
};

struct OpenTimes {
    bool opened = false;
    double firstView = NAN; // seconds until the view's part of the picture was painted
    double whole = NAN;     // seconds until the last row and the reductions were ready, painted
};

// The whole open command as the user meets it: from the main window's "Ouvrir" until the view
// shows real pixels, then until the load has ended and the window is painted.
OpenTimes openInMainWindow(const QString& path) {
    ChoosingUi ui(path);
    Application app{QString()};
    navy& main = app.navy();
    main.show();
    QCoreApplication::processEvents();
    FirstViewWatch watch(*main.findChild<ImageControl*>(QStringLiteral("Image1")));
    OpenTimes times;
    const auto start = std::chrono::steady_clock::now();
    main.mnuOuvrir_Click();
    while (main.loading()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (watch.shown && std::isnan(times.firstView))
            times.firstView = secondsSince(start);
    }
    main.repaint();
    times.whole = secondsSince(start);
    if (std::isnan(times.firstView))
        times.firstView = times.whole;
    times.opened = main.ImageOpen != VbFalse;
    return times;
}

void readWholeFile(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        while (!file.read(1 << 20).isEmpty()) {
        }
}

// Where the displayed picture's top-left corner lies when it is centred in the view.
QPoint centredOrigin(QSize view, QSize displayed) {
    return QPoint((view.width() - displayed.width()) / 2, (view.height() - displayed.height()) / 2);
}

// Where the displayed picture, centred, lies in the view.
QRect shownPart(QSize view, QSize displayed) {
    return QRect(centredOrigin(view, displayed), displayed) & QRect(QPoint(0, 0), view);
}

// The background where the picture is not (painting it under the picture too would only be
// drawn over).
void paintAround(QPainter& painter, QSize view, const QRect& shown) {
    for (const QRect& around : QRegion(QRect(QPoint(0, 0), view)) - shown)
        painter.fillRect(around, QColor(128, 128, 128));
}

// What a paint event of the view does: the background, then the visible part of the picture.
void repaint(QImage& view, const Picture& picture, QSize displayed, DrawnView& drawn) {
    const QPoint origin = centredOrigin(view.size(), displayed);
    const QRect shown = shownPart(view.size(), displayed);
    QPainter painter(&view);
    paintAround(painter, view.size(), shown);
    painter.translate(origin);
    drawPictureRegion(painter, picture, displayed, shown.translated(-origin), &drawn);
}

struct Zoom {
    const char* name;
    int steps; // ZoomFactor = 1.1^steps
};
const Zoom Zooms[] = {{"1.1^-25", -25}, {"1.1^-7", -7}, {"1", 0}, {"1.1^10", 10}};
const QSize Views[] = {{416, 394}, {1920, 1080}};

QSize displayedSize(QSize natural, int steps) {
    const double zoom = std::pow(1.1, steps);
    return QSize(int(std::lround(natural.width() * zoom)),
                 int(std::lround(natural.height() * zoom)));
}

// A repaint of the view as it stands (an expose, a marker or the loupe moving), or the first
// paint of a view just zoomed or scrolled, which nothing drawn before serves.
std::string repaintName(QSize view, const Zoom& zoom, bool moved) {
    return std::string(moved ? "moved/" : "repaint/") + std::to_string(view.width()) + "x" +
           std::to_string(view.height()) + "/" + zoom.name;
}

// What the repaint cannot beat: the same background, and the view's part of the picture drawn
// from an image already scaled, with the same painter.
void repaintFloor(QImage& view, const QImage& scaled, QSize displayed) {
    const QRect shown = shownPart(view.size(), displayed);
    QPainter painter(&view);
    paintAround(painter, view.size(), shown);
    painter.drawImage(shown.topLeft(), scaled);
}

struct Scan {
    std::string name;
    QString path;
    QSize size;
    bool grey;
    double openTarget; // against djpeg of the same file
};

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
        std::atomic<bool> ended{false};
        std::thread loading([&] {
            try {
                loadPicture(path, cancel);
            } catch (const RuntimeError&) {
            }
            ended = true;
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
void registerBenchmarks(const std::vector<Scan>& scans) {
    for (const Scan& scan : scans)
        benchmark::RegisterBenchmark(
            ("open/" + scan.name).c_str(),
            [scan](benchmark::State& state) {
                double reference = 0;
                double firstView = 0;
                for (auto _ : state) {
                    const OpenTimes times = openInMainWindow(scan.path);
                    if (!times.opened)
                        state.SkipWithError("the open command failed");
                    state.SetIterationTime(times.whole);
                    firstView += times.firstView;
                    const ChildRun djpeg =
                        runChild({"djpeg", "-outfile", "/dev/null", scan.path.toStdString()});
                    if (!djpeg.succeeded)
                        state.SkipWithError("djpeg failed");
                    reference += djpeg.seconds;
                }
                state.counters["reference"] =
                    benchmark::Counter(reference, benchmark::Counter::kAvgIterations);
                state.counters["first_view"] =
                    benchmark::Counter(firstView, benchmark::Counter::kAvgIterations);
            })
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(3);

    const QString largePath = scans.front().path;
    for (bool moved : {false, true})
        for (QSize view : Views)
            for (const Zoom& zoom : Zooms)
                benchmark::RegisterBenchmark(
                    repaintName(view, zoom, moved).c_str(),
                    [view, zoom, largePath, moved](benchmark::State& state) {
                        static const auto large = load(largePath);
                        const QSize shown = displayedSize(LargeSize, zoom.steps);
                        const QRect part = shownPart(view, shown);
                        const QPoint origin = centredOrigin(view, shown);
                        const QImage scaled = renderRegion(*large, shown, part.translated(-origin))
                                                  .convertToFormat(QImage::Format_RGB32);
                        QImage target(view, QImage::Format_RGB32);
                        DrawnView drawn;
                        double reference = 0;
                        for (auto _ : state) {
                            if (moved)
                                drawn.clear();
                            auto start = std::chrono::steady_clock::now();
                            repaint(target, *large, shown, drawn);
                            state.SetIterationTime(secondsSince(start));
                            start = std::chrono::steady_clock::now();
                            repaintFloor(target, scaled, shown);
                            reference += secondsSince(start);
                        }
                        state.counters["reference"] =
                            benchmark::Counter(reference, benchmark::Counter::kAvgIterations);
                    })
                    ->UseManualTime()
                    ->MinTime(0.2)
                    ->Repetitions(5);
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

// Keeps the median of each benchmark's repetitions, Quivel's time and its reference's, in
// milliseconds, and prints nothing itself.
class Collector : public benchmark::BenchmarkReporter {
  public:
    struct Pair {
        double quivel = NAN;
        double reference = NAN;
        double firstView = NAN; // opens only
    };

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            const auto reference = run.counters.find("reference");
            const auto firstView = run.counters.find("first_view");
            pairs[run.run_name.function_name] = {
                run.GetAdjustedRealTime() * millisecondsPer(run.time_unit),
                reference == run.counters.end() ? NAN : reference->second.value * 1e3,
                firstView == run.counters.end() ? NAN : firstView->second.value * 1e3};
        }
    }
    Pair pair(const std::string& name) const {
        const auto found = pairs.find(name);
        return found == pairs.end() ? Pair() : found->second;
    }

  private:
    static double millisecondsPer(benchmark::TimeUnit unit) {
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
    std::map<std::string, Pair> pairs;
};

void printRow(const std::string& measure, double quivel, double reference, const char* unit,
              double target, const std::string& note = std::string()) {
    if (std::isnan(quivel) || std::isnan(reference)) {
        std::printf("%-44s %10s %10s\n", measure.c_str(), "not run", "");
        return;
    }
    const double ratio = quivel / reference;
    std::printf("%-44s %10.3f %10.3f %-3s %6.2f  <= %4.2f  %-4s  %s\n", measure.c_str(), quivel,
                reference, unit, ratio, target, ratio <= target ? "ok" : "OVER", note.c_str());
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

// A child that opens the picture once through the main window and says its peak.
long peakOfOneOpen(const QString& path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(LoadOnceFlag), path});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLong();
}

void printTable(const Collector& runs, const std::vector<Scan>& scans) {
    std::printf("\n%-44s %10s %10s %-3s %6s  %-7s  %-4s  %s\n", "measure", "quivel", "reference",
                "", "ratio", "target", "", "note");
    for (const Scan& scan : scans) {
        const Collector::Pair open = runs.pair("open/" + scan.name);
        printRow("first view " + scan.name + " (ref: djpeg)", open.firstView, open.reference, "ms",
                 0.10);
        printRow("open " + scan.name + " (ref: djpeg)", open.quivel, open.reference, "ms",
                 scan.openTarget);
    }
    const Collector::Pair tiff = runs.pair(TiffBenchmark);
    printRow("open 16000x12000 TIFF, LZW strips (ref: Qt)", tiff.quivel, tiff.reference, "ms", 1.0);
    for (bool moved : {false, true})
        for (QSize view : Views)
            for (const Zoom& zoom : Zooms) {
                const Collector::Pair repaint = runs.pair(repaintName(view, zoom, moved));
                printRow(std::string(moved ? "paint after a move " : "repaint ") +
                             std::to_string(view.width()) + "x" + std::to_string(view.height()) +
                             " at " + zoom.name + " (ref: floor)",
                         repaint.quivel, repaint.reference, "ms", 1.5);
            }
    printRow("cancel, worst of 7 moments (ref: 0.2 s)",
             worstCancelSeconds(scans.front().path) * 1e3, 200, "ms", 1.0);
    for (const Scan& scan : scans) {
        const long peakKib = peakOfOneOpen(scan.path);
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
    for (const RatioRow& row : navigationRows()) {
        const Collector::Pair pair = runs.pair(row.benchmark);
        printRow(row.measure, pair.quivel, pair.reference, "ms", row.target);
    }
}

} // namespace
} // namespace quivel::bench

int main(int argc, char** argv) {
    using namespace quivel::bench;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt's reader refuses pictures over 256 MB unless told otherwise.
    QImageReader::setAllocationLimit(0);
    // The child whose peak memory is measured: one open, nothing else.
    if (argc == 3 && std::string(argv[1]) == LoadOnceFlag) {
        try {
            if (!openInMainWindow(QString::fromLocal8Bit(argv[2])).opened)
                return 1;
            std::printf("%ld\n", ownPeakKib());
            return 0;
        } catch (const quivel::RuntimeError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }

    benchmark::Initialize(&argc, argv);
    const QString dir = QStringLiteral(QUIVEL_BENCH_PICTURES);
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

    const QString tiff = tiffPicture(large, 64);
    readWholeFile(tiff);
    registerBenchmarks(scans);
    registerTiffBenchmark(tiff);
    registerNavigationBenchmarks(dir, large);
    std::fprintf(stderr, "Measuring; this takes a few minutes...\n");
    Collector runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    printTable(runs, scans);
    benchmark::Shutdown();
    return 0;
}
