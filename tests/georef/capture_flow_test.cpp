#include "georef/capture_flow.h"

#include "georef/capture_points.h"
#include "georef/coordinate_systems.h"
#include "support/scripted_ui.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace quivel::testing {
namespace {

// The window a capture shows itself in, reduced to the list of what it was asked, in order.
class RecordedView : public CaptureView {
  public:
    QStringList asked;
    std::vector<QPointF> markers; // where each clicked point's marker went

    void showStoredPoints(int count) override { asked << QStringLiteral("stored %1").arg(count); }
    void DrawCurrentMarker(QPointF at) override {
        asked << QStringLiteral("marker");
        markers.push_back(at);
    }
    void forgetClickedPoint() override { asked << QStringLiteral("forget marker"); }
    void showTitle(const QString& title) override { asked << title; }
    void showCaptureState() override { asked << QStringLiteral("state"); }
    void tell(const QString& text) override { asked << text; }
    void openInstructions() override { asked << QStringLiteral("instructions"); }
    void openPointDialog(QPoint pixel) override {
        asked << QStringLiteral("dialog %1,%2").arg(pixel.x()).arg(pixel.y());
    }
    void giveBack() override { asked << QStringLiteral("back"); }
};

class CaptureFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        v.ImageFileName = dir.filePath("carte.bmp");
        v.WorldFileName = dir.filePath("carte.wld");
        v.CoordinateSystemEpsg = NoCoordinateSystem;
        v.ImageWidth = 500; // shown at its natural size
        v.ImageHeight = 400;
    }

    // A point as its dialog takes it: the click, the coordinates typed, the dialog closed.
    void takePoint(QPoint pixel, double x, double y) {
        flow.pointClicked(ClickedPixel::centreOf(pixel));
        EXPECT_EQ(flow.dialogPoint().pixel.at, QPointF(pixel));
        EXPECT_EQ(flow.pointTyped(x, y).kind, CaptureStep::Done);
        flow.pointDialogClosed();
    }

    QTemporaryDir dir;
    ScriptedUi ui;
    Variables v;
    RecordedView view;
    CaptureFlow flow{v, [this]() -> CaptureView& { return view; }};
};

// The whole capture needs no widget: each step asks the window for what it shows, in the order
// the user sees it, and the pixels stored are the ones clicked.
TEST_F(CaptureFlowTest, RunsFromTheMenuToTheFileThroughItsViewAlone) {
    flow.start();
    EXPECT_EQ(flow.systemChosen().kind, CaptureStep::Done);
    EXPECT_TRUE(flow.running());
    takePoint({10, 20}, 100, 200);
    flow.undoPoint(); // point 1 again, clicked elsewhere
    takePoint({12, 20}, 100, 200);
    takePoint({412, 20}, 500, 200);
    takePoint({12, 320}, 100, -100);

    EXPECT_FALSE(flow.running());
    EXPECT_EQ(v.PixelX, (std::array<double, 3>{12, 412, 12}));
    EXPECT_EQ(v.PixelY, (std::array<double, 3>{20, 20, 320}));
    EXPECT_TRUE(contentOf(v.WorldFileName).startsWith("1.00000000\r\n0.00000000\r\n"));
    EXPECT_TRUE(ui.texts().last().startsWith(QStringLiteral("Fichier Traité")))
        << ui.texts().join(" | ").toStdString();
    const QStringList pointTaken = {"back", "forget marker", "back"};
    QStringList expected = {"instructions", promptTitle(0), "stored 0", "back"};
    expected << "marker"
             << "dialog 10,20"
             << "stored 1" << promptTitle(1) << pointTaken;
    expected << "stored 0" << promptTitle(0) << "state";
    expected << "marker"
             << "dialog 12,20"
             << "stored 1" << promptTitle(1) << pointTaken;
    expected << "marker"
             << "dialog 412,20"
             << "stored 2" << promptTitle(2) << pointTaken;
    expected << "marker"
             << "dialog 12,320"
             << "stored 3" << pointTaken;
    EXPECT_EQ(view.asked, expected);
}

// A crossing keeps its fraction from the click to the stored point, its marker and its dialog; a
// correction opens the dialog on it again, the pixel under the pointer rounded from it.
TEST_F(CaptureFlowTest, KeepsACrossingsFractionFromTheClickToTheCorrection) {
    flow.start();
    flow.systemChosen();
    const ClickedPixel crossing{{15, 18}, {12.4, 20.7}, true};
    flow.pointClicked(crossing);
    EXPECT_EQ(v.PickX, 15);
    EXPECT_EQ(v.PickY, 18);
    EXPECT_EQ(view.markers, std::vector<QPointF>{crossing.at});
    EXPECT_TRUE(view.asked.contains("dialog 15,18"));
    EXPECT_EQ(flow.dialogPoint().pixel.at, crossing.at);
    EXPECT_TRUE(flow.dialogPoint().pixel.crossing);
    flow.pointTyped(100, 200);
    flow.pointDialogClosed();
    EXPECT_EQ(v.PixelX[0], 12.4);
    EXPECT_EQ(v.PixelY[0], 20.7);
    EXPECT_TRUE(v.PixelOnCrossing[0]);

    flow.continueWith({CaptureStep::CorrectPoint, 0});
    const DialogPoint again = flow.dialogPoint();
    EXPECT_EQ(again.index, 0);
    EXPECT_EQ(again.pixel.at, crossing.at);
    EXPECT_TRUE(again.pixel.crossing);
    EXPECT_EQ(QPoint(v.PickX, v.PickY), QPoint(12, 21));
    EXPECT_EQ(flow.pointTyped(101, 200).kind, CaptureStep::Done);
    EXPECT_EQ(v.PixelX[0], 12.4);
    EXPECT_TRUE(v.PixelOnCrossing[0]);
}

// Abandoning asks first; a "Non" leaves the points, a "Oui" ends the capture with nothing written.
TEST_F(CaptureFlowTest, AbandonAsksAndThenForgetsThePoints) {
    flow.start();
    flow.systemChosen();
    takePoint({10, 20}, 100, 200);
    view.asked.clear();

    ui.answers = {vbNo};
    flow.abandon();
    EXPECT_TRUE(flow.running());
    EXPECT_EQ(v.PointCount, 1);
    EXPECT_TRUE(view.asked.isEmpty());

    flow.abandon();
    EXPECT_FALSE(flow.running());
    EXPECT_EQ(v.PointCount, 0);
    EXPECT_EQ(view.asked, QStringList({"stored 0", pictureTitle(v.ImageFileName), "state"}));
    EXPECT_FALSE(QFile::exists(v.WorldFileName));
}

} // namespace
} // namespace quivel::testing
