#include "app/ground_layers.h"

#include "georef/FrmTraitement.h"
#include "georef/cmdInfo.h"
#include "georef/coordinate_systems.h"
#include "georef/ground_grid.h"
#include "georef/ground_reference.h"
#include "support/running_app.h"
#include "support/test_files.h"
#include "ui/settings.h"
#include "viewer/grid_overlay.h"
#include "viewer/image_control.h"
#include "viewer/residual_overlay.h"

#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

// A printed sheet: 5-m pixels, a 250-m grid of 1.6-pixel lines whose centres fall between pixel
// centres (column 49.7, row 49.8 for the first ones).
const QSize SheetSize(2000, 1500);
const WorldFileTerms Truth = {5, 0, 0, -5, 600001.5, 2419999};
constexpr double PrintedStep = 250;

QString drawSheet(const QString& path) {
    QImage sheet(SheetSize, QImage::Format_RGB32);
    sheet.fill(QColor(240, 236, 228));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(30, 30, 35), 1.6));
    // A pixel's centre is at its index; the painter's at index + 0.5.
    for (double x = 600250; x < 610000; x += PrintedStep) {
        const double column = (x - Truth.C) / Truth.A + 0.5;
        painter.drawLine(QPointF(column, 0), QPointF(column, SheetSize.height()));
    }
    for (double y = 2419750; y > 2412500; y -= PrintedStep) {
        const double row = (y - Truth.F) / Truth.E + 0.5;
        painter.drawLine(QPointF(0, row), QPointF(SheetSize.width(), row));
    }
    painter.end();
    EXPECT_TRUE(sheet.save(path, "PNG"));
    return path;
}

// The largest distance between where two sets of terms put the sheet's corners, in pixels.
double cornerErrorPixels(const WorldFileTerms& terms) {
    double worst = 0;
    for (const QPointF corner : {QPointF(-0.5, -0.5), QPointF(1999.5, -0.5), QPointF(-0.5, 1499.5),
                                 QPointF(1999.5, 1499.5)}) {
        const QPointF error = groundAt(terms, corner) - groundAt(Truth, corner);
        worst = std::max(worst, std::hypot(error.x(), error.y()) / Truth.A);
    }
    return worst;
}

class GroundLayersTest : public ::testing::Test {
  protected:
    RunningApp run;
    QString sheet;

    void SetUp() override {
        rememberCoordinateSystem(NoCoordinateSystem);
        appSettings().remove(QStringLiteral("affichage/grille"));
        sheet = drawSheet(run.dir.filePath("feuille.png"));
    }
    GroundLayers& layers() { return *run.main().findChild<GroundLayers*>(); }
    QString worldFile() const { return run.dir.filePath("feuille.wld"); }

    // A point clicked on the picture and typed, the view scrolled to show it.
    void point(QPoint pixel, const char* x, const char* y) {
        run.bar("HScroll1")->setValue(pixel.x() - 100);
        run.bar("VScroll1")->setValue(pixel.y() - 100);
        RunningApp::settle();
        run.pressImage(pixel);
        ASSERT_TRUE(run.app.FrmTraitement.isLoaded());
        FrmTraitement& d = run.app.FrmTraitement();
        QTest::keyClicks(d.findChild<QLineEdit*>("Text3"), QString::fromUtf8(x));
        QTest::keyClicks(d.findChild<QLineEdit*>("Text4"), QString::fromUtf8(y));
        QTest::mouseClick(d.findChild<QPushButton*>("cmdValider"), Qt::LeftButton);
        RunningApp::settle();
    }
    // The three points near the sheet's corners clicked on their crossings (to half a pixel),
    // point 2's X typed 20 m too far east.
    void captureWithPointTwoOff() {
        run.openPicture(sheet);
        run.choose("mnuTraitement");
        QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"), Qt::LeftButton);
        RunningApp::settle();
        point({100, 100}, "600500", "2419500");
        point({1900, 100}, "609520", "2419500");
        point({100, 1400}, "600500", "2413000");
    }
    const ShownMessage* checkQuestion() const {
        for (const auto& m : run.ui.messages)
            if (m.text.startsWith(QStringLiteral("Les croisements de la grille")))
                return &m;
        return nullptr;
    }
};

// Each line of the grid in the window lies where the world file puts its round coordinate, at
// the view's zoom and scroll as they change; the command needs a world file and is remembered.
TEST_F(GroundLayersTest, GridLinesLieWhereTheWorldFileSays) {
    run.openPicture(sheet);
    EXPECT_FALSE(run.action("mnuGrille")->isEnabled());
    putFile(worldFile(), formatWorldFile(Truth));
    run.openPicture(sheet);
    ASSERT_TRUE(run.action("mnuGrille")->isEnabled());
    run.choose("mnuGrille");
    EXPECT_TRUE(appSettings().value(QStringLiteral("affichage/grille")).toBool());

    struct Case {
        int zoomSteps;
        QPoint scroll;
    };
    const Case cases[] = {{0, {0, 0}}, {0, {737, 411}}, {2, {1203, 951}}, {-3, {0, 0}}};
    for (const Case& c : cases) {
        for (int i = 0; i < std::abs(c.zoomSteps); ++i)
            run.choose(c.zoomSteps > 0 ? "mnuZoomp" : "mnuZoomm");
        run.bar("HScroll1")->setValue(c.scroll.x());
        run.bar("VScroll1")->setValue(c.scroll.y());
        RunningApp::settle();
        const double zoom = double(run.image()->width()) / SheetSize.width();
        const QPointF scroll(run.bar("HScroll1")->value(), run.bar("VScroll1")->value());
        const auto& lines = layers().gridOverlay().lines();
        ASSERT_GE(lines.size(), 8u) << c.zoomSteps;
        for (const GridLineShape& line : lines) {
            // The picture pixel under the line's middle, then its ground coordinate.
            const QPointF middle = (line.line.p1() + line.line.p2()) / 2;
            const QPointF pixel = (middle + scroll) / zoom - QPointF(0.5, 0.5);
            const QPointF ground = groundAt(Truth, pixel);
            const bool down = line.edge == GridLineShape::LabelEdge::Top;
            const double value = down ? ground.x() : ground.y();
            const QString label = line.label;
            const double labelled =
                QLocale(QLocale::French)
                    .toDouble(QString(label).remove(QChar(0x202F)).remove(QChar(0xA0)).remove(' '));
            // Within a pixel of the screen and half a picture pixel of the labelled coordinate.
            EXPECT_NEAR(value, labelled, Truth.A * (0.5 + 1 / zoom))
                << "zoom " << zoom << " label " << label.toStdString();
        }
        if (c.zoomSteps)
            run.choose("mnuZoomEq");
    }
    run.choose("mnuGrille");
    EXPECT_TRUE(layers().gridOverlay().lines().empty());
}

// One point typed 20 m off: the crossings say so before anything is written, their arrows grow
// towards that point, and the terms refitted on them are far closer to the truth than the three
// points' terms.
TEST_F(GroundLayersTest, ACheckAfterTheThirdPointRefitsOnTheCrossings) {
    run.ui.choices = {PressReturn}; // the refit is the question's default
    captureWithPointTwoOff();
    const ShownMessage* question = checkQuestion();
    ASSERT_TRUE(question) << run.ui.texts().join(" | ").toStdString();
    EXPECT_TRUE(question->buttons.value(0).startsWith("Recalculer avec les "));
    EXPECT_EQ(question->buttons.value(2), QStringLiteral("Corriger le point 2"));
    ASSERT_TRUE(run.ui.headlines().contains("Fichier Traité"));

    // The arrows: short on the west side, some 4 pixels to the east on the east side.
    const CrossingCheck& check = *layers().lastCheck();
    double west = 0, east = 0;
    int westCount = 0, eastCount = 0;
    for (const auto& r : check.crossings) {
        if (!r.found)
            continue;
        if (r.crossing.predicted.x() < 600)
            west += std::abs(r.residual.x()), ++westCount;
        if (r.crossing.predicted.x() > 1500)
            east += r.residual.x(), ++eastCount;
    }
    ASSERT_GT(westCount, 10);
    ASSERT_GT(eastCount, 10);
    EXPECT_LT(west / westCount, 1.0);
    EXPECT_GT(east / eastCount, 2.5);
    const ResidualStats stats = residualStats(computeWorldFileTerms(run.app.vars), check.found());
    EXPECT_GT(stats.rmsPixels, 1.5);
    EXPECT_GE(stats.count, 100);
    EXPECT_TRUE(layers().summary().contains(QStringLiteral("croisements trouvés")));
    EXPECT_FALSE(layers().residualOverlay().arrows().empty());

    const std::optional<WorldFileTerms> written = readWorldFileTerms(worldFile());
    ASSERT_TRUE(written);
    const double threePoints = cornerErrorPixels(computeWorldFileTerms(run.app.vars));
    EXPECT_GT(threePoints, 3.0);
    EXPECT_LE(cornerErrorPixels(*written), threePoints / 3) << cornerErrorPixels(*written);
    EXPECT_LT(cornerErrorPixels(*written), 0.5);
}

// Choosing to correct writes nothing and opens the point the crossings show wrong.
TEST_F(GroundLayersTest, CorrectingAfterTheCheckWritesNothing) {
    run.ui.choices = {QStringLiteral("Corriger le point 2")};
    captureWithPointTwoOff();
    ASSERT_TRUE(checkQuestion());
    EXPECT_FALSE(QFile::exists(worldFile()));
    EXPECT_EQ(run.app.vars.CorrectedPoint, 1);
    EXPECT_TRUE(run.app.FrmTraitement().isVisible());
}

// On demand, a right world file: the crossings lie within a fifth of a pixel and the user is only
// told so.
TEST_F(GroundLayersTest, ARightWorldFileChecksWithinAFifthOfAPixel) {
    putFile(worldFile(), formatWorldFile(Truth));
    run.openPicture(sheet);
    ASSERT_TRUE(run.action("mnuVerifier")->isEnabled());
    run.choose("mnuVerifier");
    ASSERT_TRUE(layers().lastCheck());
    const ResidualStats stats = residualStats(Truth, layers().lastCheck()->found());
    EXPECT_GE(stats.count, 30);
    EXPECT_LT(stats.rmsPixels, 0.2);
    EXPECT_EQ(run.ui.messages.back().style, vbInformation);
    EXPECT_TRUE(run.ui.messages.back().text.contains(QStringLiteral("croisements trouvés")));
    EXPECT_TRUE(run.action("mnuEcarts")->isChecked());
    run.action("mnuEcarts")->trigger(); // put away...
    EXPECT_TRUE(layers().summary().isEmpty());
    run.action("mnuEcarts")->trigger(); // ...shown again, and put away with Esc
    EXPECT_FALSE(layers().summary().isEmpty());
    run.main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&run.main()));
    QTest::keyClick(&run.main(), Qt::Key_Escape);
    EXPECT_TRUE(layers().summary().isEmpty());
    EXPECT_EQ(contentOf(worldFile()), formatWorldFile(Truth));
}

// On demand, a world file 4 pixels off at the east edge: the refit is offered and written through
// the capture's path, or the file kept as it is.
TEST_F(GroundLayersTest, AWorldFileOffIsRefittedOnDemandWhenTheUserSaysSo) {
    const WorldFileTerms off = {5.01, 0, 0, -5, 600001.5, 2419999};
    struct Case {
        QString choice;
        bool rewritten;
    };
    const Case cases[] = {{PressReturn, true},
                          {QStringLiteral("Garder le fichier de calage"), false}};
    for (const Case& c : cases) {
        putFile(worldFile(), formatWorldFile(off));
        run.openPicture(sheet);
        run.ui.messages.clear();
        run.ui.choices = {c.choice};
        run.action("mnuVerifier")->trigger();
        ASSERT_FALSE(run.ui.messages.empty());
        EXPECT_TRUE(run.ui.messages.front().buttons.value(0).startsWith("Recalculer avec les "));
        const std::optional<WorldFileTerms> now = readWorldFileTerms(worldFile());
        ASSERT_TRUE(now);
        EXPECT_EQ(run.ui.headlines().contains("Fichier Traité"), c.rewritten);
        if (c.rewritten)
            EXPECT_LT(cornerErrorPixels(*now), 0.3);
        else
            EXPECT_EQ(contentOf(worldFile()), formatWorldFile(off));
    }
}

// A cancel as soon as the progress shows: no arrows, no message, the world file as it was.
TEST_F(GroundLayersTest, ACancelledCheckLeavesEverythingAsItWas) {
    const WorldFileTerms off = {5.01, 0, 0, -5, 600001.5, 2419999};
    putFile(worldFile(), formatWorldFile(off));
    run.openPicture(sheet);
    run.ui.messages.clear();
    bool cancelled = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(w); progress && w->isVisible()) {
                QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
                cancelled = true;
            }
    });
    run.action("mnuVerifier")->trigger();
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(layers().lastCheck());
    EXPECT_FALSE(run.action("mnuEcarts")->isEnabled());
    EXPECT_TRUE(layers().residualOverlay().arrows().empty());
    EXPECT_TRUE(run.ui.messages.empty());
    EXPECT_EQ(contentOf(worldFile()), formatWorldFile(off));
}

} // namespace
} // namespace quivel::testing
