/*
 * Drives the main window, the About window and the splash, and checks what each one shows and
 * allows. Most tests use a RunningApp harness. It finds actions and bars by object name, makes and
 * opens pictures, holds scripted message answers and file names in ui, and counts calls to the
 * program's end hook in ends. The splash tests build an Application themselves with a ScriptedUi,
 * and replace endProgram with a counter so that ending the program can be seen instead of
 * happening. settle() is called after a close and before the checks that depend on it.
 */
#include "app/frmAbout.h"
#include "app/frmSplash.h"
#include "support/running_app.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

TEST(MainWindow, StartsAsDesigned) {
    RunningApp run;
    EXPECT_EQ(run.main().windowTitle(), "Quivel Ver 2.0");
    EXPECT_EQ(run.client()->size(), QSize(416, 394));

    struct Item {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
        bool enabled;
    };
    // Each row gives an action's object name, its caption, its shortcut and whether it is enabled
    // at start; About has an empty QKeySequence, so it has no shortcut.
    const Item items[] = {
        {"mnuOuvrir", "&Ouvrir", QKeySequence("Ctrl+O"), true},
        {"mnuTraitement", "&Traitement", QKeySequence("Ctrl+T"), true},
        {"mnuQuitter", "&Quitter", QKeySequence("Ctrl+Q"), true},
        // The capture's commands wait for a capture.
        {"mnuAnnulerPoint", "&Reprendre le point précédent", QKeySequence("Ctrl+Z"), false},
        {"mnuAbandonner", "&Abandonner le traitement", QKeySequence("Esc"), false},
        {"mnuZoomp", "Zoom &+", QKeySequence::ZoomIn, false},
        {"mnuZoomEq", "Zoom &=", QKeySequence("Ctrl+0"), false},
        {"mnuZoomm", "Zoom &-", QKeySequence::ZoomOut, false},
        {"mnuZoomAjuste", "Zoom a&justé", QKeySequence("Ctrl+J"), false},
        {"mnuAbout", "&About", {}, true},
    };
    for (const auto& item : items) {
        QAction* a = run.action(item.name);
        // ASSERT rather than EXPECT: the lines below dereference the action, so a missing name
        // stops the test instead of crashing it.
        ASSERT_NE(a, nullptr) << item.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(item.caption)) << item.name;
        EXPECT_EQ(a->shortcut(), item.shortcut) << item.name;
        EXPECT_EQ(a->isEnabled(), item.enabled) << item.name;
    }
    // Zoom and About sit on the menu bar itself, after "&Fichier".
    const QList<QAction*> bar = run.main().menuBar()->actions();
    // Six entries: "&Fichier", four zoom actions and About; only the first and last zoom positions
    // (1 and 4) are pinned.
    ASSERT_EQ(bar.size(), 6);
    EXPECT_EQ(bar[0]->text(), "&Fichier");
    EXPECT_EQ(bar[1], run.action("mnuZoomp"));
    EXPECT_EQ(bar[4], run.action("mnuZoomAjuste"));
    EXPECT_EQ(bar[5], run.action("mnuAbout"));
    // The status line sits under the client area and adds its own height to the window.
    const QStatusBar* status = run.main().statusBar();
    // QRect::bottom() is inclusive (top + height - 1), so the status line's top must be bottom() +
    // 1 to touch the client area without overlapping it.
    EXPECT_EQ(status->geometry().top(), run.client()->geometry().bottom() + 1);
    EXPECT_EQ(run.main().height(), run.main().menuBar()->height() + 394 + status->height());
    EXPECT_FALSE(run.bar("HScroll1")->isVisible());
    EXPECT_FALSE(run.bar("VScroll1")->isVisible());
    // No empty viewport before a picture: the window shows its background.
    EXPECT_FALSE(run.main().findChild<QWidget*>("Picture1")->isVisible());
    // Opening a 100 x 80 picture is what makes the viewport appear.
    run.openPicture(run.makePicture("petite.bmp", {100, 80}));
    EXPECT_TRUE(run.main().findChild<QWidget*>("Picture1")->isVisible());
}

// The picture never shows in the bottom-right corner: with two scroll bars, the square between
// them hides it.
TEST(MainWindow, TheSquareBetweenTheBarsHidesThePicture) {
    struct Case {
        QSize picture;
        bool square;
    };
    // Only the first case is larger than the 416 x 394 client in both directions, so only it
    // expects the corner square; the other two overflow in one direction only.
    const Case cases[] = {{{900, 700}, true}, {{900, 200}, false}, {{200, 700}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.picture.width() << "x" << c.picture.height());
        RunningApp run;
        QImage red(c.picture, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString path = run.dir.filePath("rouge.png");
        ASSERT_TRUE(red.save(path));
        run.openPicture(path);
        const QImage shown = run.client()->grab().toImage();
        // The sample is taken 9 pixels in from the right and bottom edges of the grab, inside
        // where a bar or the corner square lies.
        const QPoint corner(shown.width() - 9, shown.height() - 9);
        // With one bar, that bar runs along the whole side and covers the corner itself.
        EXPECT_NE(shown.pixelColor(corner), QColor(Qt::red));
        EXPECT_EQ(run.client()->findChild<QWidget*>("corner")->isVisible(), c.square);
    }
}

TEST(MainWindow, QuitAndCloseEndTheProgramAtOnce) {
    RunningApp run;
    run.choose("mnuQuitter");
    // ends counts calls to the end hook: one for the menu command and a second for closing the
    // window, with no question asked before either.
    EXPECT_EQ(run.ends, 1);
    EXPECT_TRUE(run.ui.messages.empty());
    run.main().close();
    EXPECT_EQ(run.ends, 2);
}

// Every way of closing the About window gives the main window back.
TEST(AboutWindow, DisablesTheMainWindowUntilClosed) {
    struct Case {
        const char* how;
        std::function<void(frmAbout&)> close;
    };
    const Case cases[] = {
        {"OK",
         [](frmAbout& w) {
             QTest::mouseClick(w.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
         }},
        {"Enter", [](frmAbout& w) { QTest::keyClick(&w, Qt::Key_Return); }},
        {"Esc", [](frmAbout& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"close box", [](frmAbout& w) { w.close(); }},
    };
    for (const auto& c : cases) {
        RunningApp run;
        run.choose("mnuAbout");
        // ASSERT because the next line calls frmAbout(), which needs the form to be loaded.
        ASSERT_TRUE(run.app.frmAbout.isLoaded()) << c.how;
        frmAbout& about = run.app.frmAbout();
        EXPECT_FALSE(run.main().isEnabled()) << c.how;
        EXPECT_TRUE(about.isVisible());
        EXPECT_EQ(about.windowTitle(), "À propos de Quivel");
        EXPECT_EQ(about.findChild<QLabel*>("lblTitle")->text(), "Quivel");
        EXPECT_EQ(about.findChild<QLabel*>("lblVersion")->text(), "Version 2.0");
        c.close(about);
        // Lets the close finish before checking that the main window is enabled again and the form
        // is unloaded.
        RunningApp::settle();
        EXPECT_TRUE(run.main().isEnabled()) << c.how;
        EXPECT_FALSE(run.app.frmAbout.isLoaded()) << c.how;
    }
}

TEST(MainWindow, TakesNoInputWhileASecondaryWindowIsOpen) {
    RunningApp run;
    run.openPicture(run.makePicture("a.bmp", {50, 40})); // something to click on
    const QString title = run.main().windowTitle();
    run.choose("mnuAbout");
    ASSERT_FALSE(run.main().isEnabled());
    run.ui.fileNames.push_back(run.makePicture("b.bmp", {50, 40}));
    for (const char* item : {"mnuOuvrir", "mnuTraitement", "mnuQuitter"}) {
        // Uses the first key of each shortcut, and then also triggers the action directly, so that
        // both paths are tried.
        const QKeyCombination key = run.action(item)->shortcut()[0];
        QTest::keyClick(&run.main(), key.key(), key.keyboardModifiers());
        run.action(item)->trigger(); // even a direct trigger of the command is refused
    }
    RunningApp::settle();
    run.pressImage({10, 10});
    run.main().close();
    // The close was refused: the window is still shown and the end hook was never called.
    EXPECT_TRUE(run.main().isVisible());
    EXPECT_EQ(run.ends, 0);
    EXPECT_TRUE(run.ui.messages.empty());
    EXPECT_EQ(run.ui.fileNames.size(), 1u);
    EXPECT_EQ(run.main().windowTitle(), title);
}

TEST(Splash, HandsOverToTheMainWindowAfterThreeSeconds) {
    ScriptedUi ui;
    Application app{QString()};
    int ends = 0;
    app.endProgram = [&] { ++ends; };
    QElapsedTimer clock;
    clock.start();
    app.start();
    ASSERT_TRUE(app.frmSplash.isLoaded());
    frmSplash& splash = app.frmSplash();
    EXPECT_EQ(splash.findChild<QLabel*>("lblVersion")->text(), "Version 2.0");
    EXPECT_EQ(splash.Timer1()->interval(), 3000);
    EXPECT_FALSE(app.navy.isLoaded());
    QTest::keyClick(&splash, Qt::Key_Escape); // keys and clicks do not shorten the wait
    QTest::mouseClick(&splash, Qt::LeftButton);
    EXPECT_FALSE(app.navy.isLoaded());

    // When the main window first shows, no splash is left.
    bool splashGoneAtShow = false;
    // The filter is installed on qApp, so it sees every object's Show event. Each Show of a navy
    // sets the flag, and returning false lets the event go on.
    struct ShowWatch : QObject {
        Application* app;
        bool* gone;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Show && qobject_cast<navy*>(o))
                *gone = !app->frmSplash.isLoaded();
            return false;
        }
    } watch;
    watch.app = &app;
    watch.gone = &splashGoneAtShow;
    qApp->installEventFilter(&watch);
    QTRY_VERIFY_WITH_TIMEOUT(app.navy.isLoaded() && app.navy().isVisible(), 5000);
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(splashGoneAtShow);
    // 2900 rather than 3000 allows 100 ms of timer slack while still showing that clicks and keys
    // did not cut the wait short.
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_FALSE(app.frmSplash.isLoaded());
    EXPECT_TRUE(app.navy().isVisible());
    EXPECT_EQ(ends, 0);
}

TEST(Splash, ClosedEarlyEndsTheProgram) {
    ScriptedUi ui;
    Application app{QString()};
    int ends = 0;
    app.endProgram = [&] { ++ends; };
    app.start();
    app.frmSplash().close();
    RunningApp::settle();
    EXPECT_EQ(ends, 1);
    // Waits past the 3000 ms interval, so a timer still running after the early close would have
    // loaded the main window by now.
    QTest::qWait(3200);
    EXPECT_FALSE(app.navy.isLoaded());
}

} // namespace
} // namespace quivel::testing
