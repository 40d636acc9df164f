/*
 * Checks that world-file text is read only as six finite numbers, and that the readout under the
 * pointer gives ground coordinates agreeing with GDAL's geotransform at each pixel's centre. A
 * RunningApp builds a picture in its folder, a world file is written beside it, the picture is
 * opened and the pointer moved; the readout's state and its French text are then compared. A world
 * file that cannot be read must leave no ground and raise no message. Capturing three points must
 * end with a world file that the readout then follows.
 */
#include "georef/FrmTraitement.h"
#include "georef/capture_points.h"
#include "georef/cmdInfo.h"
#include "georef/coordinate_systems.h"
#include "georef/ground_reference.h"
#include "support/running_app.h"
#include "support/test_files.h"
#include "viewer/image_control.h"
#include "viewer/readout.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

TEST(WorldFileText, SixNumbersOrNothing) {
    struct Case {
        const char* name;
        QByteArray text;
        bool read;
    };
    // Reading succeeds only for exactly six finite numbers written with a decimal point, one per
    // line. Blanks around a number and trailing empty lines are allowed. A decimal comma, a word,
    // an empty line inside or NaN gives no terms at all.
    const Case cases[] = {
        {"as written, CR LF", "2.5\r\n0\r\n0\r\n-2.5\r\n600000.25\r\n2400000.75", true},
        {"blanks and a last newline", " 2.5 \n0\n0\n-2.5\n1e3\n-7\n\n", true},
        {"five lines", "2.5\n0\n0\n-2.5\n600000.25", false},
        {"seven lines", "2.5\n0\n0\n-2.5\n1\n2\n3", false},
        {"a decimal comma", "2,5\n0\n0\n-2.5\n1\n2", false},
        {"a word", "2.5\n0\nzero\n-2.5\n1\n2", false},
        {"an empty line inside", "2.5\n\n0\n-2.5\n1\n2", false},
        {"not finite", "2.5\n0\n0\n-2.5\nnan\n2", false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseWorldFile(c.text).has_value(), c.read) << c.name;
    // The six lines land in A, D, B, E, C, F, in that order, so reading 1 to 6 must give those
    // fields 1 to 6.
    const WorldFileTerms t = *parseWorldFile("1\n2\n3\n4\n5\n6");
    EXPECT_EQ((std::array{t.A, t.D, t.B, t.E, t.C, t.F}), (std::array{1., 2., 3., 4., 5., 6.}));
}

// GDAL's geotransform of the picture, read from the world file beside it.
std::array<double, 6> gdalGeoTransform(const QString& picture) {
    // gdalinfo runs as an outside process. A 30 s timeout or a failing exit returns all zeros,
    // which the check on gt[1] then rejects.
    QProcess gdal;
    gdal.start("gdalinfo", {"-json", picture});
    if (!gdal.waitForFinished(30000) || gdal.exitCode() != 0)
        return {};
    const QJsonArray gt =
        QJsonDocument::fromJson(gdal.readAllStandardOutput()).object()["geoTransform"].toArray();
    std::array<double, 6> terms{};
    for (int i = 0; i < 6 && i < gt.size(); ++i)
        terms[i] = gt[i].toDouble();
    return terms;
}

const Readout& readout(RunningApp& run) {
    return *run.main().findChild<Readout*>();
}

TEST(Readout, GroundCoordinatesAreGdalsForThePixelsCentre) {
    struct Case {
        const char* name;
        QByteArray world;
    };
    const Case cases[] = {
        {"north up", "2.50000000\r\n0.00000000\r\n0.00000000\r\n-2.50000000\r\n"
                     "600000.25000000\r\n2400000.75000000"},
        {"turned", "2.4\n0.35\n-0.2\n-2.6\n600000.25\n2400000.75\n"},
    };
    // These are the corners, each axis's first step and an inner pixel of the 600 by 400 picture.
    // The pointer rests on (599, 399) when the loop ends, which the startsWith check after it
    // relies on.
    const QPoint pixels[] = {{0, 0}, {1, 0}, {0, 1}, {517, 311}, {599, 399}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunningApp run;
        const QString picture = run.makePicture("carte.jpg", {600, 400}, "JPEG");
        putFile(run.dir.filePath("carte.wld"), c.world);
        const std::array<double, 6> gt = gdalGeoTransform(picture);
        ASSERT_NE(gt[1], 0) << "gdalinfo (Debian gdal-bin) must read the world file";
        run.openPicture(picture);
        for (const QPoint pixel : pixels) {
            SCOPED_TRACE(::testing::Message() << pixel.x() << "," << pixel.y());
            run.movePointer(pixel);
            const ReadoutState& state = readout(run).state();
            ASSERT_EQ(state.pixel, pixel);
            ASSERT_TRUE(state.ground);
            // GDAL's terms address the pixel's outer corner, so the centre is half a pixel in.
            // North up, gt[0] = 600000.25 − 1.25 = 599999, and column 0.5 gives 599999 + 1.25 =
            // 600000.25, the world file's own C.
            const double column = pixel.x() + 0.5, row = pixel.y() + 0.5;
            EXPECT_NEAR(state.ground->x(), gt[0] + column * gt[1] + row * gt[2], 1e-6);
            EXPECT_NEAR(state.ground->y(), gt[3] + column * gt[4] + row * gt[5], 1e-6);
            // Told in French, with the file it comes from.
            const QLocale french(QLocale::French, QLocale::France);
            EXPECT_TRUE(readout(run).text().contains(
                "X = " + french.toString(state.ground->x(), 'f', state.groundDecimals)))
                << readout(run).text().toStdString();
            EXPECT_TRUE(readout(run).text().contains("(carte.wld)"));
            EXPECT_TRUE(readout(run).text().contains(
                QString("Pixel : colonne %1, ligne %2").arg(pixel.x()).arg(pixel.y())));
        }
        // In order of use: the pixel, its ground coordinates, then the zoom.
        EXPECT_TRUE(readout(run).text().startsWith("Pixel : colonne 599, ligne 399   X = "))
            << readout(run).text().toStdString();
        EXPECT_TRUE(readout(run).text().contains("   Zoom : 100 %   "));
    }
}

TEST(Readout, AMalformedWorldFileGivesNoGroundAndNoMessage) {
    RunningApp run;
    const QString picture = run.makePicture("carte.bmp", {200, 100});
    // The decimal commas make this text unreadable, as in the parsing test's decimal-comma case,
    // so no ground can be derived.
    putFile(run.dir.filePath("carte.wld"), "2,5\n0\n0\n-2,5\n600000\n2400000\n");
    run.openPicture(picture);
    run.movePointer({10, 10});
    EXPECT_FALSE(readout(run).state().ground);
    EXPECT_FALSE(readout(run).text().contains("X ="));
    EXPECT_TRUE(run.ui.messages.empty());
}

TEST(Readout, FollowsTheCaptureAndTheWorldFileItWrites) {
    // This is chosen before the app starts. The coordinates typed below, in the hundreds, fall in
    // none of the listed systems' ranges.
    rememberCoordinateSystem(NoCoordinateSystem); // small made-up coordinates
    RunningApp run;
    run.openPicture(run.makePicture("carte.bmp", {400, 300}));
    run.movePointer({10, 10});
    EXPECT_FALSE(readout(run).state().ground);
    run.choose("mnuTraitement");
    QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"), Qt::LeftButton);
    RunningApp::settle();
    // Each entry pairs a picked pixel with the typed X and Y. Moving 100 pixels right adds 250 to
    // X and moving 100 down takes 250 from Y, which gives 2.5 units per pixel, north up.
    const std::pair<QPoint, std::pair<const char*, const char*>> points[] = {
        {{10, 20}, {"800", "700"}}, {{110, 20}, {"1050", "700"}}, {{10, 120}, {"800", "450"}}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(readout(run).text().endsWith(pointPrompt(i))) << i;
        run.pressImage(points[i].first);
        FrmTraitement& dialog = run.app.FrmTraitement();
        QTest::keyClicks(dialog.findChild<QLineEdit*>("Text3"), points[i].second.first);
        QTest::keyClicks(dialog.findChild<QLineEdit*>("Text4"), points[i].second.second);
        QTest::mouseClick(dialog.findChild<QPushButton*>("cmdValider"), Qt::LeftButton);
        RunningApp::settle();
    }
    ASSERT_TRUE(run.ui.headlines().contains("Fichier Traité"))
        << run.ui.texts().join(" | ").toStdString();
    EXPECT_FALSE(readout(run).text().contains("Prise du"));
    run.movePointer({110, 120});
    ASSERT_TRUE(readout(run).state().ground);
    // The picks stand for pixel centres. (110, 120)'s centre lies 100 pixels right of and 100
    // below (10, 20)'s, so X = 800 + 100 × 2.5 = 1050 and Y = 700 − 100 × 2.5 = 450, exactly.
    EXPECT_EQ(*readout(run).state().ground, QPointF(1050, 450)); // the centre of that pixel
}

} // namespace
} // namespace quivel::testing
