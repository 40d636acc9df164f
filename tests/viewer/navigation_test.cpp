/*
 * Runs the whole program through RunningApp on generated bitmaps and checks navigation: Ctrl+wheel
 * zoom that keeps the pixel under the pointer, a zoom refused below one pixel, the fit command,
 * and scrolling by wheel, keys and drag. The final test checks where the loupe is placed. State is
 * read back from the scroll bars, the image widget's position, the app's PickX and PickY, and the
 * readout. The rule checked after each change is that the image sits at the frame border minus the
 * bar values, so the bars alone set the view.
 */
#include "picture/picture.h"
#include "support/running_app.h"
#include "viewer/image_control.h"
#include "viewer/loupe.h"
#include "viewer/navigation_rules.h"
#include "viewer/readout.h"
#include "viewer/view_rules.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

// The frame around the viewport, read from the viewport's frameWidth property. It is the image's
// offset when both bars are at 0.
int border(RunningApp& run) {
    return run.image()->parentWidget()->property("frameWidth").toInt();
}

// For example, a border of 1 with the bars at (500, 400) puts the image at (−499, −399).
bool offsetMatchesBars(RunningApp& run) {
    return run.image()->pos() == QPoint(border(run) - run.bar("HScroll1")->value(),
                                        border(run) - run.bar("VScroll1")->value());
}

// The picture pixel under a point of the screen, as the program reads it from a real move.
QPoint pickUnder(RunningApp& run, QPoint global) {
    // A real pointer move, so the program's own pick logic fills PickX and PickY.
    run.movePointer(run.image()->mapFromGlobal(global));
    return {run.app.vars.PickX, run.app.vars.PickY};
}

void wheel(QWidget* target, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers) {
    // 120 units are one standard notch, and a positive y is a wheel turned up. The event goes
    // straight to the target, and settle then lets the queued work run.
    QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), {}, angle, Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    RunningApp::settle();
}

void zoomSteps(RunningApp& run, int steps) {
    // mnuZoomEq first, so each case counts its steps from the same zoom whatever the last case
    // left.
    run.choose("mnuZoomEq");
    for (int i = 0; i < std::abs(steps); ++i)
        run.choose(steps > 0 ? "mnuZoomp" : "mnuZoomm");
}

TEST(CtrlWheel, ZoomsByTheMenuStepKeepingThePixelUnderThePointer) {
    RunningApp run;
    run.openPicture(run.makePicture("grand.bmp", {3000, 2400}));
    struct Case {
        int startSteps; // menu steps before the wheel
        QPoint pointer; // in the viewport
        int notches;    // +1 enlarges
    };
    // Pointers near the corners as well as in the middle, at zooms above and below 1.
    const Case cases[] = {
        {0, {200, 180}, +1}, {0, {200, 180}, -1}, {0, {5, 5}, +1},      {0, {390, 360}, -1},
        {3, {37, 251}, +1},  {3, {37, 251}, -1},  {8, {300, 100}, +1},  {8, {300, 100}, -1},
        {-3, {120, 80}, +1}, {-3, {120, 80}, -1}, {-6, {250, 300}, +1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.startSteps << " at " << c.pointer.x()
                                          << "," << c.pointer.y() << " notches " << c.notches);
        zoomSteps(run, c.startSteps);
        // Somewhere in the middle, so that neither edge stops the view.
        run.bar("HScroll1")->setValue(run.bar("HScroll1")->maximum() / 2);
        run.bar("VScroll1")->setValue(run.bar("VScroll1")->maximum() / 2);
        QWidget* viewport = run.image()->parentWidget();
        // Pointer positions are given inside the frame, hence the border offset. The point is then
        // made global so it stays fixed on screen while the image moves under it.
        const QPoint global = viewport->mapToGlobal(c.pointer + QPoint(border(run), border(run)));
        const QPoint before = pickUnder(run, global);
        const double zoom = run.main().ZoomFactor;

        wheel(run.image(), run.image()->mapFromGlobal(global), {0, 120 * c.notches},
              Qt::ControlModifier);
        // One notch is exactly one ZoomStep, multiplied or divided, so exact equality is expected.
        EXPECT_EQ(run.main().ZoomFactor, c.notches > 0 ? zoom * ZoomStep : zoom / ZoomStep);
        EXPECT_EQ(run.image()->size(), *zoomedSize({3000, 2400}, run.main().ZoomFactor));
        EXPECT_TRUE(offsetMatchesBars(run));
        // Before the pointer moves again, the readout already tells the pixel it is over.
        const std::optional<QPoint> told = run.main().findChild<Readout*>()->state().pixel;
        const QPoint after = pickUnder(run, global);
        EXPECT_EQ(told, after);
        // At 1 or more each picture pixel covers at least one screen pixel, so the same one stays
        // under the pointer. Below 1 the allowed shift is ceil(1 / zoom): zoom 0.4 gives ceil(2.5)
        // = 3.
        if (run.main().ZoomFactor >= 1) {
            EXPECT_EQ(after, before);
        } else {
            // Reduced, a screen pixel shows one of several picture pixels and skips the others:
            // the nearest one shown stays under the pointer.
            const int reach = static_cast<int>(std::ceil(1 / run.main().ZoomFactor));
            EXPECT_LE(std::abs(after.x() - before.x()), reach);
            EXPECT_LE(std::abs(after.y() - before.y()), reach);
        }
    }
}

TEST(CtrlWheel, ARefusedStepSaysWhyInTheStatusLine) {
    RunningApp run;
    run.openPicture(run.makePicture("fin.bmp", {10, 2}));
    // Fifteen reductions bring the 2-pixel-high picture down to a displayed height of 1. The next
    // notch would make it 0.
    for (int i = 0; i < 15; ++i)
        run.choose("mnuZoomm");
    ASSERT_EQ(run.image()->height(), 1);
    const double zoom = run.main().ZoomFactor;
    // Wheel turned down with Ctrl, which asks for one more reduction.
    wheel(run.image(), {0, 0}, {0, -120}, Qt::ControlModifier);
    EXPECT_EQ(run.main().ZoomFactor, zoom);
    EXPECT_EQ(run.main().statusBar()->currentMessage(),
              "Zoom refusé : l'image affichée ferait moins d'un pixel de côté.");
}

TEST(FitCommand, ShowsTheWholePictureAtTheLargestMenuStep) {
    struct Case {
        const char* name;
        QSize natural;
    };
    const Case cases[] = {
        {"wide", {3000, 500}}, {"tall", {300, 2000}}, {"tiny", {12, 9}}, {"fits", {400, 300}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningApp run;
        run.openPicture(run.makePicture(QString(c.name) + ".bmp", c.natural));
        // Scrolled to the far right first, so the fit must also bring the offset back for the bars
        // to vanish.
        run.bar("HScroll1")->setValue(run.bar("HScroll1")->maximum());
        run.choose("mnuZoomAjuste");
        EXPECT_FALSE(run.bar("HScroll1")->isVisible());
        EXPECT_FALSE(run.bar("VScroll1")->isVisible());
        EXPECT_TRUE(offsetMatchesBars(run));
        // The whole picture is in view, and one more step would not be.
        EXPECT_EQ(run.image()->visibleRegion().boundingRect(), run.image()->rect());
        const QSize view = run.client()->size() - QSize(border(run), border(run));
        const std::optional<QSize> next = zoomedSize(c.natural, run.main().ZoomFactor * ZoomStep);
        // The next step fits neither when it has no size at all nor when it is larger than the
        // view on either side.
        EXPECT_TRUE(!next || next->width() > view.width() || next->height() > view.height());
        // A zoom the menu's steps reach, so Zoom + and Zoom - go on from it as usual.
        const int steps = fitZoomSteps(c.natural, view);
        EXPECT_EQ(run.main().ZoomFactor, zoomAfterSteps(steps));
    }
}

TEST(Scrolling, WheelDragAndKeysMoveTheViewThroughTheBarsOnly) {
    RunningApp run;
    run.openPicture(run.makePicture("grand.bmp", {2000, 1500}));
    QScrollBar* h = run.bar("HScroll1");
    QScrollBar* v = run.bar("VScroll1");
    const QSize view(416 - 1 - 17, 394 - 1 - 17);
    // Integer division: one notch moves a whole number of pixels, the view's size over
    // WheelFractionOfView.
    const int notchX = view.width() / WheelFractionOfView;
    const int notchY = view.height() / WheelFractionOfView;

    struct Case {
        const char* name;
        std::function<void()> act;
        QPoint expected; // bar values after, from (500, 400)
    };
    // To whatever has the focus in the main window: here the horizontal bar, which would step
    // by one pixel on its own.
    h->setFocus();
    // Keys go where a real press would: the focused widget, or the main window when nothing has
    // focus.
    const auto press = [&](Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &run.main(), key);
    };
    const Case cases[] = {
        {"wheel down",
         [&] {
             // A notch turned down scrolls down by notchY.
             wheel(run.image(), {50, 50}, {0, -120}, {});
         },
         {500, 400 + notchY}},
        {"wheel up twice",
         [&] {
             // Two notches in one event scroll twice as far.
             wheel(run.image(), {50, 50}, {0, 240}, {});
         },
         {500, 400 - 2 * notchY}},
        {"shift+wheel",
         [&] {
             // Shift turns the vertical wheel into a horizontal scroll.
             wheel(run.image(), {50, 50}, {0, -120}, Qt::ShiftModifier);
         },
         {500 + notchX, 400}},
        {"wheel over the horizontal bar",
         [&] {
             // Over the horizontal bar, a plain wheel turned down scrolls right.
             wheel(h, {50, 5}, {0, -120}, {});
         },
         {500 + notchX, 400}},
        {"wheel over the vertical bar",
         [&] {
             wheel(v, {5, 50}, {0, 120}, {});
         },
         {500, 400 - notchY}},
        {"right arrow", [&] { press(Qt::Key_Right); }, {500 + notchX, 400}},
        {"up arrow", [&] { press(Qt::Key_Up); }, {500, 400 - notchY}},
        {"page down", [&] { press(Qt::Key_PageDown); }, {500, 400 + view.height()}},
        {"home", [&] { press(Qt::Key_Home); }, {0, 0}},
        {"end", [&] { press(Qt::Key_End); }, {h->maximum(), v->maximum()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case, so every expected value starts from (500, 400).
        h->setValue(500);
        v->setValue(400);
        // Image position (600, 480) is (100, 80) past the bars' (500, 400). The checks below treat
        // one picture pixel as one screen pixel, so after any scroll the same screen point shows
        // the bar values plus (100, 80).
        run.movePointer(QPoint(600, 480));
        c.act();
        RunningApp::settle();
        EXPECT_EQ(QPoint(h->value(), v->value()), c.expected);
        EXPECT_TRUE(offsetMatchesBars(run));
        // The pointer stayed where it was on the screen: the readout tells the pixel now under
        // it, and a move there picks exactly that one.
        const QPoint shown = QPoint(h->value(), v->value()) + QPoint(100, 80);
        EXPECT_EQ(run.main().findChild<Readout*>()->state().pixel, shown);
        // movePointer takes image coordinates, so moving to shown must pick exactly shown.
        run.movePointer(shown);
        EXPECT_EQ(QPoint(run.app.vars.PickX, run.app.vars.PickY), shown);
    }
}

TEST(Scrolling, DraggingWithTheMiddleButtonOrTheLeftOneOutsideACaptureMovesThePicture) {
    RunningApp run;
    run.openPicture(run.makePicture("grand.bmp", {2000, 1500}));
    QScrollBar* h = run.bar("HScroll1");
    QScrollBar* v = run.bar("VScroll1");
    for (const Qt::MouseButton button : {Qt::MiddleButton, Qt::LeftButton}) {
        SCOPED_TRACE(button);
        h->setValue(500);
        v->setValue(400);
        // The global start stays fixed, and each move below is measured from it rather than from
        // the last one.
        const QPoint start = run.image()->mapToGlobal(QPoint(700, 600));
        QTest::mousePress(run.image(), button, {}, run.image()->mapFromGlobal(start));
        // Pointer moves on the screen; the picture slides under it by the same amount.
        for (const QPoint step : {QPoint(-30, -20), QPoint(-120, -90)}) {
            // Sent as raw events holding the button in buttons(), as a drag delivers them.
            QMouseEvent move(QEvent::MouseMove, QPointF(run.image()->mapFromGlobal(start + step)),
                             QPointF(start + step), Qt::NoButton, button, Qt::NoModifier);
            QApplication::sendEvent(run.image(), &move);
        }
        QTest::mouseRelease(run.image(), button, {},
                            run.image()->mapFromGlobal(start + QPoint(-120, -90)));
        EXPECT_EQ(QPoint(h->value(), v->value()), QPoint(620, 490));
        EXPECT_TRUE(offsetMatchesBars(run));
        // The picture point grabbed at the start ends under the released pointer.
        EXPECT_EQ(run.image()->mapToGlobal(QPoint(700, 600)), start + QPoint(-120, -90));
    }
}

TEST(LoupePlace, NeverCoversThePointerAndStaysInTheViewWhenItCan) {
    const QRect area(0, 0, 400, 300);
    const QSize loupe(122, 122);
    // The four corners, the centre and a point off centre, so the loupe must move to different
    // sides.
    for (const QPoint pointer : {QPoint(10, 10), QPoint(390, 10), QPoint(10, 290), QPoint(390, 290),
                                 QPoint(200, 150), QPoint(300, 170)}) {
        SCOPED_TRACE(::testing::Message() << pointer.x() << "," << pointer.y());
        const QRect placed(loupePosition(pointer, loupe, area, Loupe::Gap), loupe);
        // Grown by one pixel on each side, so the loupe may not even touch the pointer.
        EXPECT_FALSE(placed.adjusted(-1, -1, 1, 1).contains(pointer));
        EXPECT_TRUE(area.contains(placed));
    }
}

} // namespace
} // namespace quivel::testing
