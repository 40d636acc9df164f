#include "navigation_bench.h"

#include "app/application.h"
#include "app/navy.h"
#include "map_pictures.h"
#include "viewer/image_control.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>

namespace quivel::bench {
namespace {

const char* const LoupeMove = "loupe move";
const char* const WheelZoom = "ctrl+wheel zoom step";

// A main window with the picture open and a capture waiting for a click, as the user has it.
class PickingWindow {
  public:
    explicit PickingWindow(const QString& path) : app_(QString()) {
        app_.endProgram = [] {};
        navy& main = app_.navy();
        main.show();
        main.openPictureFile(path);
        // The open goes on while the window does: the capture starts once the picture is whole.
        while (main.loading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        app_.vars.PickingActive = VbTrue;
        QApplication::processEvents();
        image_ = main.findChild<ImageControl*>(QStringLiteral("Image1"));
    }
    bool ready() { return app_.navy().ImageOpen != VbFalse && image_; }

    // One pointer move and the repaint it causes (the loupe and what it uncovered).
    void movePointer(QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(image_->mapToGlobal(at)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(image_, &move);
        QApplication::processEvents();
    }
    // One Ctrl+wheel notch at a point of the view and the repaint of the zoomed view.
    void wheelZoom(QPoint viewPoint, int notches) {
        const QPoint at = viewPoint - image_->pos();
        QWheelEvent wheel(QPointF(at), QPointF(image_->mapToGlobal(at)), {}, {0, 120 * notches},
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(image_, &wheel);
        QApplication::processEvents();
    }

  private:
    Application app_;
    ImageControl* image_ = nullptr;
};

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the large window and the small one in turns, the small one as the reference.
void registerPair(const char* name, const QString& largePath, const QString& smallPath,
                  std::function<void(PickingWindow&, int)> step) {
    benchmark::RegisterBenchmark(name,
                                 [=](benchmark::State& state) {
                                     // Made afresh for each repetition and gone before the program
                                     // ends, as windows must be.
                                     PickingWindow large(largePath);
                                     PickingWindow small(smallPath);
                                     if (!large.ready() || !small.ready()) {
                                         state.SkipWithError("the pictures did not open");
                                         return;
                                     }
                                     double reference = 0;
                                     int i = 0;
                                     for (auto _ : state) {
                                         state.SetIterationTime(secondsOf([&] { step(large, i); }));
                                         reference += secondsOf([&] { step(small, i); });
                                         ++i;
                                     }
                                     state.counters["reference"] = benchmark::Counter(
                                         reference, benchmark::Counter::kAvgIterations);
                                 })
        ->UseManualTime()
        ->MinTime(0.3)
        ->Repetitions(5);
}

} // namespace

void registerNavigationBenchmarks(const QString& picturesDir, const QString& largePath) {
    const QString smallPath = mapPicture(picturesDir, QSize(1000, 800));
    // The pointer goes back and forth over the middle of the view: the loupe moves each time.
    registerPair(LoupeMove, largePath, smallPath, [](PickingWindow& window, int i) {
        window.movePointer(i % 2 ? QPoint(150, 140) : QPoint(210, 190));
    });
    // In and out again at the same point, so the view stays near the natural size.
    registerPair(WheelZoom, largePath, smallPath, [](PickingWindow& window, int i) {
        window.wheelZoom(QPoint(200, 180), i % 2 ? -1 : 1);
    });
}

std::vector<RatioRow> navigationRows() {
    return {{"pointer move with the loupe (ref: 1000x800)", LoupeMove, 1.2},
            {"Ctrl+wheel zoom step (ref: 1000x800)", WheelZoom, 1.5}};
}

} // namespace quivel::bench
