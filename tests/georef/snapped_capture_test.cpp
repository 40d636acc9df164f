// Captures on a map whose grid is printed at known fractions of a pixel, through the real windows:
// clicks near the crossings take the crossings, and the world file places the map where it is.

#include "georef/FrmTraitement.h"
#include "georef/clicked_pixel.h"
#include "georef/cmdInfo.h"
#include "georef/coordinate_systems.h"
#include "georef/ground_reference.h"
#include "georef/worldfile.h"
#include "picture/picture.h"
#include "support/gdal.h"
#include "support/grid_map.h"
#include "support/held_load.h"
#include "support/running_app.h"
#include "support/test_files.h"
#include "viewer/image_control.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

const QString SnapItem = QStringLiteral("mnuAccrocher");

// Chooses a checkable item of the Fichier menu as a user does: the menu opened from the bar, the
// item clicked.
void chooseInFichier(RunningApp& run, const QString& item) {
    QMenuBar* bar = run.main().menuBar();
    auto* fichier = run.main().findChild<QMenu*>(QStringLiteral("mnuFichier"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fichier->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fichier->isVisible(); }, 5000));
    QAction* action = run.main().findChild<QAction*>(item);
    QTest::mouseClick(fichier, Qt::LeftButton, {}, fichier->actionGeometry(action).center());
    RunningApp::settle();
}

class SnappedCapture : public ::testing::Test {
  protected:
    RunningApp run;
    GridMap map;
    QString path;

    // Each corner's crossing clicked 3 to 5 pixels off, its true ground coordinates typed: 500 m
    // between grid lines, two spacings from corner to corner.
    struct Click {
        QPoint pixel;
        const char* x;
        const char* y;
    };
    const Click clicks[3] = {{{153, 118}, "600000", "2400000"},
                             {{2048, 118}, "601000", "2400000"},
                             {{153, 2024}, "600000", "2399000"}};
    const double A = 1000.0 / (2 * map.spacing);
    const double C = 600000.0 - A * map.first.x();
    const double F = 2400000.0 + A * map.first.y();
    QStringList pixelLines; // of each coordinate dialog, as it opened

    void SetUp() override {
        rememberCoordinateSystem(NoCoordinateSystem);
        path = run.dir.filePath("carte.jpg");
        ASSERT_TRUE(drawGridMap(map).save(path, "JPEG", 90));
        run.openPicture(path);
        ASSERT_EQ(run.app.vars.ImageWidth, map.size.width());
    }

    void capture(Qt::KeyboardModifiers keys = {}) {
        run.choose("mnuTraitement");
        QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"), Qt::LeftButton);
        RunningApp::settle();
        ASSERT_TRUE(run.app.vars.PickingActive);
        run.ui.messages.clear();
        pixelLines.clear();
        for (const Click& click : clicks) {
            // At zoom 1 the displayed pixels are the picture's; the point is scrolled into view.
            run.bar("HScroll1")->setValue(click.pixel.x() - 200);
            run.bar("VScroll1")->setValue(click.pixel.y() - 200);
            RunningApp::settle();
            run.movePointer(click.pixel, keys);
            run.pressImage(click.pixel, Qt::LeftButton, keys);
            FrmTraitement& dialog = run.app.FrmTraitement();
            ASSERT_TRUE(run.app.FrmTraitement.isLoaded());
            pixelLines << dialog.findChild<QLabel*>("lblPoint")->text().section(u'\n', 1);
            QTest::keyClicks(dialog.findChild<QLineEdit*>("Text3"), QString::fromUtf8(click.x));
            QTest::keyClicks(dialog.findChild<QLineEdit*>("Text4"), QString::fromUtf8(click.y));
            QTest::mouseClick(dialog.findChild<QPushButton*>("cmdValider"), Qt::LeftButton);
            RunningApp::settle();
        }
        ASSERT_TRUE(run.ui.headlines().contains("Fichier Traité"))
            << run.ui.texts().join(" | ").toStdString();
    }

    // What a capture took before clicks could snap: the clicked pixels, whole.
    QByteArray wholePixelWorldFile() const {
        Variables v = run.app.vars;
        for (int i = 0; i < 3; ++i) {
            v.PixelX[i] = clicks[i].pixel.x();
            v.PixelY[i] = clicks[i].pixel.y();
            v.GroundX[i] = QString::fromUtf8(clicks[i].x).toDouble();
            v.GroundY[i] = QString::fromUtf8(clicks[i].y).toDouble();
        }
        return formatWorldFile(computeWorldFileTerms(v));
    }
};

TEST_F(SnappedCapture, PlacesTheMapToATenthOfAPixelFromClicksOffTheCrossings) {
    capture();
    const std::optional<WorldFileTerms> terms = readWorldFileTerms(run.app.vars.WorldFileName);
    ASSERT_TRUE(terms);
    EXPECT_NEAR(terms->A / A, 1.0, 1e-4);
    EXPECT_NEAR(terms->E / -A, 1.0, 1e-4);
    EXPECT_EQ(terms->B, 0.0);
    EXPECT_EQ(terms->D, 0.0);
    EXPECT_LE(std::abs(terms->C - C) / A, 0.1) << "pixels off in X";
    EXPECT_LE(std::abs(terms->F - F) / A, 0.1) << "pixels off in Y";

    // Each stored point is its crossing, and its dialog said so with the crossing's fraction.
    const QPointF crossings[] = {map.crossing(0, 0), map.crossing(2, 0), map.crossing(0, 2)};
    const QRegularExpression said(
        R"(^Pixel : colonne (\d+,\d\d) ; ligne (\d+,\d\d) \(croisement\)$)");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        const QPointF stored(run.app.vars.PixelX[i], run.app.vars.PixelY[i]);
        EXPECT_LE(std::hypot(stored.x() - crossings[i].x(), stored.y() - crossings[i].y()), 0.1);
        const QRegularExpressionMatch line = said.match(pixelLines.value(i));
        ASSERT_TRUE(line.hasMatch()) << pixelLines.value(i).toStdString();
        EXPECT_NEAR(line.captured(1).replace(u',', u'.').toDouble(), stored.x(), 0.005);
        EXPECT_NEAR(line.captured(2).replace(u',', u'.').toDouble(), stored.y(), 0.005);
    }

    // GIS place it there too: GDAL's transform is the world file's, moved to the pixel's corner.
    const QJsonArray gt = QJsonDocument::fromJson(runGdal("gdalinfo", {"-json", path}))
                              .object()["geoTransform"]
                              .toArray();
    ASSERT_EQ(gt.size(), 6);
    EXPECT_NEAR(gt[0].toDouble(), C - A / 2, 0.1 * A);
    EXPECT_NEAR(gt[1].toDouble() / A, 1.0, 1e-4);
    EXPECT_NEAR(gt[3].toDouble(), F + A / 2, 0.1 * A);
    EXPECT_NEAR(gt[5].toDouble() / -A, 1.0, 1e-4);
}

// Shift held, or snapping turned off, a click takes the pixel under the pointer as it always did:
// the same bytes as a capture of whole pixels.
TEST_F(SnappedCapture, ShiftOrSnappingOffTakesTheWholePixelsAsBefore) {
    const QByteArray expected = wholePixelWorldFile();
    const QString pixelLine = QStringLiteral("Pixel : colonne %1, ligne %2");
    const QStringList wholeLines = {pixelLine.arg(153).arg(118), pixelLine.arg(2048).arg(118),
                                    pixelLine.arg(153).arg(2024)};

    capture(Qt::ShiftModifier);
    EXPECT_EQ(contentOf(run.app.vars.WorldFileName), expected);
    EXPECT_EQ(pixelLines, wholeLines);
    EXPECT_EQ(run.app.vars.PixelX, (std::array<double, 3>{153, 2048, 153}));

    QFile::remove(run.app.vars.WorldFileName);
    chooseInFichier(run, SnapItem);
    ASSERT_FALSE(run.action("mnuAccrocher")->isChecked());
    capture();
    EXPECT_EQ(contentOf(run.app.vars.WorldFileName), expected);
    EXPECT_EQ(pixelLines, wholeLines);
}

TEST(SnapSetting, IsOnAtFirstAndKeptAcrossARestart) {
    for (const bool expected : {true, false, true}) {
        SCOPED_TRACE(expected ? "on" : "off");
        RunningApp run;
        QAction* item = run.action("mnuAccrocher");
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text().remove(u'&'), "Accrocher aux croisements");
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->isChecked(), expected);
        chooseInFichier(run, SnapItem);
        EXPECT_EQ(item->isChecked(), !expected);
    }
}

// A capture waits for the end of a load, and what reads the picture for a snap reads only the rows
// decoded: a crossing below them is not found until they are.
TEST(SnapDuringALoad, ReadsNoRowNotYetDecoded) {
    RunningApp run;
    GridMap map;
    const QString path = run.dir.filePath("carte.jpg");
    ASSERT_TRUE(drawGridMap(map).save(path, "JPEG", 90));
    HeldLoad held(200);
    run.main().pictureLoader = held.loader();
    run.ui.fileNames.push_back(path);
    run.choose("mnuOuvrir");
    ASSERT_TRUE(held.waitUntilHeld());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return run.image()->readyRows() >= held.rowsHeld(); }, 10000));
    const int ready = run.image()->readyRows();
    ASSERT_LT(ready, 900);
    const Picture& shown = *run.image()->picture();
    const QPoint nearFirst(153, 118), nearSecond(153, 1068);
    EXPECT_TRUE(crossingNear(shown, ready, nearFirst, 1.0));
    EXPECT_FALSE(crossingNear(shown, ready, nearSecond, 1.0));

    held.release();
    ASSERT_TRUE(run.waitForLoad());
    const Picture& whole = *run.image()->picture();
    const auto second = crossingNear(whole, run.image()->readyRows(), nearSecond, 1.0);
    ASSERT_TRUE(second);
    EXPECT_LE(std::hypot(second->point.x() - map.crossing(0, 1).x(),
                         second->point.y() - map.crossing(0, 1).y()),
              0.1);
}

} // namespace
} // namespace quivel::testing
