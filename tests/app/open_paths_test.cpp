#include "app/command_line.h"
#include "app/frmSplash.h"
#include "app/recent_files.h"
#include "support/corpus.h"
#include "support/held_load.h"
#include "support/running_app.h"
#include "ui/settings.h"
#include "viewer/image_control.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QThreadPool>
#include <QUrl>
#include <gtest/gtest.h>
#include <optional>

namespace quivel::testing {
namespace {

QString writeText(RunningApp& run, const QString& name) {
    QFile text(run.dir.filePath(name));
    if (!text.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the text file");
    text.write("pas une image\n");
    return text.fileName();
}

// Drops the files on the main window as a file manager does: enter, then drop.
bool drop(RunningApp& run, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = run.main().rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&run.main(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&run.main(), &dropped);
    run.waitForLoad();
    return true;
}

QMenu* recentMenu(RunningApp& run) {
    return run.main().findChild<QMenu*>("mnuRecents");
}

// Every way in: the same question when a picture is open, the same refusal of a bad file.
TEST(OpenPaths, DropAndRecentFilesOpenAsTheDialogDoes) {
    struct Way {
        const char* name;
        std::function<void(RunningApp&, const QString&)> open;
    };
    const Way ways[] = {
        {"dialog", [](RunningApp& run, const QString& path) { run.openPicture(path); }},
        {"drop", [](RunningApp& run,
                    const QString& path) { ASSERT_TRUE(drop(run, {QUrl::fromLocalFile(path)})); }},
        {"recent file",
         [](RunningApp& run, const QString& path) {
             // The file was opened once before, so it is in the list.
             for (QAction* entry : recentMenu(run)->actions())
                 if (entry->toolTip() == path) {
                     entry->trigger();
                     run.waitForLoad();
                     return;
                 }
             FAIL() << "not in the recent files: " << path.toStdString();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        RunningApp run;
        const QString first = run.makePicture("premier.bmp", {300, 200});
        const QString second = run.makePicture("second.jpg", {120, 90}, "JPEG");
        run.openPicture(second);
        run.openPicture(first);
        run.ui.messages.clear();
        ASSERT_EQ(run.app.vars.ImageFileName, first);

        // A good picture: the question first, then the picture, titled and measured.
        way.open(run, second);
        EXPECT_EQ(run.ui.texts(), QStringList{"Un fichier est déjà ouvert, continuer ?"});
        EXPECT_EQ(run.app.vars.ImageFileName, second);
        EXPECT_EQ(run.main().windowTitle(), "Quivel Ver 2.0: " + second);
        EXPECT_EQ(run.image()->size(), QSize(120, 90));

        // No: nothing changes.
        run.ui.messages.clear();
        run.ui.answers.push_back(vbNo);
        way.open(run, first);
        EXPECT_EQ(run.app.vars.ImageFileName, second);
    }
}

TEST(OpenPaths, ABadFileIsRefusedWithNothingChangedWhicheverWayItComes) {
    RunningApp run;
    const QString spoilt = run.makePicture("abime.bmp", {50, 40});
    run.openPicture(spoilt);
    const QString good = run.makePicture("bon.bmp", {300, 200});
    run.openPicture(good);
    QFile::remove(spoilt);
    writeText(run, "abime.bmp"); // listed while it was a picture, no longer one
    const QString bad = writeText(run, "faux.jpg");
    const auto listed = [&] {
        QStringList paths;
        for (QAction* entry : recentMenu(run)->actions())
            paths << entry->toolTip();
        return paths;
    };
    const QStringList before = listed();
    ASSERT_EQ(before, (QStringList{good, spoilt}));

    const std::function<void()> ways[] = {
        [&] { ASSERT_TRUE(drop(run, {QUrl::fromLocalFile(bad)})); },
        [&] {
            recentMenu(run)->actions()[1]->trigger();
            run.waitForLoad();
        },
    };
    for (const auto& open : ways) {
        run.ui.messages.clear();
        open();
        ASSERT_EQ(run.ui.texts().size(), 2);
        EXPECT_EQ(run.ui.texts()[1].section('\n', 0, 0), "Ouverture annulée");
        EXPECT_FALSE(run.ui.texts()[1].section('\n', 1).isEmpty()); // and why
        EXPECT_EQ(run.app.vars.ImageFileName, good);
        EXPECT_EQ(run.main().windowTitle(), "Quivel Ver 2.0: " + good);
        EXPECT_EQ(run.image()->size(), QSize(300, 200));
        EXPECT_EQ(listed(), before);
    }

    // What a drop cannot open is not taken at all: several files, a web address.
    run.ui.messages.clear();
    EXPECT_FALSE(drop(run, {QUrl::fromLocalFile(good), QUrl::fromLocalFile(bad)}));
    EXPECT_FALSE(drop(run, {QUrl("https://example.org/carte.jpg")}));
    EXPECT_TRUE(run.ui.messages.empty());
}

TEST(RecentFiles, NewestFirstEightAtMostKeptBetweenRuns) {
    struct Case {
        QStringList before;
        QString opened;
        QStringList after;
    };
    const Case cases[] = {
        {{}, "/a.jpg", {"/a.jpg"}},
        {{"/a.jpg", "/b.jpg"}, "/b.jpg", {"/b.jpg", "/a.jpg"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8"}, "9", {"9", "1", "2", "3", "4", "5", "6", "7"}},
        {{"1", "2", "3", "4", "5", "6", "7", "8"}, "8", {"8", "1", "2", "3", "4", "5", "6", "7"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withRecent(c.before, c.opened), c.after) << c.opened.toStdString();

    QStringList opened;
    {
        RunningApp run;
        for (int i = 0; i < 10; ++i) {
            opened.prepend(run.makePicture(QString("carte%1.bmp").arg(i), {20, 20}));
            run.openPicture(opened.front());
        }
        ASSERT_EQ(recentMenu(run)->actions().size(), 8);
        EXPECT_EQ(recentMenu(run)->actions()[0]->text(), "&1 carte9.bmp");
        // The next run reads what this one kept.
        QMenu nextRun;
        RecentFiles kept(&nextRun, [](const QString&) {});
        EXPECT_EQ(kept.paths(), opened.mid(0, 8));
        EXPECT_EQ(nextRun.actions().size(), 8);
    }
}

TEST(CommandLine, OpensTheNamedPictureOnceTheSplashIsOver) {
    struct Case {
        const char* name;
        bool picture;
    };
    const Case cases[] = {{"carte.bmp", true}, {"notes.bmp", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedUi ui;
        QTemporaryDir dir;
        const QString path = dir.filePath(c.name);
        if (c.picture) {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(Qt::darkGreen);
            ASSERT_TRUE(picture.save(path));
        } else {
            QFile text(path);
            ASSERT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("pas une image\n");
        }
        Application app{QString()};
        app.endProgram = [] {};
        app.fileToOpen = path;
        app.start();
        EXPECT_FALSE(app.navy.isLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(app.navy.isLoaded() && !app.navy().loading() &&
                                     (app.navy().ImageOpen || !ui.messages.empty()),
                                 6000);
        EXPECT_FALSE(app.frmSplash.isLoaded());
        if (c.picture) {
            EXPECT_TRUE(ui.messages.empty());
            EXPECT_EQ(app.vars.ImageFileName, path);
            EXPECT_EQ(app.navy().windowTitle(), "Quivel Ver 2.0: " + path);
        } else {
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_TRUE(ui.messages[0].text.startsWith("Ouverture annulée\n"));
            EXPECT_FALSE(app.navy().ImageOpen);
            EXPECT_EQ(app.navy().windowTitle(), "Quivel Ver 2.0");
            EXPECT_TRUE(app.vars.ImageFileName.isEmpty());
        }
    }
}

// A 600 x 900 JPEG, decoded in many batches of rows; only its first `keep` of bytes are written.
QString writeTallJpeg(const QString& path, double keep = 1.0) {
    QImage picture(600, 900, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    QByteArray coded;
    QBuffer buffer(&coded);
    QFile file(path);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "JPEG", 95) ||
        !file.open(QIODevice::WriteOnly) ||
        file.write(coded.left(qsizetype(coded.size() * keep))) < 0)
        throw std::runtime_error("cannot write the test picture");
    return path;
}

ImageControl* imageOf(Application& app) {
    return app.navy().findChild<ImageControl*>(QStringLiteral("Image1"));
}

QStringList recentTexts(Application& app) {
    QStringList texts;
    for (const QAction* item : app.navy().findChild<QMenu*>("mnuRecents")->actions())
        texts << item->text();
    return texts;
}

// The picture named at start decodes while the splash shows; the main window comes up showing the
// rows decoded so far, and the open goes on from there as any open does.
TEST(CommandLine, NamedPictureLoadsWhileTheSplashShows) {
    struct Case {
        const char* what;
        bool cancel; // Esc once the main window shows, instead of letting the load end
    };
    const Case cases[] = {{"load let run to its end", false}, {"load cancelled", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        appSettings().clear(); // each case is a first run: no recent file from the one before
        ScriptedUi ui;
        QTemporaryDir dir;
        const QString path = writeTallJpeg(dir.filePath("haute.jpg"));
        HeldLoad held(100);
        Application app{QString()};
        app.endProgram = [] {};
        app.pictureLoader = held.loader();
        app.fileToOpen = path;
        QElapsedTimer clock;
        clock.start();
        app.start();
        ASSERT_TRUE(held.waitUntilHeld(2500));
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_TRUE(app.frmSplash.isLoaded());
        EXPECT_FALSE(app.navy.isLoaded());

        QTRY_VERIFY_WITH_TIMEOUT(
            app.navy.isLoaded() && app.navy().isVisible() && imageOf(app)->picture(), 5000);
        EXPECT_GE(clock.elapsed(), 2900); // the splash kept its three seconds
        EXPECT_FALSE(app.frmSplash.isLoaded());
        ImageControl* const image = imageOf(app);
        EXPECT_EQ(image->picture()->size(), QSize(600, 900));
        EXPECT_EQ(image->readyRows(), held.rowsHeld());
        EXPECT_LT(image->readyRows(), 900);
        EXPECT_TRUE(app.navy().loading());
        EXPECT_EQ(app.navy().windowTitle(), "Quivel Ver 2.0: " + path);
        EXPECT_EQ(app.vars.ImageFileName, path);

        if (c.cancel)
            app.navy().findChild<QAction*>("mnuAbandonner")->trigger();
        else
            held.release();
        QTRY_VERIFY_WITH_TIMEOUT(!app.navy().loading(), 30000);
        RunningApp::settle();
        if (c.cancel) {
            EXPECT_EQ(ui.texts(), QStringList{"Ouverture annulée"});
            EXPECT_FALSE(app.navy().ImageOpen);
            EXPECT_EQ(image->picture(), nullptr);
            EXPECT_EQ(app.navy().windowTitle(), "Quivel Ver 2.0");
            EXPECT_TRUE(app.vars.ImageFileName.isEmpty());
            EXPECT_TRUE(recentTexts(app).isEmpty());
        } else {
            EXPECT_TRUE(ui.messages.empty()) << ui.texts().join(" / ").toStdString();
            EXPECT_TRUE(app.navy().ImageOpen);
            EXPECT_EQ(image->readyRows(), ImageControl::AllRows);
            EXPECT_EQ(image->picture()->size(), QSize(600, 900));
            EXPECT_EQ(recentTexts(app), QStringList{"&1 haute.jpg"});
        }
    }
}

// A picture named at start that cannot be opened says so as an open from the menu does, only
// once the main window shows (after the notice of what the command line left out), and leaves
// the window empty, even when it failed before the splash was over.
TEST(CommandLine, NamedPictureThatFailsIsToldOnceTheMainWindowShows) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QString path;
        QStringList leftOut; // further pictures named, which only the notice tells about
        int holdAtRows;      // 0: the load runs on, and fails under the splash
    };
    const Case cases[] = {
        {"damaged, failing under the splash", corpusFile("jpeg-cut-mid-scan-with-eoi.jpg"), {}, 0},
        {"damaged, failing once its first rows show",
         writeTallJpeg(dir.filePath("coupée.jpg"), 0.5),
         {},
         100},
        {"missing, after a notice", dir.filePath("absente.jpg"), {dir.filePath("autre.jpg")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QFileInfo(c.path).absoluteFilePath();
        QStringList fromTheMenu;
        {
            RunningApp run;
            run.openPicture(path);
            fromTheMenu = run.ui.texts();
        }
        ASSERT_EQ(fromTheMenu.size(), 1);
        ASSERT_TRUE(fromTheMenu[0].startsWith("Ouverture annulée\n"));

        ScriptedUi ui;
        Application app{QString()};
        app.endProgram = [] {};
        const CommandLineRequest request = readCommandLine(QStringList{"quivel", path} + c.leftOut);
        app.fileToOpen = request.picture;
        app.noticeAtStart = leftOutNotice(request);
        std::optional<HeldLoad> held;
        if (c.holdAtRows > 0) {
            held.emplace(c.holdAtRows);
            app.pictureLoader = held->loader();
        }
        int toldOverTheMainWindow = 0;
        ui.onMessage = [&](const ShownMessage&) {
            toldOverTheMainWindow +=
                !app.frmSplash.isLoaded() && app.navy.isLoaded() && app.navy().isVisible();
        };
        app.start();
        if (held) {
            QTRY_VERIFY_WITH_TIMEOUT(
                app.navy.isLoaded() && app.navy().isVisible() && imageOf(app)->picture(), 5000);
            EXPECT_EQ(app.navy().windowTitle(), "Quivel Ver 2.0: " + path);
            held->release();
        }
        const QStringList expected =
            (c.leftOut.isEmpty() ? QStringList{} : QStringList{app.noticeAtStart}) + fromTheMenu;
        QTRY_VERIFY_WITH_TIMEOUT(app.navy.isLoaded() && !app.navy().loading() &&
                                     ui.messages.size() >= std::size_t(expected.size()),
                                 8000);
        QTest::qWait(50); // nothing more comes
        EXPECT_EQ(ui.texts(), expected);
        EXPECT_EQ(toldOverTheMainWindow, expected.size());
        EXPECT_EQ(ui.messages.back().style, vbCritical);
        EXPECT_FALSE(app.navy().ImageOpen);
        EXPECT_EQ(imageOf(app)->picture(), nullptr);
        EXPECT_EQ(app.navy().windowTitle(), "Quivel Ver 2.0");
        EXPECT_TRUE(app.vars.ImageFileName.isEmpty());
        EXPECT_TRUE(recentTexts(app).isEmpty());
    }
}

// Closing the splash before its time ends the program: the load begun under it is told to stop.
TEST(CommandLine, SplashClosedEarlyStopsTheLoadBegunUnderIt) {
    ScriptedUi ui;
    QTemporaryDir dir;
    HeldLoad held(100);
    Application app{QString()};
    int ends = 0;
    app.endProgram = [&] { ++ends; };
    app.pictureLoader = held.loader();
    app.fileToOpen = writeTallJpeg(dir.filePath("haute.jpg"));
    app.start();
    ASSERT_TRUE(held.waitUntilHeld(2500));
    app.frmSplash().close();
    RunningApp::settle();
    EXPECT_EQ(ends, 1);
    // The held decoder goes on only once told to stop (the bound keeps a regression from hanging
    // the suite).
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    RunningApp::settle();
    EXPECT_FALSE(app.navy.isLoaded());
    EXPECT_TRUE(ui.messages.empty()) << ui.texts().join(" / ").toStdString();
}

} // namespace
} // namespace quivel::testing
