// How the viewer and the main window compare with their floors: the open command as the user meets
// it (until the view shows real pixels, and until the load has ended) and the launch with a picture
// named on the command line against libjpeg-turbo's own decoder, repainting a view of a large scan
// against drawing an already-scaled image of the view, and picking on a large scan against a small
// one. Prints one table of ratios.

#include "app/application.h"
#include "app/navy.h"
#include "bench_support.h"
#include "core/runtime.h"
#include "crossing_check_bench.h"
#include "navigation_bench.h"
#include "picture/picture.h"
#include "ui/modal.h"
#include "viewer/image_control.h"
#include "viewer/picture_drawing.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QRegion>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace quivel::bench {
namespace {

// Stands in for the person at the dialogs: chooses the file, lets the open run to its end.
class ChoosingUi : public ModalUi {
  public:
    explicit ChoosingUi(QString file) : file_(std::move(file)), previous_(setModalUi(this)) {}
    ~ChoosingUi() override { setModalUi(previous_); }
    int messageBox(const QString&, const QString& text, int) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        ++messages;
        return vbYes;
    }
    int ask(const QString&, const Question& question) override {
        std::fprintf(stderr, "question: %s\n", qPrintable(question.text));
        return question.defaultButton;
    }
    QString openFileName(const QString&, int) override { return file_; }

    int messages = 0;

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

// The splash's fixed wait, which a picture named at start loads under.
constexpr double SplashSeconds = 3.0;

// From the launch with a picture named on the command line ("quivel carte.jpg") until the main
// window shows the whole picture, painted; NAN if it did not open. The process and QApplication
// are already there: their start is the same with or without a picture.
double launchToWholePicture(const QString& path) {
    ChoosingUi ui(path);
    const auto start = std::chrono::steady_clock::now();
    Application app{QString()};
    app.endProgram = [] {};
    app.fileToOpen = path;
    app.start();
    const auto settled = [&] {
        return ui.messages > 0 ||
               (app.navy.isLoaded() && app.navy().ImageOpen && !app.navy().loading());
    };
    while (!settled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    app.navy().repaint();
    return app.navy().ImageOpen ? secondsSince(start) : NAN;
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

// What a paint event of the view does: the background, then the visible part of the picture,
// scrolled by scroll from the centre.
void repaint(QImage& view, const Picture& picture, QSize displayed, DrawnView& drawn,
             QPoint scroll = QPoint()) {
    const QPoint origin = centredOrigin(view.size(), displayed) - scroll;
    const QRect shown = QRect(origin, displayed) & QRect(QPoint(0, 0), view.size());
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

// A repaint of the view as it stands (an expose, a marker or the loupe moving), the first paint
// of a view just zoomed, which nothing drawn before serves, or of a view scrolled by a wheel step.
enum class Paint { Repaint, Moved, Scrolled };
const Paint Paints[] = {Paint::Repaint, Paint::Moved, Paint::Scrolled};

std::string repaintName(QSize view, const Zoom& zoom, Paint paint) {
    const char* kinds[] = {"repaint/", "moved/", "scrolled/"};
    return std::string(kinds[int(paint)]) + std::to_string(view.width()) + "x" +
           std::to_string(view.height()) + "/" + zoom.name;
}

// Rows a wheel step scrolls by.
constexpr int ScrollStep = 20;

// What the repaint cannot beat: the same background, and the view's part of the picture drawn
// from an image already scaled, with the same painter.
void repaintFloor(QImage& view, const QImage& scaled, QSize displayed) {
    const QRect shown = shownPart(view.size(), displayed);
    QPainter painter(&view);
    paintAround(painter, view.size(), shown);
    painter.drawImage(shown.topLeft(), scaled);
}

// Each benchmark times Quivel and its reference in turns, so that whatever else the machine does
// weighs on both alike; the reference's time is the counter "reference".
void registerBenchmarks(const std::vector<Scan>& scans) {
    for (const Scan& scan : scans)
        benchmark::RegisterBenchmark(("open/" + scan.name).c_str(),
                                     [scan](benchmark::State& state) {
                                         double reference = 0;
                                         double firstView = 0;
                                         for (auto _ : state) {
                                             const OpenTimes times = openInMainWindow(scan.path);
                                             if (!times.opened)
                                                 state.SkipWithError("the open command failed");
                                             state.SetIterationTime(times.whole);
                                             firstView += times.firstView;
                                             reference += djpegSeconds(scan.path, state);
                                         }
                                         state.counters["reference"] = benchmark::Counter(
                                             reference, benchmark::Counter::kAvgIterations);
                                         state.counters["first_view"] = benchmark::Counter(
                                             firstView, benchmark::Counter::kAvgIterations);
                                     })
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(3);

    // The splash's time is taken off: what is left is the load the splash did not cover.
    benchmark::RegisterBenchmark(
        ("launch/" + scans.front().name).c_str(),
        [scan = scans.front()](benchmark::State& state) {
            double reference = 0;
            for (auto _ : state) {
                const double seconds = launchToWholePicture(scan.path);
                if (std::isnan(seconds))
                    state.SkipWithError("the picture named at start did not open");
                state.SetIterationTime(std::isnan(seconds) ? 0 : seconds - SplashSeconds);
                reference += djpegSeconds(scan.path, state);
            }
            state.counters["reference"] =
                benchmark::Counter(reference, benchmark::Counter::kAvgIterations);
        })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(3);

    const QString largePath = scans.front().path;
    for (Paint paint : Paints)
        for (QSize view : Views)
            for (const Zoom& zoom : Zooms)
                benchmark::RegisterBenchmark(
                    repaintName(view, zoom, paint).c_str(),
                    [view, zoom, largePath, paint](benchmark::State& state) {
                        static const auto large = load(largePath);
                        const QSize shown = displayedSize(LargeSize, zoom.steps);
                        const QRect part = shownPart(view, shown);
                        const QPoint origin = centredOrigin(view, shown);
                        const QImage scaled = renderRegion(*large, shown, part.translated(-origin))
                                                  .convertToFormat(QImage::Format_RGB32);
                        QImage target(view, QImage::Format_RGB32);
                        DrawnView drawn;
                        double reference = 0;
                        int steps = 0;
                        repaint(target, *large, shown, drawn);
                        for (auto _ : state) {
                            if (paint == Paint::Moved)
                                drawn.clear();
                            // Down a step and back up, in turns.
                            const QPoint scroll(
                                0, paint == Paint::Scrolled && steps++ % 2 == 0 ? ScrollStep : 0);
                            auto start = std::chrono::steady_clock::now();
                            repaint(target, *large, shown, drawn, scroll);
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

void printTable(const Collector& runs, const std::vector<Scan>& scans) {
    printHeader();
    for (const Scan& scan : scans) {
        const Collector::Pair open = runs.pair("open/" + scan.name);
        printRow("first view " + scan.name + " (ref: djpeg)", open.firstView, open.reference, "ms",
                 0.10);
        printRow("open " + scan.name + " (ref: djpeg)", open.quivel, open.reference, "ms",
                 scan.openTarget);
    }
    const Collector::Pair launch = runs.pair("launch/" + scans.front().name);
    const double fromLaunch = launch.quivel + SplashSeconds * 1e3;
    printRow("launch to whole " + scans.front().name + " past splash (ref: djpeg)", launch.quivel,
             launch.reference, "ms", 0.30,
             std::isnan(fromLaunch)
                 ? std::string()
                 : "from launch " + std::to_string(std::lround(fromLaunch)) + " ms");
    const char* rowNames[] = {"repaint ", "paint after a move ", "paint after a scroll "};
    for (Paint paint : Paints)
        for (QSize view : Views)
            for (const Zoom& zoom : Zooms) {
                const Collector::Pair repaint = runs.pair(repaintName(view, zoom, paint));
                printRow(std::string(rowNames[int(paint)]) + std::to_string(view.width()) + "x" +
                             std::to_string(view.height()) + " at " + zoom.name + " (ref: floor)",
                         repaint.quivel, repaint.reference, "ms", 1.5);
            }
    std::vector<RatioRow> rows = navigationRows();
    for (const RatioRow& row : crossingCheckRows())
        rows.push_back(row);
    printRows(runs, rows);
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
    benchmark::Initialize(&argc, argv);
    const std::vector<Scan> scans = benchScans();
    registerBenchmarks(scans);
    registerNavigationBenchmarks(picturesDir(), scans.front().path);
    registerCrossingCheckBenchmarks();
    std::fprintf(stderr, "Measuring the view; this takes a few minutes...\n");
    Collector runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    printTable(runs, scans);
    benchmark::Shutdown();
    return 0;
}
