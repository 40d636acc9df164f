// Whole captures through the real windows, judged by what GDAL (gdalinfo) makes of the files
// written beside the picture: where it places the picture and in which coordinate system.

#include "georef/FrmTraitement.h"
#include "georef/affine.h"
#include "georef/cmdInfo.h"
#include "georef/coordinate_systems.h"
#include "support/gdal.h"
#include "support/running_app.h"
#include "support/test_files.h"

#include <QClipboard>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <optional>
#include <sys/mount.h>
#include <vector>

namespace quivel::testing {
namespace {

// Maps each file name, hidden ones included, to its content, for the picture's folder only and not
// its subfolders; two snapshots compare equal only when no file was added, removed or changed.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        all.insert(it.fileName(), contentOf(path));
    }
    return all;
}

struct GdalView {
    // Left empty when gdalinfo reports no geoTransform of six terms.
    std::optional<std::array<double, 6>> geoTransform;
    int epsg = 0; // of the coordinate system GDAL reports, 0 for none
};

// gdalinfo -json as a GIS user runs it: with GDAL's sidecars read (PAM on).
GdalView describeWithGdal(const QString& picture) {
    const QString folder = QFileInfo(picture).absolutePath();
    // Taken before gdalinfo runs, so any file GDAL writes while reading shows up in the comparison
    // below.
    const auto before = snapshot(folder);
    QProcess gdal;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PAM is forced on whatever the caller's environment says, so the .aux.xml sidecars are read
    // as a GIS would read them.
    env.insert(QStringLiteral("GDAL_PAM_ENABLED"), QStringLiteral("YES"));
    gdal.setProcessEnvironment(env);
    gdal.start(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), picture});
    GdalView view;
    // On a timeout (60 s) or a non-zero exit, a non-fatal failure is recorded and an empty view is
    // returned; callers then stop on ASSERT_TRUE(geoTransform).
    if (!gdal.waitForFinished(60000) || gdal.exitCode() != 0) {
        ADD_FAILURE() << "gdalinfo (Debian gdal-bin) failed: "
                      << gdal.readAllStandardError().toStdString();
        return view;
    }
    // Reading must leave no file behind, or what the next step compares would be GDAL's.
    EXPECT_EQ(snapshot(folder), before);
    // Output that is not valid JSON gives an empty object, so the view keeps no transform and EPSG
    // 0.
    const QJsonObject info = QJsonDocument::fromJson(gdal.readAllStandardOutput()).object();
    const QJsonArray gt = info.value("geoTransform").toArray();
    if (gt.size() == 6)
        view.geoTransform = {gt[0].toDouble(), gt[1].toDouble(), gt[2].toDouble(),
                             gt[3].toDouble(), gt[4].toDouble(), gt[5].toDouble()};
    const QString wkt = info.value("coordinateSystem").toObject().value("wkt").toString();
    // The system's own identifier closes its WKT2.
    const auto id = QRegularExpression(R"(ID\["EPSG",(\d+)\]\]\s*$)").match(wkt);
    if (id.hasMatch())
        view.epsg = id.captured(1).toInt();
    return view;
}

// GDAL's geotransform puts the outer corner of pixel (0, 0) where the world file puts its centre.
std::array<double, 6> geoTransformOf(const WorldFileTerms& t) {
    // Example: A = 2.5, B = 0, D = 0, E = -2.5, C = 599975, F = 2400025 give an origin of 599975 -
    // 1.25 = 599973.75 and 2400025 + 1.25 = 2400026.25, which is half a pixel up and to the left
    // of the centre.
    return {t.C - t.A / 2 - t.B / 2, t.A, t.B, t.F - t.D / 2 - t.E / 2, t.D, t.E};
}

// Applies a corner-based geotransform. Pass pixel + 0.5 and line + 0.5 for a pixel's centre, or
// the picture's size for its far corner.
QPointF groundAt(const std::array<double, 6>& gt, double pixel, double line) {
    return {gt[0] + pixel * gt[1] + line * gt[2], gt[3] + pixel * gt[4] + line * gt[5]};
}

// Tolerance is the larger of 1e-9 of the expected value and `absolute`. For 2400000 that is
// 0.0024; with an expected value of 0 and no absolute, only equality passes.
bool near(double actual, double expected, double absolute = 0) {
    return std::abs(actual - expected) <= std::max(1e-9 * std::abs(expected), absolute);
}

// A point as entered: the pixel clicked and the X and Y typed for it.
struct Typed {
    QPoint pixel;
    double x, y;
};
using Points = std::array<Typed, 3>;

// The picture is 360 x 300; the points are clicked near its top-left, top-right and bottom-left
// corners, each where a map turned by `degrees` (counter-clockwise) with 2.5 m pixels puts it.
Points clicked(double x0, double y0, double degrees = 0) {
    const double turn = degrees * std::numbers::pi / 180, s = 2.5;
    Points points{};
    const QPoint pixels[] = {{10, 10}, {350, 10}, {10, 290}};
    for (int i = 0; i < 3; ++i) {
        // Offsets from pixel (10, 10), so point 1 always gets (x0, y0). At 0° clicked(600000,
        // 2400000) gives 600850 for point 2's X and 2399300 for point 3's Y (340 and 280 pixels at
        // 2.5 m).
        const double c = pixels[i].x() - 10, r = pixels[i].y() - 10;
        points[i] = {pixels[i], x0 + s * (std::cos(turn) * c + std::sin(turn) * r),
                     y0 + s * (std::sin(turn) * c - std::cos(turn) * r)};
    }
    return points;
}

Points withPoint2YOff(Points points, double by) {
    // Moves only point 2's Y, so the three points no longer fit a north-up map. The copy is taken
    // by value, so the caller's points stay as they were.
    points[1].y += by;
    return points;
}

// One coordinate typed other than it should be.
Points typedAs(Points points, int point, bool isY, double value) {
    (isY ? points[std::size_t(point)].y : points[std::size_t(point)].x) = value;
    return points;
}

// The same placement as OldTerms, written as six CRLF-separated lines without a final line break.
// A folder that still holds it shows that nothing was rewritten.
const QByteArray OldWorld = "1.00000000\r\n0.00000000\r\n0.00000000\r\n-1.00000000\r\n"
                            "100.00000000\r\n200.00000000";
const WorldFileTerms OldTerms = {1, 0, 0, -1, 100, 200};

// A sidecar holding an SRS, a GeoTransform and metadata of the user's own. The case that uses it
// expects the first two replaced and the metadata kept as it is.
const QByteArray SidecarWithPlacement =
    "<PAMDataset>\n"
    "  <SRS dataAxisToSRSAxisMapping=\"1,2\">LOCAL_CS[\"ancien\"]</SRS>\n"
    "  <GeoTransform>  1.0e+00,  1.0e+00,  0.0e+00,  5.0e+00,  0.0e+00, -1.0e+00</GeoTransform>\n"
    "  <Metadata>\n    <MDI key=\"auteur\">IGN</MDI>\n  </Metadata>\n"
    "</PAMDataset>\n";

// NorthUp is computeWorldFileTerms of the capture, ThroughThePoints is the affine transform
// through the three typed points, and Old is OldTerms, left from before the capture.
enum class Placement { NorthUp, ThroughThePoints, Old };

// A message box answered, or a question answered with the button named (or PressEscape,
// PressReturn).
struct Exchange {
    // Only a prefix of the message text is compared.
    const char* startsWith;
    // Queued in the answers for message boxes; ignored when a button is named.
    int answer;
    // When set, this name is queued in the choices instead of the answer.
    const char* button = nullptr;
};

// The coordinate dialog that a question's « Corriger le point N » opens again.
struct Correction {
    int point; // 0 to 2
    double x, y;
};

struct Case {
    const char* what;
    const char* picture;
    int system; // chosen in the instruction window
    Points points;
    std::vector<std::pair<const char*, QByteArray>> before; // files already beside the picture
    std::vector<Exchange> dialogue;                         // after "Point 3 mis en mémoire !!!"
    Placement written;                                      // what the .wld then holds
    // Can differ from `written`: a stale world file that GDAL reads first, when kept, makes GDAL
    // place the picture by the old terms.
    Placement gdalPlaces;
    int gdalEpsg;
    // Called last, with the folder and the texts of every message shown since point 3's dialogue
    // began.
    void (*alsoCheck)(const QDir& folder, const QStringList& messages) = nullptr;
    const char* atPoint1 = nullptr; // the button pressed when point 1 is outside the system
    std::optional<Correction> correction = std::nullopt; // typed in the dialog opened again
    // -1 when the instruction window is not expected to open again.
    int systemChosenAgain = -1;                          // in the instruction window opened again
};

class GisCapture : public ::testing::Test {
  protected:
    // Presses Home, then Down until the item's data equals the code or the last item is reached;
    // the final ASSERT catches a code the list does not offer.
    void chooseSystem(RunningApp& run, int epsg) {
        auto* combo = run.app.cmdInfo().findChild<QComboBox*>("cboSysteme");
        ASSERT_TRUE(combo && combo->isVisible());
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        while (combo->currentData().toInt() != epsg && combo->currentIndex() + 1 < combo->count())
            QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentData().toInt(), epsg);
    }

    // Clicking the pixel must open the coordinate dialog. X and Y are typed to three decimals,
    // then validated, and the events are settled before the next step.
    void enter(RunningApp& run, const Typed& point) {
        run.pressImage(point.pixel);
        ASSERT_TRUE(run.app.FrmTraitement.isLoaded());
        FrmTraitement& dialog = run.app.FrmTraitement();
        QTest::keyClicks(dialog.findChild<QLineEdit*>("Text3"), QString::number(point.x, 'f', 3));
        QTest::keyClicks(dialog.findChild<QLineEdit*>("Text4"), QString::number(point.y, 'f', 3));
        QTest::mouseClick(dialog.findChild<QPushButton*>("cmdValider"), Qt::LeftButton);
        RunningApp::settle();
    }

    void run(const Case& c) {
        SCOPED_TRACE(c.what);
        RunningApp run;
        // 360 x 300 is the size that clicked() and the far-corner check assume.
        const QString picture = run.makePicture(c.picture, {360, 300});
        const QDir folder(run.dir.path());
        // These files are put beside the picture before it is opened and before the capture
        // begins.
        for (const auto& [name, content] : c.before)
            putFile(folder.filePath(name), content);
        run.openPicture(picture);

        run.choose("mnuTraitement");
        ASSERT_TRUE(run.app.cmdInfo.isLoaded());
        chooseSystem(run, c.system);
        QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"), Qt::LeftButton);
        RunningApp::settle();
        // Cleared so that, with atPoint1, the count below covers only the messages raised by point
        // 1.
        run.ui.messages.clear();
        if (c.atPoint1)
            run.ui.choices = {QString::fromUtf8(c.atPoint1)};
        enter(run, c.points[0]);
        if (c.atPoint1) {
            // The second message is the question about point 1 lying outside the chosen system's
            // zone.
            ASSERT_EQ(run.ui.messages.size(), 2u) << run.ui.texts().join("\n---\n").toStdString();
            EXPECT_TRUE(run.ui.messages[1].text.startsWith("Les coordonnées saisies ne peuvent pas "
                                                           "être en "));
        }
        enter(run, c.points[1]);
        // Taken after two points and before the third, which is what triggers the checks and the
        // writing; with Placement::Old, the folder must still equal this snapshot at the end.
        const auto beforeLast = snapshot(folder.path());
        run.ui.messages.clear();
        // The first vbOK answers "Point 3 mis en mémoire !!!". The dialogue's answers follow in
        // order, and its named buttons go to a separate queue of choices.
        run.ui.answers = {vbOK};
        run.ui.choices.clear();
        for (const auto& exchange : c.dialogue) {
            if (exchange.button)
                run.ui.choices.push_back(QString::fromUtf8(exchange.button));
            else
                run.ui.answers.push_back(exchange.answer);
        }
        enter(run, c.points[2]);
        // Return on a question opens the point's dialog again, showing its pixel and the values
        // typed before.
        if (c.correction) {
            // The point's own dialog, its pixel and its values as typed.
            const Correction& fix = *c.correction;
            ASSERT_TRUE(run.app.FrmTraitement.isLoaded());
            FrmTraitement& dialog = run.app.FrmTraitement();
            // For point 1 (the second point) this reads "Point 2 : en haut à droite\nPixel :
            // colonne 350, ligne 10".
            EXPECT_EQ(dialog.findChild<QLabel*>("lblPoint")->text(),
                      QStringLiteral("Point %1 : %2\nPixel : colonne %3, ligne %4")
                          .arg(fix.point + 1)
                          .arg(QStringList{"en haut à gauche", "en haut à droite",
                                           "en bas à gauche"}[fix.point])
                          .arg(c.points[fix.point].pixel.x())
                          .arg(c.points[fix.point].pixel.y()));
            auto* x = dialog.findChild<QLineEdit*>("Text3");
            auto* y = dialog.findChild<QLineEdit*>("Text4");
            EXPECT_EQ(x->text().toDouble(), c.points[fix.point].x);
            EXPECT_EQ(y->text().toDouble(), c.points[fix.point].y);
            // Typed over the selected text, as an emptied field is refused.
            for (auto [field, value] : {std::pair{x, fix.x}, std::pair{y, fix.y}}) {
                field->setFocus();
                field->selectAll();
                QTest::keyClicks(field, QString::number(value, 'f', 3));
            }
            QTest::mouseClick(dialog.findChild<QPushButton*>("cmdValider"), Qt::LeftButton);
            RunningApp::settle();
        }
        // Return on the zone question opens the instruction window again, where another system is
        // then chosen.
        if (c.systemChosenAgain >= 0) {
            ASSERT_TRUE(run.app.cmdInfo.isLoaded());
            chooseSystem(run, c.systemChosenAgain);
            QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"),
                              Qt::LeftButton);
            RunningApp::settle();
        }
        // Whatever the path, the capture must end with both windows closed and the main window
        // usable again.
        EXPECT_FALSE(run.app.FrmTraitement.isLoaded());
        EXPECT_FALSE(run.app.cmdInfo.isLoaded());
        EXPECT_TRUE(run.main().isEnabled());

        // One message for point 3 plus one for each exchange; a corrected point adds its own
        // "Point N mis en mémoire !!!" as an exchange.
        ASSERT_EQ(run.ui.messages.size(), c.dialogue.size() + 1)
            << run.ui.texts().join("\n---\n").toStdString();
        EXPECT_EQ(run.ui.messages[0].text, "Point 3 mis en mémoire !!!");
        for (std::size_t i = 0; i < c.dialogue.size(); ++i)
            EXPECT_TRUE(
                run.ui.messages[i + 1].text.startsWith(QString::fromUtf8(c.dialogue[i].startsWith)))
                << run.ui.messages[i + 1].text.toStdString();

        const Variables& v = run.app.vars;
        // Old falls out of the switch to OldTerms.
        const auto termsOf = [&](Placement p) {
            switch (p) {
            case Placement::NorthUp:
                return computeWorldFileTerms(v);
            case Placement::ThroughThePoints:
                return affineThrough(controlPointsOf(v));
            case Placement::Old:
                break;
            }
            return OldTerms;
        };
        // With Old, no file in the folder may differ from before the third point; otherwise the
        // .wld must equal the program's own formatting of the expected terms.
        if (c.written == Placement::Old)
            EXPECT_EQ(snapshot(folder.path()), beforeLast);
        else
            EXPECT_EQ(contentOf(v.WorldFileName), formatWorldFile(termsOf(c.written)));

        const GdalView gdal = describeWithGdal(picture);
        EXPECT_EQ(gdal.epsg, c.gdalEpsg);
        ASSERT_TRUE(gdal.geoTransform);
        // The transform GDAL should read follows gdalPlaces, which may differ from what was
        // written.
        const auto expected = geoTransformOf(termsOf(c.gdalPlaces));
        for (int i = 0; i < 6; ++i)
            // The file carries eight decimals: a term may differ by half of the last one.
            EXPECT_TRUE(near((*gdal.geoTransform)[i], expected[i], 5e-9))
                << "term " << i << ": " << (*gdal.geoTransform)[i] << " for " << expected[i];
        // Where GDAL puts the picked pixels' centres and the far corner of the picture.
        for (int i = 0; i < 3; ++i) {
            const QPointF typed(v.GroundX[i], v.GroundY[i]);
            // Through the points, GDAL must put each picked pixel's centre on the typed
            // coordinates. Otherwise the centres are compared with the expected transform, since a
            // north-up placement need not pass through points typed off.
            const QPointF wanted = c.gdalPlaces == Placement::ThroughThePoints
                                       ? typed
                                       : groundAt(expected, v.PixelX[i] + 0.5, v.PixelY[i] + 0.5);
            const QPointF got = groundAt(*gdal.geoTransform, v.PixelX[i] + 0.5, v.PixelY[i] + 0.5);
            EXPECT_TRUE(near(got.x(), wanted.x()) && near(got.y(), wanted.y()))
                << "point " << i + 1 << " at " << got.x() << ", " << got.y();
        }
        // Pixel (360, 300) is the outer corner of the last pixel, so this checks the scale and
        // turn as well as the origin, at the default relative tolerance.
        const QPointF corner = groundAt(*gdal.geoTransform, 360, 300);
        const QPointF wantedCorner = groundAt(expected, 360, 300);
        EXPECT_TRUE(near(corner.x(), wantedCorner.x()) && near(corner.y(), wantedCorner.y()))
            << "far corner at " << corner.x() << ", " << corner.y();
        if (c.alsoCheck)
            c.alsoCheck(folder, run.ui.texts());
    }
};

TEST_F(GisCapture, GdalPlacesThePictureAndKnowsItsSystem) {
    // In the two slip cases point 2 is 1000 m off, which is 1000 / 2.5 = 400 pixels, and the line
    // from point 1 to point 2 turns by atan(1000 / 850), about 49.64°. Esc writes nothing, so the
    // old .wld and no system remain. Return on the half-degree case writes the terms through the
    // points.
    const Case cases[] = {
        {"consistent north-up points",
         "plan.jpg",
         LambertIIEtendu,
         clicked(600000, 2400000),
         {},
         {{"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572,
         [](const QDir& folder, const QStringList& messages) {
             // Point 1 is pixel (10, 10) typed at 600000, 2400000 with 2.5 m pixels. The world
             // file gives pixel (0, 0)'s centre: 600000 - 10 × 2.5 = 599975 and 2400000 + 25 =
             // 2400025.
             EXPECT_EQ(contentOf(folder.filePath("plan.wld")),
                       "2.50000000\r\n0.00000000\r\n0.00000000\r\n-2.50000000\r\n"
                       "599975.00000000\r\n2400025.00000000");
             EXPECT_EQ(messages.last(), "Fichier Traité\nÉcrit : plan.wld, plan.jpg.aux.xml ; "
                                        "pixel de 2,5 m ; Lambert II étendu (EPSG:27572).");
         }},
        {"a 1000 m slip in point 2's Y, kept north-up",
         "plan.jpg",
         LambertIIEtendu,
         withPoint2YOff(clicked(600000, 2400000), 1000),
         {},
         {{"Le point 2 est à 1\u202f000 m (400 pixels) de la place que lui donne une carte "
           "orientée nord en haut (écart en Y) : la carte semble tournée de 49,64°.",
           0, "Écrire nord en haut"},
          {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572},
        {"a 1000 m slip in point 2's Y, cancelled",
         "plan.jpg",
         LambertIIEtendu,
         withPoint2YOff(clicked(600000, 2400000), 1000),
         {{"plan.wld", OldWorld}},
         {{"Le point 2 est à", 0, "<Échap>"}},
         Placement::Old,
         Placement::Old,
         0},
        {"a picture turned by half a degree, written with rotation",
         "plan.jpg",
         LambertIIEtendu,
         clicked(600000, 2400000, 0.5),
         {},
         // Return turns the map: the turned terms are those of a scan.
         {{"Le point 2 est à", 0, "<Entrée>"}, {"Fichier Traité", vbOK}},
         Placement::ThroughThePoints,
         Placement::ThroughThePoints,
         27572,
         [](const QDir&, const QStringList& messages) {
             // messages[1] is the first question; it must report point 3 as well as point 2, and a
             // turn of 0.5°.
             EXPECT_TRUE(messages[1].contains("\nLe point 3 est à ")) << messages[1].toStdString();
             EXPECT_TRUE(messages[1].contains("tournée de 0,5°")) << messages[1].toStdString();
         }},
        {"Lambert-93 chosen",
         "plan.jpg",
         2154,
         clicked(700000, 6600000),
         {},
         {{"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         2154},
        {"no system: an existing sidecar stays as it was",
         "plan.jpg",
         NoCoordinateSystem,
         clicked(600000, 2400000),
         {{"plan.jpg.aux.xml", "<PAMDataset>\n  <Metadata><MDI key=\"a\">b</MDI></Metadata>\n"
                               "</PAMDataset>\n"}},
         {{"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         0,
         [](const QDir& folder, const QStringList& messages) {
             // A sidecar without a system is left byte for byte when no system is chosen.
             EXPECT_EQ(contentOf(folder.filePath("plan.jpg.aux.xml")),
                       "<PAMDataset>\n  <Metadata><MDI key=\"a\">b</MDI></Metadata>\n"
                       "</PAMDataset>\n");
             EXPECT_TRUE(messages.last().endsWith("aucun système de coordonnées."));
         }},
        {"a stale plan.jgw rewritten",
         "plan.jpg",
         LambertIIEtendu,
         clicked(600000, 2400000),
         {{"plan.jgw", OldWorld}},
         {{"Le fichier « plan.jgw » est à côté de l'image : les SIG le lisent à la place de « "
           "plan.wld ».",
           vbYes},
          {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572,
         [](const QDir& folder, const QStringList&) {
             // A rewritten stale world file gets exactly the lines of the new .wld.
             EXPECT_EQ(contentOf(folder.filePath("plan.jgw")),
                       contentOf(folder.filePath("plan.wld")));
         }},
        {"a stale plan.jgw kept",
         "plan.jpg",
         LambertIIEtendu,
         clicked(600000, 2400000),
         {{"plan.jgw", OldWorld}},
         {{"Le fichier « plan.jgw »", vbNo},
          {"Les SIG placeront l'image d'après « plan.jgw », pas d'après « plan.wld ».", vbOK},
          {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::Old,
         27572},
        {"a stale world file in other letters beside a BMP",
         "carte.bmp",
         LambertIIEtendu,
         clicked(600000, 2400000),
         {{"carte.BPW", OldWorld}},
         {{"Le fichier « carte.BPW »", vbYes}, {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572},
        {"an existing sidecar with a placement and metadata",
         "plan.jpg",
         LambertIIEtendu,
         clicked(600000, 2400000),
         {{"plan.jpg.aux.xml", SidecarWithPlacement}},
         {{"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572,
         [](const QDir& folder, const QStringList& messages) {
             // The old placement and the old LOCAL_CS system are gone, while the user's metadata
             // is kept verbatim with its indentation.
             const QByteArray aux = contentOf(folder.filePath("plan.jpg.aux.xml"));
             EXPECT_FALSE(aux.contains("GeoTransform"));
             EXPECT_FALSE(aux.contains("ancien"));
             EXPECT_TRUE(aux.contains("\n  <Metadata>\n    <MDI key=\"auteur\">IGN</MDI>\n  "
                                      "</Metadata>\n"));
             EXPECT_TRUE(messages.last().contains("(<GeoTransform>) a été retirée"))
                 << messages.last().toStdString();
         }},
    };
    // Each case makes its own RunningApp in a fresh folder.
    for (const auto& c : cases)
        run(c);
}

// Whatever the program finds wrong is only written when the user says so: Return corrects, Esc
// writes nothing, and a corrected capture is checked again.
TEST_F(GisCapture, EachProblemIsCorrectedWrittenAsTypedOrLeftUnwritten) {
    const Points northUp = clicked(600000, 2400000);
    // Point 2 is typed at 599150, left of point 1 though clicked to its right, so the X scale
    // turns negative.
    const Points mirrored = typedAs(northUp, 1, false, 600000 - 850); // left of point 1
    // Width (608050 - 600000) / 340 = 23.676 m against a height of 700 / 280 = 2.5 m, the numbers
    // the pixels message quotes.
    const Points swapped = typedAs(northUp, 1, false, 608050);        // for 600 850
    // Lambert-93 coordinates, out of the zone of the Lambert II étendu chosen in these cases.
    const Points lambert93 = clicked(700000, 6600000);
    const char* mirror = "L'image serait placée retournée ou en miroir";
    const char* pixels = "Les pixels de l'image seraient de 23,676 m en largeur et 2,5 m en "
                         "hauteur : une carte scannée a des pixels carrés.\nLe X du point 2 "
                         "semble mal saisi : avec 600\u202f850 au lieu de 608\u202f050, les pixels "
                         "seraient carrés.";
    const char* zone = "Les coordonnées saisies ne peuvent pas être en Lambert II étendu "
                       "(EPSG:27572) : elles sont hors de la zone de ce système.\nElles "
                       "conviennent à : Lambert-93 (EPSG:2154).";
    const std::vector<std::pair<const char*, QByteArray>> old = {{"plan.wld", OldWorld}};
    // Correction{1, 600850, 2400000} puts point 2 back where the north-up map has it. With
    // atPoint1 "<Entrée>" the system is switched at point 1, so no question follows and GDAL reads
    // 2154. "Garder" keeps 27572, and the zone question returns after point 3.
    const Case cases[] = {
        {"mirrored, point 2 corrected",
         "plan.jpg",
         LambertIIEtendu,
         mirrored,
         old,
         {{mirror, 0, "<Entrée>"}, {"Point 2 mis en mémoire !!!", vbOK}, {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572,
         nullptr,
         nullptr,
         Correction{1, 600000 + 850, 2400000}},
        {"mirrored, written as typed",
         "plan.jpg",
         LambertIIEtendu,
         mirrored,
         old,
         {{mirror, 0, "Écrire quand même"}, {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572},
        {"mirrored, Esc",
         "plan.jpg",
         LambertIIEtendu,
         mirrored,
         old,
         {{mirror, 0, "<Échap>"}},
         Placement::Old,
         Placement::Old,
         0},
        {"a swapped digit, point 2 corrected",
         "plan.jpg",
         LambertIIEtendu,
         swapped,
         old,
         {{pixels, 0, "<Entrée>"}, {"Point 2 mis en mémoire !!!", vbOK}, {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572,
         nullptr,
         nullptr,
         Correction{1, 600000 + 850, 2400000}},
        {"a swapped digit, written as typed",
         "plan.jpg",
         LambertIIEtendu,
         swapped,
         old,
         {{pixels, 0, "Écrire quand même"}, {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572},
        {"a swapped digit, Esc",
         "plan.jpg",
         LambertIIEtendu,
         swapped,
         old,
         {{pixels, 0, "<Échap>"}},
         Placement::Old,
         Placement::Old,
         0},
        {"out of the system at point 1, switched (Return)",
         "plan.jpg",
         LambertIIEtendu,
         lambert93,
         old,
         {{"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         2154,
         nullptr,
         "<Entrée>"},
        {"out of the system, kept, then chosen again",
         "plan.jpg",
         LambertIIEtendu,
         lambert93,
         old,
         {{zone, 0, "<Entrée>"}, {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         2154,
         nullptr,
         "Garder Lambert II étendu",
         std::nullopt,
         2154},
        {"out of the system, kept, written as typed",
         "plan.jpg",
         LambertIIEtendu,
         lambert93,
         old,
         {{zone, 0, "Écrire quand même"}, {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572,
         nullptr,
         "Garder Lambert II étendu"},
        {"out of the system, kept, Esc",
         "plan.jpg",
         LambertIIEtendu,
         lambert93,
         old,
         {{zone, 0, "<Échap>"}},
         Placement::Old,
         Placement::Old,
         0,
         nullptr,
         "Garder Lambert II étendu"},
    };
    // Each case makes its own RunningApp in a fresh folder.
    for (const auto& c : cases)
        run(c);
}

// A folder that takes no file (a read-only disk, which binds root too) is told when the capture
// starts, and again after the third point; the points stay, so « Réessayer » writes the files once
// the disk takes them, and « Abandonner » leaves the old world file.
TEST_F(GisCapture, AFailedWriteKeepsThePointsForAnotherTry) {
    struct Case {
        const char* what;
        // Answers, in order, to the two questions raised by the failed writes.
        QStringList choices;
        // Whether the disk becomes writable before the second question is answered.
        bool mendedBeforeRetry;
    };
    const Case cases[] = {
        {"tried again once the disk takes files", {"Réessayer", "Réessayer"}, true},
        {"lines copied, then abandoned", {"Copier les lignes", "Abandonner"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunningApp run;
        const QString folder = run.dir.filePath("disque");
        const QByteArray mountPoint = QFile::encodeName(folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        // Runs only when QUIVEL_PRIVATE_MOUNTS is set and a 4 MB tmpfs can be mounted on the
        // folder; otherwise the test is skipped.
        if (!qEnvironmentVariableIsSet("QUIVEL_PRIVATE_MOUNTS") ||
            ::mount("quivel", mountPoint.constData(), "tmpfs", 0, "size=4m") != 0)
            GTEST_SKIP() << "cannot mount a small file system here (needs root or a user "
                            "namespace)";
        // Detached (lazy) unmount at the end of each iteration, also when an ASSERT returns early.
        const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
        // remount(MS_RDONLY) makes the disk read-only and remount(0) writable again, without
        // unmounting it.
        const auto remount = [&](unsigned long readOnly) {
            return ::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | readOnly,
                           nullptr) == 0;
        };
        // The picture and the old plan.wld are written while the disk is still writable; it is
        // made read-only only afterwards.
        const QString picture = run.makePicture("disque/plan.jpg", {360, 300});
        putFile(folder + "/plan.wld", OldWorld);
        ASSERT_TRUE(remount(MS_RDONLY));
        run.openPicture(picture);

        run.ui.messages.clear();
        run.choose("mnuTraitement");
        // Opening the capture already warns, with a yes/no question, that plan.wld cannot be
        // written.
        ASSERT_EQ(run.ui.texts(),
                  (QStringList{"Commencer le traitement ?",
                               QStringLiteral("Le fichier « %1/plan.wld » ne pourra pas être écrit "
                                              ": le disque ou le support est en lecture seule.\n"
                                              "Commencer quand même ?")
                                   .arg(folder)}));
        EXPECT_EQ(run.ui.messages[1].style, vbYesNo | vbExclamation);
        ASSERT_TRUE(run.app.cmdInfo.isLoaded());
        chooseSystem(run, LambertIIEtendu);
        QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"), Qt::LeftButton);
        RunningApp::settle();
        const Points points = clicked(600000, 2400000);
        enter(run, points[0]);
        enter(run, points[1]);

        run.ui.messages.clear();
        run.ui.choices = {c.choices.begin(), c.choices.end()};
        int failures = 0;
        // Called for each message shown; only questions offering « Réessayer » are counted.
        run.ui.onMessage = [&](const ShownMessage& m) {
            if (!m.buttons.contains("Réessayer"))
                return;
            // The first answer goes to a disk still read-only: the question comes back.
            if (++failures == 2 && c.mendedBeforeRetry) {
                ASSERT_TRUE(remount(0));
            }
        };
        enter(run, points[2]);
        run.ui.onMessage = nullptr;

        // Both the world file and the sidecar are reported, and nothing was changed.
        const QString refused =
            QStringLiteral("Le fichier « %1/plan.wld » n'a pas été écrit : le disque ou le support "
                           "est en lecture seule.\nLe fichier « %1/plan.jpg.aux.xml » n'a pas été "
                           "écrit : le disque ou le support est en lecture seule.\nAucun fichier "
                           "n'a été modifié.\n")
                .arg(folder);
        // Point 3, then the refusal twice. In the abandoned case, « Copier les lignes » answers
        // the first and « Abandonner » the second; only a writable disk ends with "Fichier
        // Traité".
        QStringList expected = {"Point 3 mis en mémoire !!!", refused, refused};
        if (c.mendedBeforeRetry)
            expected << "Fichier Traité";
        ASSERT_EQ(run.ui.headlines().size(), expected.size())
            << run.ui.texts().join("\n---\n").toStdString();
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(run.ui.texts()[i].startsWith(expected[i]))
                << run.ui.texts()[i].toStdString();
        // Every queued choice must have been used, no more and no fewer.
        EXPECT_TRUE(run.ui.choices.empty());
        EXPECT_TRUE(run.main().isEnabled());

        const Variables& v = run.app.vars;
        // The six lines the capture would write, built from the points it kept.
        const QByteArray lines = formatWorldFile(computeWorldFileTerms(v));
        const GdalView gdal = describeWithGdal(picture);
        ASSERT_TRUE(gdal.geoTransform);
        // When abandoned, GDAL still reads the old world file and finds no sidecar, so the system
        // is 0.
        const auto expectedTransform =
            geoTransformOf(c.mendedBeforeRetry ? computeWorldFileTerms(v) : OldTerms);
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(near((*gdal.geoTransform)[i], expectedTransform[i], 5e-9)) << "term " << i;
        if (c.mendedBeforeRetry) {
            EXPECT_EQ(contentOf(folder + "/plan.wld"), lines);
            EXPECT_EQ(gdal.epsg, 27572);
        } else {
            EXPECT_EQ(contentOf(folder + "/plan.wld"), OldWorld);
            EXPECT_EQ(gdal.epsg, 0);
            // The six lines, then the sidecar's text, for the user to write elsewhere.
            const QString copied = QGuiApplication::clipboard()->text();
            EXPECT_TRUE(copied.startsWith(QString::fromUtf8(lines) + "\n\n<PAMDataset>\n"))
                << copied.toStdString();
            // The sidecar part of the clipboard must declare the chosen system, 27572.
            EXPECT_TRUE(copied.contains("EPSG\",\"27572\"")) << copied.toStdString();
            // The second refusal, shown after « Copier les lignes », says where the lines went.
            EXPECT_TRUE(run.ui.texts()[2].contains("Les lignes sont dans le presse-papiers."));
        }
    }
}

TEST_F(GisCapture, TheChosenSystemIsShownFirstAndKeptBetweenRuns) {
    {
        RunningApp first;
        first.openPicture(first.makePicture("plan.bmp", {40, 30}));
        first.choose("mnuTraitement");
        auto* label = first.app.cmdInfo().findChild<QLabel*>("Label1");
        auto* combo = first.app.cmdInfo().findChild<QComboBox*>("cboSysteme");
        // Lambert II étendu is the starting choice, and the instructions are written for it.
        EXPECT_EQ(combo->currentText(), "Lambert II étendu (EPSG:27572)");
        EXPECT_EQ(label->text(), instructionText(coordinateSystem(LambertIIEtendu)));
        chooseSystem(first, 3946);
        EXPECT_EQ(combo->currentText(), "CC46 (EPSG:3946)");
        EXPECT_TRUE(label->text().contains("respectives en CC46.")) << label->text().toStdString();
        // Closed without « Suivant »: the choice is still expected in the next run.
        first.app.cmdInfo().close();
        RunningApp::settle();
    }
    RunningApp second;
    second.openPicture(second.makePicture("plan.bmp", {40, 30}));
    second.choose("mnuTraitement");
    EXPECT_EQ(second.app.cmdInfo().findChild<QComboBox*>("cboSysteme")->currentText(),
              "CC46 (EPSG:3946)");
    // The kept choice is also the system the capture starts with.
    EXPECT_EQ(second.app.vars.CoordinateSystemEpsg, 3946);
}

// A sidecar left by a capture in Lambert-93, with something of the user's own beside it.
QByteArray lambert93Srs() {
    // The SRS element carries the WKT from the program's own wktOf, as a capture in Lambert-93
    // would leave it.
    return "<SRS dataAxisToSRSAxisMapping=\"1,2\">" + wktOf(coordinateSystem(2154)) + "</SRS>";
}
// Indented to sit inside a PAMDataset at two spaces, so the rewritten sidecars can be searched for
// it verbatim.
const QByteArray UsersMetadata = "<Metadata>\n    <MDI key=\"auteur\">IGN</MDI>\n  </Metadata>";
QByteArray sidecarInLambert93() {
    return "<PAMDataset>\n  " + lambert93Srs() + "\n  " + UsersMetadata + "\n</PAMDataset>\n";
}

// A 360 x 300 TIFF that GDAL itself has placed in Lambert II étendu, 1 m a pixel, in its own tags.
const QByteArray& geoTiff() {
    // Built once, on the first call, so gdal_translate runs only once per process. EXPECT is used
    // rather than ASSERT because ASSERT cannot return from a lambda that returns a value.
    static const QByteArray bytes = [] {
        QTemporaryDir folder;
        QImage picture(360, 300, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString plain = folder.filePath("plain.tif"), placed = folder.filePath("placed.tif");
        EXPECT_TRUE(picture.save(plain));
        runGdal("gdal_translate", {"-q", "-a_srs", "EPSG:27572", "-a_ullr", "100000", "2000000",
                                   "100360", "1999700", plain, placed});
        return contentOf(placed);
    }();
    return bytes;
}

TEST_F(GisCapture, APictureWithItsOwnGeoreferencingIsPlacedByItsSidecarAndLeftUntouched) {
    // GDAL reads the sidecar before the TIFF's tags, so it places the picture by the capture every
    // time. When no system is chosen it takes the TIFF's own 27572, unless an earlier sidecar
    // still declares 2154 and is kept.
    const Case cases[] = {
        {"a GeoTIFF in Lambert II étendu captured in Lambert-93",
         "plan.tif",
         2154,
         clicked(700000, 6600000),
         {{"plan.tif", geoTiff()}},
         {{"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         2154,
         [](const QDir& folder, const QStringList& messages) {
             // The TIFF itself is never rewritten.
             EXPECT_EQ(contentOf(folder.filePath("plan.tif")), geoTiff());
             EXPECT_EQ(messages.last(),
                       "Fichier Traité\nÉcrit : plan.wld, plan.tif.aux.xml ; pixel de 2,5 m ; "
                       "Lambert-93 (EPSG:2154).\n« plan.tif » porte son propre géoréférencement : "
                       "la position est aussi écrite dans « plan.tif.aux.xml » (<GeoTransform>), "
                       "que les SIG lisent avant lui ; « plan.tif » n'a pas été modifié.");
         }},
        {"a GeoTIFF captured with no system keeps the system it declares",
         "plan.tif",
         NoCoordinateSystem,
         clicked(600000, 2400000),
         {{"plan.tif", geoTiff()}},
         {{"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572,
         [](const QDir& folder, const QStringList& messages) {
             EXPECT_EQ(contentOf(folder.filePath("plan.tif")), geoTiff());
             EXPECT_TRUE(messages.last().endsWith(
                 "\nLe système que les SIG prendront est celui que déclare « plan.tif » : "
                 "Lambert II étendu (EPSG:27572)."))
                 << messages.last().toStdString();
         }},
        {"a GeoTIFF captured with no system, the system of an earlier capture taken out",
         "plan.tif",
         NoCoordinateSystem,
         clicked(600000, 2400000),
         {{"plan.tif", geoTiff()}, {"plan.tif.aux.xml", sidecarInLambert93()}},
         {{"Le fichier « plan.tif.aux.xml » déclare l'image en Lambert-93 (EPSG:2154)", vbYes},
          {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572,
         [](const QDir& folder, const QStringList& messages) {
             EXPECT_EQ(contentOf(folder.filePath("plan.tif")), geoTiff());
             const QByteArray aux = contentOf(folder.filePath("plan.tif.aux.xml"));
             // The new GeoTransform is written ahead of the user's metadata, which is kept as it
             // was.
             EXPECT_TRUE(aux.contains("</GeoTransform>\n  " + UsersMetadata + "\n</PAMDataset>"))
                 << aux.toStdString();
             EXPECT_FALSE(aux.contains("<SRS"));
             EXPECT_TRUE(messages.last().endsWith(
                 "\nLe système que déclarait « plan.tif.aux.xml » a été retiré.\nLe système que "
                 "les SIG prendront est celui que déclare « plan.tif » : Lambert II étendu "
                 "(EPSG:27572)."))
                 << messages.last().toStdString();
         }},
    };
    for (const auto& c : cases)
        run(c);
}

TEST_F(GisCapture, TheInstructionsTellThatThePictureIsAlreadyGeoreferenced) {
    RunningApp run;
    const QString plain = run.makePicture("plain.tif", {360, 300});
    const QString placed = run.dir.filePath("plan.tif");
    putFile(placed, geoTiff());
    // The same RunningApp opens the georeferenced picture first, then the plain one.
    for (const QString& picture : {placed, plain}) {
        SCOPED_TRACE(picture.toStdString());
        run.openPicture(picture);
        run.choose("mnuTraitement");
        ASSERT_TRUE(run.app.cmdInfo.isLoaded());
        cmdInfo& window = run.app.cmdInfo();
        auto* note = window.findChild<QLabel*>("lblGeoreference");
        ASSERT_TRUE(note);
        if (picture == placed) {
            EXPECT_TRUE(note->isVisible());
            EXPECT_EQ(note->text(),
                      "Cette image porte déjà un géoréférencement : Lambert II étendu "
                      "(EPSG:27572). Celui que vous allez saisir sera aussi écrit "
                      "dans « plan.tif.aux.xml », que les SIG lisent avant les "
                      "données de l'image ; le fichier de l'image ne sera pas "
                      "modifié.");
            // The whole note is inside the window, below the choice of system.
            EXPECT_TRUE(window.rect().contains(note->geometry()));
            // Tall enough for the wrapped text at the label's width.
            EXPECT_GE(note->height(), note->heightForWidth(note->width()));
        } else {
            EXPECT_FALSE(note->isVisible());
            // Without the note the window keeps this fixed height, so the hidden note takes no
            // room.
            EXPECT_EQ(window.height(), 184);
        }
        // Closed so that the next picture opens a fresh instruction window.
        window.close();
        RunningApp::settle();
    }
}

TEST_F(GisCapture, AStaleWorldFileGdalReadsFirstIsAskedAbout) {
    // A world file is found whatever the case of its name and for either spelling of the JPEG
    // extension: PLAN.JPW beside plan.jpeg.
    const Case cases[] = {
        {"a stale plan.jpw rewritten",
         "plan.jpg",
         LambertIIEtendu,
         clicked(600000, 2400000),
         {{"plan.jpw", OldWorld}},
         {{"Le fichier « plan.jpw » est à côté de l'image : les SIG le lisent à la place de « "
           "plan.wld ».",
           vbYes},
          {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         27572},
        {"a stale PLAN.JPW kept",
         "plan.jpeg",
         LambertIIEtendu,
         clicked(600000, 2400000),
         {{"PLAN.JPW", OldWorld}},
         {{"Le fichier « PLAN.JPW »", vbNo},
          {"Les SIG placeront l'image d'après « PLAN.JPW », pas d'après « plan.wld ».", vbOK},
          {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::Old,
         27572},
    };
    for (const auto& c : cases)
        run(c);
}

TEST_F(GisCapture, WithNoSystemChosenTheSystemASidecarDeclaresGoesOrStaysAsTheUserSays) {
    const char* question = "Le fichier « plan.png.aux.xml » déclare l'image en Lambert-93 "
                           "(EPSG:2154) : les SIG la placeront dans ce système, alors qu'aucun "
                           "n'est choisi.\nRetirer ce système du fichier ?";
    // The answer decides whether the sidecar's system is removed. A sidecar that held only the
    // system is deleted. Kept, GDAL reads 2154. A sidecar GDAL cannot read is left as it is, with
    // no question asked.
    const Case cases[] = {
        {"removed, the rest kept",
         "plan.png",
         NoCoordinateSystem,
         clicked(600000, 2400000),
         {{"plan.png.aux.xml", sidecarInLambert93()}},
         {{question, vbYes}, {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         0,
         [](const QDir& folder, const QStringList& messages) {
             EXPECT_EQ(contentOf(folder.filePath("plan.png.aux.xml")),
                       "<PAMDataset>\n  " + UsersMetadata + "\n</PAMDataset>\n");
             EXPECT_EQ(messages.last(),
                       "Fichier Traité\nÉcrit : plan.wld, plan.png.aux.xml ; pixel de 2,5 "
                       "unités ; aucun système de coordonnées.\nLe système que déclarait « "
                       "plan.png.aux.xml » a été retiré.");
         }},
        {"removed with the sidecar that held nothing else",
         "plan.png",
         NoCoordinateSystem,
         clicked(600000, 2400000),
         {{"plan.png.aux.xml", "<PAMDataset>\n  " + lambert93Srs() + "\n</PAMDataset>\n"}},
         {{question, vbYes}, {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         0,
         [](const QDir& folder, const QStringList& messages) {
             // With nothing else in it, the sidecar is removed altogether and is not listed among
             // the files written.
             EXPECT_FALSE(folder.exists("plan.png.aux.xml"));
             EXPECT_EQ(messages.last(),
                       "Fichier Traité\nÉcrit : plan.wld ; pixel de 2,5 unités ; aucun système de "
                       "coordonnées.\nLe système que déclarait « plan.png.aux.xml » a été "
                       "retiré, avec le fichier, qui ne contenait rien d'autre.");
         }},
        {"kept",
         "plan.png",
         NoCoordinateSystem,
         clicked(700000, 6600000),
         {{"plan.png.aux.xml", sidecarInLambert93()}},
         {{question, vbNo},
          {"Les SIG placeront l'image en Lambert-93 (EPSG:2154), le système que déclare « "
           "plan.png.aux.xml ».",
           vbOK},
          {"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         2154,
         [](const QDir& folder, const QStringList& messages) {
             // Kept byte for byte when the user says no.
             EXPECT_EQ(contentOf(folder.filePath("plan.png.aux.xml")), sidecarInLambert93());
             EXPECT_EQ(messages.last(),
                       "Fichier Traité\nÉcrit : plan.wld ; pixel de 2,5 unités ; aucun système de "
                       "coordonnées.\nLes SIG placeront l'image en Lambert-93 (EPSG:2154), le "
                       "système que déclare « plan.png.aux.xml ».");
         }},
        {"a sidecar GDAL cannot read either, left as it is",
         "plan.png",
         NoCoordinateSystem,
         clicked(600000, 2400000),
         {{"plan.png.aux.xml", "<Carte/>"}},
         {{"Fichier Traité", vbOK}},
         Placement::NorthUp,
         Placement::NorthUp,
         0,
         [](const QDir& folder, const QStringList&) {
             // No question is asked and the file is not touched.
             EXPECT_EQ(contentOf(folder.filePath("plan.png.aux.xml")), "<Carte/>");
         }},
    };
    for (const auto& c : cases)
        run(c);
}

} // namespace
} // namespace quivel::testing
