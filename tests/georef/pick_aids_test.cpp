#include "georef/FrmTraitement.h"
#include "georef/cmdInfo.h"
#include "picture/picture.h"
#include "support/grid_map.h"
#include "support/running_app.h"
#include "viewer/image_control.h"
#include "viewer/loupe.h"
#include "viewer/readout.h"

#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace quivel::testing {
namespace {

void zoomSteps(RunningApp& run, int steps) {
    run.choose("mnuZoomEq");
    for (int i = 0; i < std::abs(steps); ++i)
        run.choose(steps > 0 ? "mnuZoomp" : "mnuZoomm");
}

class LoupeDuringCapture : public ::testing::Test {
  protected:
    RunningApp run;

    void SetUp() override { run.openPicture(run.makePicture("carte.bmp", {1600, 1200})); }
    void start() {
        run.choose("mnuTraitement");
        QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"), Qt::LeftButton);
        RunningApp::settle();
    }
    Loupe* loupe() { return run.main().findChild<Loupe*>(); }
};

TEST_F(LoupeDuringCapture, TheLongestReadoutLeavesTheWindowsSizeAlone) {
    const QSize window = run.main().size();
    start();
    run.bar("HScroll1")->setValue(run.bar("HScroll1")->maximum());
    run.movePointer(run.image()->visibleRegion().boundingRect().bottomRight());
    RunningApp::settle();
    ASSERT_TRUE(run.main().findChild<Readout*>()->text().contains("colonne 1599"));
    EXPECT_EQ(run.main().size(), window);
    EXPECT_EQ(run.client()->size(), QSize(416, 394));
}

TEST_F(LoupeDuringCapture, OutlinesThePixelAClickStores) {
    EXPECT_EQ(run.image()->cursor().shape(), Qt::ArrowCursor);
    run.movePointer(QPoint(100, 100));
    EXPECT_FALSE(loupe()->isVisible()); // no capture, no loupe
    start();
    struct Case {
        int steps;
        QPoint displayed;
    };
    const Case cases[] = {{-4, {301, 222}}, {-4, {3, 3}}, {5, {402, 333}}, {5, {1200, 900}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.steps << " steps, at " << c.displayed.x() << "," << c.displayed.y());
        zoomSteps(run, c.steps);
        QScrollBar* h = run.bar("HScroll1");
        QScrollBar* v = run.bar("VScroll1");
        h->setValue(c.displayed.x() - 150);
        v->setValue(c.displayed.y() - 150);
        run.movePointer(c.displayed);
        EXPECT_EQ(run.image()->cursor().shape(), Qt::CrossCursor);
        ASSERT_TRUE(loupe()->isVisible());
        const QPoint outlined = loupe()->outlinedPixel();
        // Drawn from the picture itself: the outlined cell holds that pixel's colour as the test
        // picture was drawn.
        EXPECT_EQ(loupe()->patch().pixel(Loupe::Radius, Loupe::Radius),
                  qRgb(outlined.x() % 256, outlined.y() % 256,
                       (outlined.x() / 256 + outlined.y() / 256) * 40 % 256));
        // Beside the pointer, never over it.
        const QPoint pointer = run.image()->mapTo(loupe()->parentWidget(), c.displayed);
        EXPECT_FALSE(loupe()->geometry().contains(pointer));

        run.pressImage(c.displayed);
        ASSERT_TRUE(run.app.FrmTraitement.isLoaded());
        EXPECT_EQ(QPoint(run.app.vars.PickX, run.app.vars.PickY), outlined);
        run.app.FrmTraitement().close(); // no point stored: the same point is picked again
        RunningApp::settle();
    }
    run.ui.answers.push_back(vbYes);
    run.choose("mnuAbandonner");
    EXPECT_FALSE(loupe()->isVisible());
    EXPECT_EQ(run.image()->cursor().shape(), Qt::ArrowCursor);
}

// Drawn in the fitted lines' colour, which the map's ink and paper are not.
bool lineColoured(const QColor& c) {
    return c.blue() > c.red() + 80 && c.green() > c.red() + 40;
}

int lineColouredPixels(const QImage& shot) {
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += lineColoured(shot.pixelColor(x, y));
    return count;
}

// The loupe's picture shows line near at: a pixel of the lines' colour within one of it.
bool showsLineNear(const QImage& shot, QPointF at) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (lineColoured(shot.pixelColor(at.toPoint() + QPoint(dx, dy))))
                return true;
    return false;
}

// Near a printed crossing the loupe shows the point a click would take and the lines it was found
// on; Shift held, or far from any crossing, the pixel under the pointer as before.
TEST(LoupeOverAGrid, ShowsTheCrossingAClickWouldTakeUnlessShiftIsHeld) {
    RunningApp run;
    GridMap map;
    map.size = QSize(800, 700);
    map.first = QPointF(200.3, 150.6);
    map.spacing = 300.0;
    const QString path = run.dir.filePath("grille.png");
    ASSERT_TRUE(drawGridMap(map).save(path));
    run.openPicture(path);
    run.choose("mnuTraitement");
    QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"), Qt::LeftButton);
    RunningApp::settle();
    Loupe* loupe = run.main().findChild<Loupe*>();

    run.movePointer({203, 147});
    ASSERT_TRUE(loupe->isVisible());
    ASSERT_TRUE(loupe->crossing());
    const LoupeCrossing& shown = *loupe->crossing();
    EXPECT_LE(std::hypot(shown.point.x() - 200.3, shown.point.y() - 150.6), 0.1);
    EXPECT_EQ(loupe->outlinedPixel(), QPoint(200, 151)); // centred on the crossing
    // One line along the rows, one along the columns, both through the crossing.
    std::vector<double> angles;
    for (const QLineF& line : shown.lines) {
        EXPECT_LE(QLineF(line.center(), shown.point).length(), 0.1);
        angles.push_back(std::fmod(line.angle() + 360.0, 180.0));
    }
    std::sort(angles.begin(), angles.end());
    EXPECT_NEAR(std::min(angles[0], 180.0 - angles[1]), 0.0, 0.5);
    EXPECT_NEAR(angles[1] - angles[0], 90.0, 0.5);
    // Rendered: each line is drawn along its course across the loupe, clear of the point's rings.
    const QImage shot = loupe->grab().toImage();
    for (const QLineF& line : shown.lines) {
        const QPointF along = (line.p2() - line.p1()) / line.length();
        for (const double d : {-6.0, -4.0, -2.0, 2.0, 4.0, 6.0})
            EXPECT_TRUE(showsLineNear(shot, onLoupe(shown.point + d * along, QPoint(200, 151))))
                << "line at angle " << line.angle() << ", " << d << " px from the crossing";
    }

    struct Case {
        const char* what;
        QPoint at;
        Qt::KeyboardModifiers keys;
    };
    const Case raw[] = {{"Shift held", {203, 147}, Qt::ShiftModifier},
                        {"no crossing near", {400, 300}, {}}};
    for (const Case& c : raw) {
        SCOPED_TRACE(c.what);
        run.movePointer(c.at, c.keys);
        ASSERT_TRUE(loupe->isVisible());
        EXPECT_FALSE(loupe->crossing());
        EXPECT_EQ(loupe->outlinedPixel(), c.at);
        EXPECT_EQ(lineColouredPixels(loupe->grab().toImage()), 0);
    }
}

} // namespace
} // namespace quivel::testing
