/*
 * Drives the georeferencing capture end to end through a running application: menu commands, the
 * instruction window cmdInfo and its Suivant button, clicks on the picture, the coordinate dialog
 * FrmTraitement with its fields Text3 and Text4, and the world file written after the third point.
 * A scripted UI records each message box and answers it from queued answers and choices, so tests
 * check texts, styles and buttons along with window titles, enabled states, markers and file
 * contents. Beside the normal run they cover refused starts, typing rules, corrections, undo,
 * abandon, a full disk, and GDAL reading the result.
 */
#include "georef/FrmTraitement.h"
#include "georef/cmdInfo.h"
#include "georef/coordinate_systems.h"
#include "support/running_app.h"
#include "support/test_files.h"
#include "viewer/image_control.h"
#include "viewer/marker_overlay.h"
#include "viewer/picture_box.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <tuple>

namespace quivel::testing {
namespace {

// The main window's title while each point is awaited; it tells which point the next click stores.
const QString Prompt1 = "Quivel Ver 2.0: Prise du 1er Point en haut à gauche de l'image";
const QString Prompt2 = "Quivel Ver 2.0: Prise du 2è Point en haut à droite de l'image";
const QString Prompt3 = "Quivel Ver 2.0: Prise du 3è Point en bas à gauche de l'image";

// Every test of this fixture starts with a 400 × 300 BMP open and no coordinate system remembered.
class Capture : public ::testing::Test {
  protected:
    RunningApp run;

    void SetUp() override {
        // These captures type small made-up coordinates; the coordinate system has tests of its
        // own.
        rememberCoordinateSystem(NoCoordinateSystem);
        run.openPicture(run.makePicture("carte.bmp", {400, 300}));
    }

    // An earlier capture's world file, which a capture that writes nothing leaves as it is.
    static constexpr char OldWorldFile[] = "1.00000000\r\n0.00000000\r\n0.00000000\r\n"
                                           "-1.00000000\r\n100.00000000\r\n200.00000000";
    // putFile writes an earlier world file where the capture would write its own, so a test can
    // see it left as it was.
    void writeOldWorldFile() { putFile(run.app.vars.WorldFileName, OldWorldFile); }

    // Brings a capture to where clicks are taken: the menu opens the instructions, Suivant starts
    // picking, and the messages so far are cleared so each test sees only what follows.
    void start() {
        run.choose("mnuTraitement");
        ASSERT_TRUE(run.app.cmdInfo.isLoaded());
        QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"), Qt::LeftButton);
        // settle lets queued events run, so the click's effects are in place before the check.
        RunningApp::settle();
        ASSERT_TRUE(run.app.vars.PickingActive);
        run.ui.messages.clear();
    }
    FrmTraitement& dialog() { return run.app.FrmTraitement(); }
    QLineEdit* field(const char* name) { return dialog().findChild<QLineEdit*>(name); }
    // Focus first, then typing, as a user would; the fields judge each character as it comes, as
    // FieldsTakeNumbersAsTyped shows.
    void type(const char* name, const QString& text) {
        field(name)->setFocus();
        QTest::keyClicks(field(name), text);
    }
    // Valider is clicked with the mouse, then settle lets its messages and the dialog's closing
    // run.
    void validate() {
        QTest::mouseClick(dialog().findChild<QPushButton*>("cmdValider"), Qt::LeftButton);
        RunningApp::settle();
    }
    // One whole point: the press opens the dialog for that pixel, X goes in Text3, Y in Text4, and
    // Valider stores it.
    void point(QPoint pixel, const QString& x, const QString& y) {
        run.pressImage(pixel);
        ASSERT_TRUE(run.app.FrmTraitement.isLoaded());
        type("Text3", x);
        type("Text4", y);
        validate();
    }
};

// Outside the fixture, so no picture is open and the menu refuses with a critical message box.
TEST(CaptureGuard, NeedsAPictureFirst) {
    RunningApp fresh;
    fresh.choose("mnuTraitement");
    ASSERT_EQ(fresh.ui.texts(), QStringList{"Il faut choisir une image avant !!!"});
    EXPECT_EQ(fresh.ui.messages[0].style, vbCritical);
    EXPECT_EQ(fresh.ui.messages[0].title, "Quivel");
}

TEST_F(Capture, GuardsRefuseToStart) {
    // Queued before the menu, so the confirmation box takes it as its answer.
    run.ui.answers.push_back(vbNo);
    run.choose("mnuTraitement");
    EXPECT_EQ(run.ui.texts(), QStringList{"Commencer le traitement ?"});
    EXPECT_EQ(run.ui.messages[0].style, vbYesNo);
    EXPECT_FALSE(run.app.cmdInfo.isLoaded());
    EXPECT_TRUE(run.main().isEnabled());

    start();
    run.ui.messages.clear();
    run.choose("mnuTraitement");
    ASSERT_EQ(run.ui.texts(), QStringList{"Un fichier est en cours de traitement"});
    EXPECT_EQ(run.ui.messages[0].style, vbOKOnly);
    EXPECT_EQ(run.ui.messages[0].title, "Quivel");
}

// The main window is disabled while the instructions show and the title already asks for point 1,
// yet closing them without Suivant leaves picking off: a later click opens no dialog.
TEST_F(Capture, InstructionsClosedFromTheTitleBarStartNothing) {
    run.choose("mnuTraitement");
    EXPECT_EQ(run.main().windowTitle(), Prompt1);
    EXPECT_FALSE(run.main().isEnabled());
    run.app.cmdInfo().close();
    RunningApp::settle();
    EXPECT_TRUE(run.main().isEnabled());
    EXPECT_EQ(run.main().windowTitle(), Prompt1);
    run.pressImage({10, 10});
    EXPECT_FALSE(run.app.FrmTraitement.isLoaded());
}

// Right and middle presses are ignored outright: no dialog, and the main window stays enabled.
TEST_F(Capture, OnlyTheLeftButtonTakesAPoint) {
    start();
    run.pressImage({10, 10}, Qt::RightButton);
    run.pressImage({10, 10}, Qt::MiddleButton);
    EXPECT_FALSE(run.app.FrmTraitement.isLoaded());
    EXPECT_TRUE(run.main().isEnabled());
    run.pressImage({150, 75});
    ASSERT_TRUE(run.app.FrmTraitement.isLoaded());
    EXPECT_FALSE(run.main().isEnabled());
    EXPECT_EQ(run.app.vars.PickX, 150);
    EXPECT_EQ(run.app.vars.PickY, 75);
    // At 15 twips to a pixel, pixel (150, 75) read as twips places the dialog at (10, 5).
    EXPECT_EQ(dialog().pos(), QPoint(10, 5)); // the pixel numbers taken as twips
    // Valider holds the focus as the dialog opens, so a bare Enter validates, as
    // NegativeAndGroupedNumbersAreTypedInOrderAndEnterValidates relies on.
    EXPECT_EQ(QApplication::focusWidget(), dialog().findChild<QPushButton*>("cmdValider"));
    EXPECT_EQ(field("Text3")->toolTip(), "Coordonnée en X réelle du côté haut-gauche");
    EXPECT_EQ(field("Text4")->toolTip(), "Coordonnée en Y réelle du côté haut-gauche");
    // The label names the point and the pixel, column first, then row.
    EXPECT_EQ(dialog().findChild<QLabel*>("lblPoint")->text(),
              "Point 1 : en haut à gauche\nPixel : colonne 150, ligne 75");
}

TEST_F(Capture, FieldsTakeNumbersAsTyped) {
    start();
    run.pressImage({20, 20});
    type("Text3", "12a");
    // After the one message the field is emptied and keeps the focus, ready for retyping.
    EXPECT_EQ(run.ui.texts(), QStringList{"Caractère illégal !"}); // once, not twice
    EXPECT_EQ(run.ui.messages[0].style, vbCritical);
    EXPECT_EQ(field("Text3")->text(), "");
    EXPECT_TRUE(field("Text3")->hasFocus());

    run.ui.messages.clear();
    type("Text3", "7");
    QTest::keyClick(field("Text3"), Qt::Key_Backspace); // deleting the last character: once
    EXPECT_EQ(run.ui.texts(), QStringList{"Caractère illégal !"});

    run.ui.messages.clear();
    type("Text3", "600123,25"); // the French decimal comma
    type("Text4", "2400456.5"); // and the point
    EXPECT_TRUE(run.ui.messages.empty());
    validate();
    EXPECT_EQ(run.ui.texts(), QStringList{"Point 1 mis en mémoire !!!"});
    // 600123,25 and 2400456.5 are both exact in a double, so plain equality holds.
    EXPECT_EQ(run.app.vars.GroundX[0], 600123.25);
    EXPECT_EQ(run.app.vars.GroundY[0], 2400456.5);
    EXPECT_EQ(run.main().windowTitle(), Prompt2);
}

TEST_F(Capture, NegativeAndGroupedNumbersAreTypedInOrderAndEnterValidates) {
    start();
    run.pressImage({20, 20});
    type("Text3", "-"); // a sign first: the field keeps it
    EXPECT_TRUE(run.ui.messages.empty());
    EXPECT_EQ(field("Text3")->text(), "-");
    QTest::keyClick(field("Text3"), Qt::Key_Return); // a lone sign is no number yet
    EXPECT_EQ(run.ui.texts(), QStringList{"Tous les champs doivent être remplis !"});
    EXPECT_EQ(run.app.vars.PointCount, 0);

    run.ui.messages.clear();
    // Typed after the kept sign, so Text3 reads -12 345,5; spaces here and no-break spaces in
    // Text4 group digits and are dropped, giving -12345.5 and 2400000.25.
    type("Text3", "12 345,5");
    type("Text4", QString::fromUtf8("2\u00A0400\u00A0000.25"));
    EXPECT_TRUE(run.ui.messages.empty());
    // Enter on the keypad validates as Return does.
    QTest::keyClick(field("Text4"), Qt::Key_Enter);
    EXPECT_EQ(run.ui.texts(), QStringList{"Point 1 mis en mémoire !!!"});
    EXPECT_EQ(run.app.vars.GroundX[0], -12345.5);
    EXPECT_EQ(run.app.vars.GroundY[0], 2400000.25);

    // Enter on the focused "Valider", as the dialog opens.
    run.pressImage({30, 30});
    run.ui.messages.clear();
    QTest::keyClick(dialog().findChild<QPushButton*>("cmdValider"), Qt::Key_Return);
    EXPECT_EQ(run.ui.texts(), QStringList{"Tous les champs doivent être remplis !"});
}

// One field alone is refused: the dialog stays open with what was typed, and nothing is stored.
TEST_F(Capture, ValidateNeedsBothFields) {
    start();
    run.pressImage({20, 20});
    type("Text3", "5");
    validate();
    EXPECT_EQ(run.ui.texts(), QStringList{"Tous les champs doivent être remplis !"});
    EXPECT_TRUE(run.app.FrmTraitement.isLoaded());
    EXPECT_EQ(run.app.vars.PointCount, 0);
    EXPECT_EQ(field("Text3")->text(), "5");
}

// Closing the dialog drops the click, not the capture: the next click, elsewhere, is the one
// stored for point 1.
TEST_F(Capture, AClosedDialogLetsAnotherPixelBeClickedForTheSamePoint) {
    start();
    run.pressImage({20, 20});
    dialog().close();
    RunningApp::settle();
    EXPECT_TRUE(run.main().isEnabled());
    EXPECT_EQ(run.app.vars.PointCount, 0);
    point({30, 40}, "1", "2");
    EXPECT_EQ(run.app.vars.PixelX[0], 30);
    EXPECT_EQ(run.app.vars.PixelY[0], 40);
    EXPECT_EQ(run.app.vars.PointCount, 1);
}

TEST_F(Capture, ThreePointsWriteTheWorldFileAndSayItInOrder) {
    start();
    point({10, 20}, "800", "700");
    point({110, 20}, "1050", "700");
    EXPECT_EQ(run.main().windowTitle(), Prompt3);

    bool dialogOpenAtEnd = false;
    bool mainDisabledAtEnd = false;
    // The hook runs while the final message is shown, so it sees the state at that instant: the
    // dialog still open and the main window still disabled until the message is gone.
    run.ui.onMessage = [&](const ShownMessage& m) {
        if (m.text.startsWith("Fichier Traité")) {
            dialogOpenAtEnd = run.app.FrmTraitement.isLoaded();
            mainDisabledAtEnd = !run.main().isEnabled();
        }
    };
    run.ui.messages.clear();
    point({10, 120}, "800", "450");
    EXPECT_EQ(run.ui.headlines(), (QStringList{"Point 3 mis en mémoire !!!", "Fichier Traité"}));
    EXPECT_TRUE(dialogOpenAtEnd);
    EXPECT_TRUE(mainDisabledAtEnd);
    EXPECT_FALSE(run.app.FrmTraitement.isLoaded());
    EXPECT_TRUE(run.main().isEnabled());
    EXPECT_EQ(run.main().windowTitle(), Prompt3);
    EXPECT_EQ(run.app.vars.PointCount, 0);
    EXPECT_FALSE(run.app.vars.PickingActive);

    QFile wld(run.app.vars.WorldFileName);
    ASSERT_TRUE(wld.open(QIODevice::ReadOnly));
    // Traced: A = (1050 − 800) / 100 = 2.5 across, E = (450 − 700) / 100 = −2.5 down, C = 800 −
    // 2.5·10 = 775, F = 700 + 2.5·20 = 750, written as A, D, B, E, C, F with eight decimals, CRLF
    // between lines and none after the last.
    EXPECT_EQ(wld.readAll(), "2.50000000\r\n0.00000000\r\n0.00000000\r\n-2.50000000\r\n"
                             "775.00000000\r\n750.00000000");
    wld.close();
    // The finished capture's three points stay marked.
    EXPECT_EQ(run.main().findChild<PictureBox*>("Picture1")->overlay()->markers().size(), 3u);

    // A second capture rewrites the same file.
    run.ui.onMessage = nullptr;
    start();
    // A new start clears the three markers the finished capture left.
    EXPECT_TRUE(run.main().findChild<PictureBox*>("Picture1")->overlay()->markers().empty());
    point({10, 20}, "0", "100");
    point({210, 20}, "100", "100");
    point({10, 220}, "0", "0");
    ASSERT_TRUE(wld.open(QIODevice::ReadOnly));
    // Second fit: A = 100 / 200 = 0.5, E = −100 / 200 = −0.5, C = 0 − 0.5·10 = −5, F = 100 +
    // 0.5·20 = 110.
    EXPECT_EQ(wld.readAll(), "0.50000000\r\n0.00000000\r\n0.00000000\r\n-0.50000000\r\n"
                             "-5.00000000\r\n110.00000000");
}

// Points 1 and 2 share pixel (10, 20) and point 3 lies in the same column, so the three pixels are
// aligned and the fit is refused: the second message is critical, names the world file, and no
// file is made.
TEST_F(Capture, AFailedWriteIsToldAndTheWindowIsUsableAgain) {
    start();
    point({10, 20}, "800", "700");
    point({10, 20}, "900", "700"); // same pixel column as point 1
    run.ui.messages.clear();
    point({10, 120}, "800", "450");
    ASSERT_EQ(run.ui.messages.size(), 2u);
    EXPECT_EQ(run.ui.messages[1].style, vbCritical);
    EXPECT_TRUE(run.ui.messages[1].text.contains(run.app.vars.WorldFileName));
    EXPECT_FALSE(QFile::exists(run.app.vars.WorldFileName));
    EXPECT_TRUE(run.main().isEnabled());
    EXPECT_FALSE(run.app.vars.PickingActive);
}

// Point 1 outside the chosen system is asked about at once; « Corriger le point 1 » opens its
// dialog again, on the same pixel with the values typed, and the capture goes on from there.
TEST_F(Capture, PointOneOutsideTheSystemIsCorrectedBeforePointTwo) {
    // With Lambert II étendu remembered, the Lambert-93-sized numbers typed for point 1 are
    // checked against that system at once, before point 2 is clicked.
    rememberCoordinateSystem(LambertIIEtendu);
    start();
    // The scripted UI answers the next choice box with the button of this text.
    run.ui.choices = {"Corriger le point 1"};
    point({10, 20}, "700000", "6600000"); // Lambert-93 numbers
    ASSERT_EQ(run.ui.messages.size(), 2u) << run.ui.texts().join(" | ").toStdString();
    EXPECT_EQ(run.ui.messages[1].buttons,
              (QStringList{"Passer en Lambert-93 (EPSG:2154)", "Corriger le point 1",
                           "Garder Lambert II étendu"}));
    // Esc in that box keeps the system: the third button.
    EXPECT_EQ(run.ui.messages[1].escapeButton, 2);
    ASSERT_TRUE(run.app.FrmTraitement.isLoaded());
    EXPECT_FALSE(run.main().isEnabled());
    EXPECT_EQ(dialog().findChild<QLabel*>("lblPoint")->text(),
              "Point 1 : en haut à gauche\nPixel : colonne 10, ligne 20");
    EXPECT_EQ(field("Text3")->text(), "700000");
    EXPECT_EQ(field("Text4")->text(), "6600000");

    run.ui.messages.clear();
    // selectAll first, so the typed digits replace the values the dialog was reopened with.
    for (auto [name, value] : {std::pair{"Text3", "600000"}, std::pair{"Text4", "2400000"}}) {
        field(name)->setFocus();
        field(name)->selectAll();
        QTest::keyClicks(field(name), value);
    }
    validate();
    EXPECT_EQ(run.ui.texts(), QStringList{"Point 1 mis en mémoire !!!"});
    EXPECT_EQ(run.app.vars.PointCount, 1);
    EXPECT_EQ(run.app.vars.GroundX[0], 600000);
    EXPECT_EQ(run.app.vars.PixelX[0], 10);
    // The correction changed the point, not the system.
    EXPECT_EQ(run.app.vars.CoordinateSystemEpsg, LambertIIEtendu);
    EXPECT_EQ(run.main().windowTitle(), Prompt2);
    EXPECT_TRUE(run.main().isEnabled());
    EXPECT_FALSE(run.app.FrmTraitement.isLoaded());
}

// A correction asked for after the third point and then closed writes nothing: the old world file
// stays, the capture is over.
TEST_F(Capture, AClosedCorrectionWritesNothing) {
    const QByteArray oldText = OldWorldFile;
    ASSERT_NO_FATAL_FAILURE(writeOldWorldFile());
    start();
    point({10, 20}, "800", "700");
    point({110, 20}, "3050", "700"); // 22.5 m pixels across, 2.5 m down
    run.ui.messages.clear();
    point({10, 120}, "800", "450");
    ASSERT_EQ(run.ui.messages.size(), 2u);
    // Point 2 gives (3050 − 800) / 100 = 22.5 m across and point 3 (450 − 700) / 100 = −2.5 m
    // down, and the box puts both sizes to the user before writing.
    EXPECT_TRUE(run.ui.messages[1].text.startsWith("Les pixels de l'image seraient de 22,5 m en "
                                                   "largeur et 2,5 m en hauteur"));
    // No choice is queued, so the default button answers the box.
    EXPECT_EQ(run.ui.messages[1].defaultButton, 0);
    EXPECT_EQ(run.ui.messages[1].buttons.value(0), "Corriger le point 2");
    ASSERT_TRUE(run.app.FrmTraitement.isLoaded()); // Return corrected
    EXPECT_EQ(dialog().findChild<QLabel*>("lblPoint")->text(),
              "Point 2 : en haut à droite\nPixel : colonne 110, ligne 20");
    dialog().close();
    RunningApp::settle();
    EXPECT_TRUE(run.main().isEnabled());
    EXPECT_FALSE(run.app.vars.PickingActive);
    // CorrectedPoint back at -1: no correction is pending once the dialog closes.
    EXPECT_EQ(run.app.vars.CorrectedPoint, -1);
    QFile wld(run.app.vars.WorldFileName);
    ASSERT_TRUE(wld.open(QIODevice::ReadOnly));
    EXPECT_EQ(wld.readAll(), oldText);
    // No third message: the closed correction writes and says nothing.
    EXPECT_EQ(run.ui.messages.size(), 2u);
}

// « Choisir le système » after the third point opens the instructions again; closed, they write
// nothing, and the next capture starts as any other.
TEST_F(Capture, TheSystemChosenAgainAndClosedWritesNothing) {
    rememberCoordinateSystem(LambertIIEtendu);
    start();
    // Keeps the system when point 1's check asks, so the capture goes on to the third point.
    run.ui.choices = {"Garder Lambert II étendu"};
    point({10, 20}, "700000", "6600000");
    point({110, 20}, "700250", "6600000");
    run.ui.messages.clear();
    point({10, 120}, "700000", "6599750");
    ASSERT_EQ(run.ui.messages.size(), 2u) << run.ui.texts().join(" | ").toStdString();
    // The box after the third point leads with « Choisir le système ».
    EXPECT_EQ(run.ui.messages[1].buttons.value(0), "Choisir le système");
    ASSERT_TRUE(run.app.cmdInfo.isLoaded()); // Return chose the system again
    EXPECT_FALSE(run.main().isEnabled());
    run.app.cmdInfo().close();
    RunningApp::settle();
    EXPECT_TRUE(run.main().isEnabled());
    EXPECT_FALSE(QFile::exists(run.app.vars.WorldFileName));
    EXPECT_EQ(run.ui.messages.size(), 2u);
    // ChoosingSystemAgain is cleared on close, so the next start is an ordinary one.
    EXPECT_FALSE(run.app.vars.ChoosingSystemAgain);
    start(); // Suivant takes points again
    EXPECT_EQ(run.app.vars.PointCount, 0);
    EXPECT_EQ(run.main().windowTitle(), Prompt1);
}

// Stored points are taken back one at a time, 2 to 1 to 0, with the title and markers following; a
// third Ctrl+Z at 0 changes nothing, and picking stays on throughout.
TEST_F(Capture, CtrlZTakesBackStoredPointsAndNewClicksReplaceThem) {
    start();
    point({10, 20}, "1", "2");
    point({300, 250}, "3", "4");
    ASSERT_EQ(run.main().windowTitle(), Prompt3);
    run.ui.messages.clear();
    MarkerOverlay* overlay = run.main().findChild<PictureBox*>("Picture1")->overlay();
    struct Step {
        int count;
        QString title;
    };
    const Step steps[] = {{1, Prompt2}, {0, Prompt1}, {0, Prompt1}};
    for (const Step& s : steps) {
        run.choose("mnuAnnulerPoint");
        EXPECT_EQ(run.app.vars.PointCount, s.count);
        EXPECT_EQ(run.main().windowTitle(), s.title);
        EXPECT_EQ(overlay->markers().size(), std::size_t(s.count));
        EXPECT_TRUE(run.app.vars.PickingActive);
    }
    EXPECT_TRUE(run.ui.messages.empty()); // nothing to take back is said in the status line

    // The new clicks, each dialog naming the point it is for and the pixel picked.
    struct NewPoint {
        QPoint pixel;
        const char *x, *y, *label;
    };
    const NewPoint again[] = {
        {{10, 20}, "800", "700", "Point 1 : en haut à gauche\nPixel : colonne 10, ligne 20"},
        {{110, 20}, "1050", "700", "Point 2 : en haut à droite\nPixel : colonne 110, ligne 20"},
        {{10, 120}, "800", "450", "Point 3 : en bas à gauche\nPixel : colonne 10, ligne 120"},
    };
    for (const NewPoint& p : again) {
        run.pressImage(p.pixel);
        // The label names the point the click is for, so after the undos the first new click is
        // point 1 again.
        EXPECT_EQ(dialog().findChild<QLabel*>("lblPoint")->text(), QString::fromUtf8(p.label));
        type("Text3", p.x);
        type("Text4", p.y);
        validate();
    }
    QFile wld(run.app.vars.WorldFileName);
    ASSERT_TRUE(wld.open(QIODevice::ReadOnly));
    // The same three points as ThreePointsWriteTheWorldFileAndSayItInOrder, so the same file.
    EXPECT_EQ(wld.readAll(), "2.50000000\r\n0.00000000\r\n0.00000000\r\n-2.50000000\r\n"
                             "775.00000000\r\n750.00000000");
}

TEST_F(Capture, AbandoningAsksThenWritesNothingAndKeepsTheOldWorldFile) {
    const QByteArray oldText = OldWorldFile;
    // The old world file is there first, to show that abandoning leaves it untouched.
    ASSERT_NO_FATAL_FAILURE(writeOldWorldFile());
    start();
    point({10, 20}, "1", "2");
    point({110, 20}, "3", "2");
    run.ui.messages.clear();
    run.ui.answers.push_back(vbNo);
    run.choose("mnuAbandonner"); // Esc
    ASSERT_EQ(run.ui.texts(),
              QStringList{"Abandonner le traitement ? Aucun fichier ne sera écrit."});
    EXPECT_EQ(run.ui.messages[0].style, vbYesNo);
    EXPECT_TRUE(run.app.vars.PickingActive);
    // No keeps the capture with both its points.
    EXPECT_EQ(run.app.vars.PointCount, 2);

    // From the Fichier menu this time, answered Yes.
    run.ui.messages.clear();
    // Triggered as the menu item would be, with no answer queued this time.
    run.action("mnuAbandonner")->trigger();
    RunningApp::settle();
    EXPECT_EQ(run.ui.texts(),
              QStringList{"Abandonner le traitement ? Aucun fichier ne sera écrit."});
    EXPECT_FALSE(run.app.vars.PickingActive);
    EXPECT_EQ(run.app.vars.PointCount, 0);
    // The title goes back to the picture's own.
    EXPECT_EQ(run.main().windowTitle(), "Quivel Ver 2.0: " + run.app.vars.ImageFileName);
    EXPECT_TRUE(run.main().findChild<PictureBox*>("Picture1")->overlay()->markers().empty());
    // Picking is off, so a click opens no dialog.
    run.pressImage({10, 120});
    EXPECT_FALSE(run.app.FrmTraitement.isLoaded());
    QFile wld(run.app.vars.WorldFileName);
    ASSERT_TRUE(wld.open(QIODevice::ReadOnly));
    EXPECT_EQ(wld.readAll(), oldText);

    // Without a capture, Esc and Ctrl+Z do nothing at all.
    run.ui.messages.clear();
    run.choose("mnuAbandonner");
    run.choose("mnuAnnulerPoint");
    EXPECT_TRUE(run.ui.messages.empty());
}

// The picture and its old world file on a small disk of their own that fills up before the new
// world file is written (see tests/support/in-mount-namespace).
TEST(CaptureOnAFullDisk, TheOldWorldFileStaysAndTheUserIsTold) {
    RunningApp run;
    rememberCoordinateSystem(NoCoordinateSystem);
    const QString folder = run.dir.filePath("disque");
    ASSERT_TRUE(QDir().mkpath(folder));
    if (!qEnvironmentVariableIsSet("QUIVEL_PRIVATE_MOUNTS") ||
        ::mount("quivel", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (needs root or a user namespace)";
    // The guard detaches the mount whenever the test leaves, an early ASSERT return included.
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    const QString picture = run.makePicture("disque/carte.bmp", {400, 300});
    const QByteArray oldText = "1.00000000\r\n0.00000000\r\n0.00000000\r\n-1.00000000\r\n"
                               "100.00000000\r\n200.00000000";
    {
        QFile old(folder + "/carte.wld");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(oldText);
        old.close();
        QFile filler(folder + "/remplissage");
        // Unbuffered, so each write reaches the file system and its failure shows at once.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        // Blocks of 4096 until one fails, then single bytes until none fits, so no room is left
        // for the new world file.
        while (filler.write(block) > 0) {
        }
        while (filler.write(block.constData(), 1) > 0) {
        }
    }
    run.openPicture(picture);
    run.choose("mnuTraitement");
    QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"), Qt::LeftButton);
    RunningApp::settle();
    // An answer for a choice box the failed write raises; the check on choices below expects it
    // used up.
    run.ui.choices = {"Abandonner"};
    for (const auto& [pixel, x, y] :
         {std::tuple{QPoint(10, 20), "800", "700"}, std::tuple{QPoint(110, 20), "1050", "700"},
          std::tuple{QPoint(10, 120), "800", "450"}}) {
        run.pressImage(pixel);
        ASSERT_TRUE(run.app.FrmTraitement.isLoaded());
        QTest::keyClicks(run.app.FrmTraitement().findChild<QLineEdit*>("Text3"), x);
        QTest::keyClicks(run.app.FrmTraitement().findChild<QLineEdit*>("Text4"), y);
        QTest::mouseClick(run.app.FrmTraitement().findChild<QPushButton*>("cmdValider"),
                          Qt::LeftButton);
        RunningApp::settle();
    }
    // The same three points would write a file elsewhere; here no success is announced.
    ASSERT_FALSE(run.ui.headlines().contains("Fichier Traité"))
        << run.ui.texts().join('|').toStdString();
    EXPECT_EQ(run.ui.messages.back().style, vbCritical);
    EXPECT_TRUE(run.ui.messages.back().text.contains("le disque est plein"))
        << run.ui.messages.back().text.toStdString();
    EXPECT_TRUE(run.ui.messages.back().text.contains("\nAucun fichier n'a été modifié.\n"));
    EXPECT_TRUE(run.ui.choices.empty());
    QFile wld(folder + "/carte.wld");
    ASSERT_TRUE(wld.open(QIODevice::ReadOnly));
    EXPECT_EQ(wld.readAll(), oldText);
    // Hidden files are listed too, so no leftover of any name beside the three expected is missed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"carte.bmp", "carte.wld", "remplissage"}));
    EXPECT_TRUE(run.main().isEnabled());
}

// Quitting mid-capture ends the application once, without a question, and leaves no world file.
TEST_F(Capture, QuitBetweenTwoClicksWritesNothing) {
    start();
    point({10, 20}, "1", "2");
    run.ui.messages.clear();
    run.choose("mnuQuitter");
    EXPECT_EQ(run.ends, 1);
    EXPECT_TRUE(run.ui.messages.empty());
    EXPECT_FALSE(QFile::exists(run.app.vars.WorldFileName));
}

TEST_F(Capture, OpeningAPictureEndsTheCapture) {
    start();
    point({10, 20}, "1", "2");
    run.ui.messages.clear();
    run.openPicture(run.makePicture("autre.bmp", {50, 50}));
    // A new picture drops the capture and its point; a click on it opens no dialog.
    EXPECT_FALSE(run.app.vars.PickingActive);
    EXPECT_EQ(run.app.vars.PointCount, 0);
    run.pressImage({5, 5});
    EXPECT_FALSE(run.app.FrmTraitement.isLoaded());
}

TEST_F(Capture, MarkersShowTheClickedPointOverThePicture) {
    start();
    run.pressImage({200, 120});
    MarkerOverlay* overlay = run.main().findChild<PictureBox*>("Picture1")->overlay();
    ASSERT_EQ(overlay->markers().size(), 1u);
    // The marker sits on the centre of the clicked pixel, half a pixel in from its corner.
    EXPECT_EQ(overlay->markers()[0].centre, QPointF(200.5, 120.5));
    QImage shot = run.main().grab().toImage();
    // mapTo gives the pixel's place in the main window's grab, so the colour check looks 20 pixels
    // right of the marker's centre.
    const QPoint centre = overlay->mapTo(&run.main(), QPoint(200, 120));
    EXPECT_EQ(QColor(shot.pixel(centre + QPoint(20, 0))), QColor(255, 0, 0));
    dialog().close();
    RunningApp::settle();
    EXPECT_TRUE(overlay->markers().empty()); // the abandoned click loses its marker
}

// The product seen from outside: a picture opened, three points clicked (one after scrolling, one
// after a zoom) with French decimal commas, and GDAL reading the world file back.
TEST(CaptureEndToEnd, GdalPlacesThePictureWhereTheUserSaid) {
    RunningApp run;
    // A 1200 × 900 white picture with black lines every 100 pixels, each click landing on a line
    // crossing.
    QImage grid(1200, 900, QImage::Format_RGB32);
    grid.fill(Qt::white);
    for (int y = 0; y < 900; ++y)
        for (int x = 0; x < 1200; ++x)
            if (x % 100 == 0 || y % 100 == 0)
                grid.setPixel(x, y, qRgb(0, 0, 0));
    const QString path = run.dir.filePath("grille.jpg");
    ASSERT_TRUE(grid.save(path, "JPEG", 90));
    run.openPicture(path);
    ASSERT_EQ(run.app.vars.ImageWidth, 1200);

    run.choose("mnuTraitement");
    QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"), Qt::LeftButton);
    RunningApp::settle();
    // Shift held: the pixels clicked, whole, rather than the printed crossings near them.
    auto enter = [&](QPoint displayed, const char* x, const char* y) {
        run.pressImage(displayed, Qt::LeftButton, Qt::ShiftModifier);
        FrmTraitement& d = run.app.FrmTraitement();
        QTest::keyClicks(d.findChild<QLineEdit*>("Text3"), QString::fromUtf8(x));
        QTest::keyClicks(d.findChild<QLineEdit*>("Text4"), QString::fromUtf8(y));
        QTest::mouseClick(d.findChild<QPushButton*>("cmdValider"), Qt::LeftButton);
        RunningApp::settle();
    };
    enter({100, 100}, "600000,5", "2400000,25"); // pixel (100, 100)
    run.bar("HScroll1")->setValue(run.bar("HScroll1")->maximum());
    enter({1100, 100}, "602000,5", "2400000,25"); // pixel (1100, 100), scrolled into view
    run.bar("HScroll1")->setValue(0);
    run.choose("mnuZoomp");
    run.bar("VScroll1")->setValue(run.bar("VScroll1")->maximum());
    enter({110, 880}, "600000,5", "2398600,25"); // pixel (100, 800), displayed at 1.1 x
    ASSERT_EQ(run.app.vars.PixelX[2], 100);
    ASSERT_EQ(run.app.vars.PixelY[2], 800);
    ASSERT_TRUE(run.ui.headlines().contains("Fichier Traité"))
        << run.ui.texts().join(" | ").toStdString();

    QProcess gdal;
    gdal.start("gdalinfo", {"-json", path});
    ASSERT_TRUE(gdal.waitForFinished(30000)) << "gdalinfo (Debian gdal-bin) must be installed";
    ASSERT_EQ(gdal.exitCode(), 0) << gdal.readAllStandardError().toStdString();
    // gdalinfo -json gives geoTransform as origin X, pixel width, row rotation, origin Y, column
    // rotation, pixel height.
    const QJsonArray gt =
        QJsonDocument::fromJson(gdal.readAllStandardOutput()).object()["geoTransform"].toArray();
    ASSERT_EQ(gt.size(), 6);
    // A = 2000 / 1000 from points 1 and 2, E = −1400 / 700 from points 1 and 3: 2 m each way.
    const double A = 2000.0 / 1000, E = -1400.0 / 700;
    const double C = 600000.5 - A * 100, F = 2400000.25 - E * 100;
    // GDAL's origin is the outer corner of pixel (0, 0), half a pixel before the world file's
    // centre: C − A/2 = 599800.5 − 1 = 599799.5, F − E/2 = 2400200.25 + 1 = 2400201.25.
    const double expected[] = {C - A / 2, A, 0, F - E / 2, 0, E};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(gt[i].toDouble(), expected[i], 1e-9 * std::max(1.0, std::abs(expected[i])))
            << "term " << i;
}

} // namespace
} // namespace quivel::testing

namespace quivel::testing {
namespace {

// "Reprendre le point précédent" and "Abandonner le traitement" are there only while a capture
// runs (the second also while a picture loads, where Esc stops the load).
TEST_F(Capture, ItsOwnCommandsAreEnabledOnlyWhileItRuns) {
    // After each step, PickingActive and both commands must agree: on while a capture runs, off
    // with none, after an abandon answered Yes, and once three points finish it.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool enabled;
    };
    const Step steps[] = {
        {"a picture open, no capture", [] {}, false},
        {"after Suivant", [&] { start(); }, true},
        {"one point stored",
         [&] {
             point({10, 20}, "1", "2");
         },
         true},
        {"abandoned",
         [&] {
             run.ui.answers.push_back(vbYes);
             run.choose("mnuAbandonner");
         },
         false},
        {"started again", [&] { start(); }, true},
        {"three points stored",
         [&] {
             point({10, 20}, "1", "2");
             point({110, 20}, "3", "2");
             point({10, 120}, "1", "0");
         },
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(run.app.vars.PickingActive != 0, step.enabled);
        EXPECT_EQ(run.action("mnuAnnulerPoint")->isEnabled(), step.enabled);
        EXPECT_EQ(run.action("mnuAbandonner")->isEnabled(), step.enabled);
    }
}

// Enter in the instruction window presses "Suivant >>", wherever its focus is; Esc in the
// coordinate dialog drops the click as its close box does.
TEST_F(Capture, EnterGoesOnAndEscDropsTheClick) {
    // Each focus is tried from a fresh instruction window; then Esc is tried from Valider and from
    // a Text3 with digits typed.
    for (const char* focus : {"cmdSuivant", "cboSysteme", "Picture1"}) {
        SCOPED_TRACE(focus);
        run.choose("mnuTraitement");
        cmdInfo& info = run.app.cmdInfo();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&info));
        QWidget* where = info.findChild<QWidget*>(focus);
        ASSERT_NE(where, nullptr);
        where->setFocus();
        QTest::keyClick(where, Qt::Key_Return);
        RunningApp::settle();
        EXPECT_FALSE(run.app.cmdInfo.isLoaded());
        EXPECT_TRUE(run.app.vars.PickingActive);
        EXPECT_TRUE(run.main().isEnabled());
        // Without this reset, the next choice of the menu would only say a file is being
        // processed.
        run.app.vars.PickingActive = VbFalse; // for the next way in
    }
    start();
    point({10, 20}, "1", "2");
    const auto markers = [&] {
        return run.main().findChild<PictureBox*>("Picture1")->overlay()->markers().size();
    };
    ASSERT_EQ(markers(), 1u);
    run.ui.messages.clear();
    for (const char* focus : {"cmdValider", "Text3"}) {
        SCOPED_TRACE(focus);
        run.pressImage({110, 20});
        ASSERT_TRUE(run.app.FrmTraitement.isLoaded());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog()));
        // The click's marker shows while the dialog is open and goes with the click on Esc.
        EXPECT_EQ(markers(), 2u); // the click's own marker
        QWidget* where = dialog().findChild<QWidget*>(focus);
        where->setFocus();
        // Text3 gets digits first, so Esc is shown to drop typed values too; keyClicks with an
        // empty text sends nothing.
        QTest::keyClicks(where, focus == QLatin1String("Text3") ? "12" : "");
        QTest::keyClick(where, Qt::Key_Escape);
        RunningApp::settle();
        EXPECT_FALSE(run.app.FrmTraitement.isLoaded());
        EXPECT_TRUE(run.main().isEnabled());
        EXPECT_EQ(run.app.vars.PointCount, 1);
        EXPECT_EQ(markers(), 1u);
        EXPECT_TRUE(run.ui.messages.empty());
    }
}

} // namespace
} // namespace quivel::testing
