#include "georef/FrmTraitement.h"
#include "georef/cmdInfo.h"
#include "picture/picture.h"
#include "support/running_app.h"
#include "viewer/image_control.h"
#include "viewer/loupe.h"
#include "viewer/readout.h"

#include <QPushButton>
#include <gtest/gtest.h>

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

} // namespace
} // namespace quivel::testing
