#include "app/frmAbout.h"
#include "georef/FrmTraitement.h"
#include "georef/cmdInfo.h"
#include "georef/coordinate_systems.h"
#include "support/adam7.h"
#include "support/corpus.h"
#include "support/held_load.h"
#include "support/running_app.h"
#include "viewer/image_control.h"
#include "viewer/marker_overlay.h"
#include "viewer/picture_box.h"
#include "viewer/picture_drawing.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QWheelEvent>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace quivel::testing {
namespace {

// Everything a failed open must leave exactly as it was.
struct Snapshot {
    QString title, image, world;
    std::int16_t width, height, count;
    VbBoolean picking, open;
    double zoom;
    QSize displayed;
    int h, v;
    const Picture* picture;
    int readyRows;
    std::size_t markers;
    Qt::CursorShape cursor;

    static Snapshot of(RunningApp& run) {
        const Variables& v = run.app.vars;
        return {run.main().windowTitle(),
                v.ImageFileName,
                v.WorldFileName,
                v.ImageWidth,
                v.ImageHeight,
                v.PointCount,
                v.PickingActive,
                run.main().ImageOpen,
                run.main().ZoomFactor,
                run.image()->size(),
                run.bar("HScroll1")->value(),
                run.bar("VScroll1")->value(),
                run.image()->picture().get(),
                run.image()->readyRows(),
                run.main().findChild<PictureBox*>()->overlay()->markers().size(),
                run.image()->cursor().shape()};
    }
    bool operator==(const Snapshot&) const = default;
};

void PrintTo(const Snapshot& s, std::ostream* out) {
    *out << s.title.toStdString() << " | " << s.image.toStdString() << " | " << s.width << "x"
         << s.height << " points " << s.count << " picking " << s.picking << " open " << s.open
         << " zoom " << s.zoom << " displayed " << s.displayed.width() << "x"
         << s.displayed.height() << " scroll " << s.h << "," << s.v << " ready " << s.readyRows
         << " markers " << s.markers << " cursor " << s.cursor;
}

TEST(OpenCommand, FirstOpenShowsThePictureAtNaturalSize) {
    RunningApp run;
    const QString path = run.makePicture("plan.jpeg", {400, 300}, "JPEG");
    run.openPicture(path);
    EXPECT_TRUE(run.ui.messages.empty()); // no question the first time
    ASSERT_EQ(run.ui.filters.size(), 1);
    EXPECT_TRUE(run.ui.filters[0].startsWith("Images (*.bmp *.jpg *.jpeg *.jpe *.png *.gif"))
        << run.ui.filters[0].toStdString();
    EXPECT_EQ(run.main().windowTitle(), "Quivel Ver 2.0: " + path);
    EXPECT_EQ(run.app.vars.ImageFileName, path);
    EXPECT_EQ(run.app.vars.WorldFileName, run.dir.filePath("plan.wld"));
    EXPECT_EQ(run.app.vars.ImageWidth, 400);
    EXPECT_EQ(run.app.vars.ImageHeight, 300);
    EXPECT_EQ(run.image()->size(), QSize(400, 300));
    EXPECT_EQ(run.main().ZoomFactor, 1.0);
    EXPECT_TRUE(run.main().ImageOpen);
    for (const char* zoom : {"mnuZoomp", "mnuZoomEq", "mnuZoomm"})
        EXPECT_TRUE(run.action(zoom)->isEnabled()) << zoom;
    EXPECT_FALSE(run.bar("HScroll1")->isVisible());
}

TEST(OpenCommand, SecondOpenAsksFirstAndNoChangesNothing) {
    RunningApp run;
    run.openPicture(run.makePicture("a.bmp", {400, 300}));
    run.choose("mnuZoomp");
    const Snapshot before = Snapshot::of(run);
    run.ui.answers.push_back(vbNo);
    run.choose("mnuOuvrir"); // No: the dialog is not even shown
    ASSERT_EQ(run.ui.texts(), QStringList{"Un fichier est déjà ouvert, continuer ?"});
    EXPECT_EQ(run.ui.messages[0].style, vbYesNo);
    EXPECT_EQ(Snapshot::of(run), before);

    const QString second = run.makePicture("b.png", {120, 80}, "PNG");
    run.openPicture(second);
    EXPECT_EQ(run.app.vars.ImageFileName, second);
    EXPECT_EQ(run.image()->size(), QSize(120, 80));
    EXPECT_EQ(run.main().ZoomFactor, 1.0); // the new picture's own pixels again
}

TEST(OpenCommand, EveryFailureChangesNothing) {
    RunningApp run;
    run.openPicture(run.makePicture("good.bmp", {500, 450}));
    run.bar("HScroll1")->setValue(40);
    run.bar("VScroll1")->setValue(30);
    run.choose("mnuZoomp");

    QFile text(run.dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("pas une image\n");
    text.close();
    const QString jpeg = run.makePicture("cut.jpg", {300, 200}, "JPEG");
    QFile cut(jpeg);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    cut.resize(cut.size() / 2);
    cut.close();
    // A bitmap header declaring 40000 x 10 pixels.
    QByteArray huge(54, '\0');
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            huge[at + i] = char((v >> (8 * i)) & 0xff);
    };
    huge[0] = 'B';
    huge[1] = 'M';
    put32(2, 54 + 40000 * 3 * 10);
    put32(10, 54);
    put32(14, 40);
    put32(18, 40000);
    put32(22, 10);
    huge[26] = 1;
    huge[28] = 24;
    QFile wide(run.dir.filePath("wide.bmp"));
    ASSERT_TRUE(wide.open(QIODevice::WriteOnly));
    wide.write(huge);
    wide.close();

    const QString fifo = run.dir.filePath("tube.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Paths the system refuses to open, whoever asks (root reads any file it can reach).
    const QString loop = run.dir.filePath("boucle.jpg");
    ASSERT_TRUE(QFile::link(loop, loop));
    const QString throughAFile = text.fileName() + "/carte.jpg";

    struct Case {
        const char* what;
        QString file;
        bool cancelWhileLoading;
        // The second line of the message: why, unless the user cancelled.
        const char* reason;
    };
    const Case cases[] = {
        {"cancelled dialog", QString(), false, nullptr},
        {"text file", text.fileName(), false,
         "Fichier illisible : ce n'est pas une image d'un format connu."},
        {"truncated JPEG", jpeg, false, "Image endommagée ou incomplète : "},
        {"40000 pixels wide", wide.fileName(), false,
         "Image trop grande : 40000 × 10 pixels, au plus 32767 de côté."},
        {"missing file", run.dir.filePath("absent.bmp"), false,
         "Fichier illisible : aucun fichier ou dossier de ce nom."},
        {"symbolic link to itself", loop, false,
         "Fichier illisible : trop de liens symboliques (le chemin boucle sur lui-même)."},
        {"path through a file", throughAFile, false,
         "Fichier illisible : un élément du chemin n'est pas un dossier."},
        {"named pipe", fifo, false, "Fichier illisible : ce n'est pas un fichier ordinaire."},
        {"cancelled while loading", run.makePicture("slow.bmp", {300, 300}), true, nullptr},
        {"JPEG cut mid-scan, ending in its end marker",
         corpusFile("jpeg-cut-mid-scan-with-eoi.jpg"), false, "Image endommagée ou incomplète : "},
        {"GIF cut short", corpusFile("gif-cut-short.gif"), false,
         "Image endommagée ou incomplète : "},
        {"tiny JPEG declaring 32767 x 32767", corpusFile("jpeg-hostile-32767x32767-header.jpg"),
         false, "Image endommagée ou incomplète : "},
    };
    for (const auto& c : cases) {
        const Snapshot before = Snapshot::of(run);
        run.ui.messages.clear();
        if (c.cancelWhileLoading) {
            // The user's cancel once the first rows show: the button beside the progress.
            HeldLoad held(1);
            run.main().pictureLoader = held.loader();
            run.ui.fileNames.push_back(c.file);
            run.choose("mnuOuvrir");
            ASSERT_TRUE(held.waitUntilHeld()) << c.what;
            QTest::mouseClick(run.main().findChild<QPushButton*>("cmdAnnulerChargement"),
                              Qt::LeftButton);
            ASSERT_TRUE(run.waitForLoad()) << c.what;
            run.main().pictureLoader = loadPicture;
        } else {
            run.openPicture(c.file);
        }
        ASSERT_EQ(run.ui.texts().size(), 2) << c.what;
        EXPECT_EQ(run.ui.texts()[0], "Un fichier est déjà ouvert, continuer ?");
        const QStringList lines = run.ui.texts()[1].split('\n');
        EXPECT_EQ(lines[0], "Ouverture annulée") << c.what;
        if (c.reason) {
            ASSERT_EQ(lines.size(), 2) << c.what;
            EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8(c.reason)))
                << c.what << ": " << lines[1].toStdString();
            // The file it was, whichever way it came.
            EXPECT_TRUE(lines[1].endsWith(" (" + c.file + ")"))
                << c.what << ": " << lines[1].toStdString();
        } else {
            EXPECT_EQ(lines.size(), 1) << c.what;
        }
        EXPECT_TRUE(run.main().isEnabled()) << c.what;
        ASSERT_EQ(run.ui.messages.size(), 2u);
        // A failure is an error; the user's own cancel is only told.
        EXPECT_EQ(run.ui.messages[1].style, c.reason ? vbCritical : vbInformation) << c.what;
        EXPECT_EQ(run.ui.messages[1].title, "Quivel") << c.what;
        EXPECT_EQ(Snapshot::of(run), before) << c.what;
    }
}

TEST(OpenCommand, QuittingDuringALoadEndsTheProgramAtOnce) {
    RunningApp run;
    run.openPicture(run.makePicture("carte.bmp", {400, 300}));
    QImage big(3000, 2000, QImage::Format_RGB32);
    big.fill(Qt::darkGreen);
    const QString path = run.dir.filePath("grande.jpg");
    ASSERT_TRUE(big.save(path));
    const Snapshot before = Snapshot::of(run);
    run.ui.messages.clear();

    HeldLoad held(1);
    run.main().pictureLoader = held.loader();
    run.ui.fileNames.push_back(path);
    run.choose("mnuOuvrir");
    ASSERT_TRUE(held.waitUntilHeld());
    run.choose("mnuQuitter");

    EXPECT_EQ(run.ends, 1);
    // The load was told to stop, so nothing is left running that the end of the program would
    // have to wait for (the bound only keeps a regression from hanging the suite).
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    ASSERT_TRUE(run.waitForLoad());
    EXPECT_EQ(run.ui.texts(), QStringList{"Un fichier est déjà ouvert, continuer ?"});
    EXPECT_EQ(Snapshot::of(run), before);
}

// What the window shows of a picture while it loads, and what the load lets the user do.
class LoadingView : public ::testing::Test {
  protected:
    RunningApp run;
    std::optional<HeldLoad> held{std::in_place, 100};

    // A 600 x 900 JPEG: taller than the view, in many batches of rows.
    QString tallJpeg(const char* name = "haute.jpg") {
        return run.makePicture(name, {600, 900}, "JPEG");
    }
    // Chooses "Ouvrir" and comes back with the decoder held partway.
    void openHeld(const QString& path) {
        run.main().pictureLoader = held->loader();
        run.ui.fileNames.push_back(path);
        run.choose("mnuOuvrir");
        ASSERT_TRUE(held->waitUntilHeld());
        // The view follows at the screen's pace: a moment later it shows every row decoded.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return run.app.vars.ImageFileName == path &&
                   run.image()->readyRows() >= held->rowsHeld();
        }));
        RunningApp::settle();
        ASSERT_TRUE(run.main().loading()) << run.ui.texts().join(" / ").toStdString();
    }
    QWidget* progress() { return run.main().findChild<QPushButton*>("cmdAnnulerChargement"); }
    // The view as the screen shows it: the rows of the picture that the viewport frames.
    QImage shown() { return run.image()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // The part of the picture inside the viewport's frame.
    QRect framed() {
        const auto* frame = qobject_cast<QFrame*>(run.image()->parentWidget());
        return frame->contentsRect().translated(-run.image()->pos()) & run.image()->rect();
    }
    int visibleRows() { return framed().bottom() + 1; }
    int visibleColumns() { return framed().right() + 1; }
};

bool isNotLoadedPattern(QRgb pixel) {
    return pixel == qRgb(0xd4, 0xd4, 0xd4) || pixel == qRgb(0xa8, 0xa8, 0xa8);
}

TEST_F(LoadingView, ShowsTheDecodedRowsAtOnceAndThePatternBelowThem) {
    const QString path = tallJpeg();
    const std::atomic<bool> never{false};
    const auto whole = loadPicture(path, never);
    const QImage pixels = regionOf(*whole, whole->rect());
    const QSize client = run.client()->size();
    openHeld(path);

    // The new picture is shown before its end: named, at natural size, its rows from the top.
    EXPECT_EQ(run.main().windowTitle(), "Quivel Ver 2.0: " + path);
    EXPECT_EQ(run.image()->size(), QSize(600, 900));
    EXPECT_TRUE(progress()->isVisible());
    EXPECT_EQ(run.client()->size(), client); // the progress does not take the view's room
    const int ready = run.image()->firstPendingRow();
    ASSERT_GE(ready, 100);
    ASSERT_LT(ready, visibleRows()) << "the test needs the pattern in view";
    QImage view = shown();
    for (int y = 0; y < visibleRows(); ++y)
        for (int x = 0; x < visibleColumns(); ++x) {
            const QRgb pixel = view.pixel(x, y);
            if (y < ready)
                ASSERT_EQ(pixel, pixels.pixel(x, y)) << x << "," << y;
            else
                ASSERT_TRUE(isNotLoadedPattern(pixel)) << x << "," << y;
        }

    // The user may move the view meanwhile; the view stays where the user left it.
    run.choose("mnuZoomp");
    run.bar("HScroll1")->setValue(50);
    run.bar("VScroll1")->setValue(20);
    const QSize zoomed = run.image()->size();
    EXPECT_EQ(zoomed, QSize(660, 990));
    EXPECT_GT(run.image()->firstPendingRow(), ready); // the same rows, enlarged

    held->release();
    ASSERT_TRUE(run.waitForLoad());
    EXPECT_TRUE(run.ui.messages.empty());
    EXPECT_FALSE(progress()->isVisible());
    EXPECT_EQ(run.image()->size(), zoomed);
    EXPECT_EQ(run.bar("HScroll1")->value(), 50);
    EXPECT_EQ(run.bar("VScroll1")->value(), 20);
    EXPECT_EQ(run.image()->firstPendingRow(), zoomed.height());
    view = shown();
    const QImage expected = renderRegion(*whole, zoomed, QRect(QPoint(0, 0), zoomed));
    const QRect visible = framed();
    for (int y = visible.top(); y <= visible.bottom(); ++y)
        for (int x = visible.left(); x <= visible.right(); ++x)
            ASSERT_EQ(view.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}

// Holds the decoder each time a pass of an interlaced picture has been through every row, and
// once more (as pass 7) at the first rows its last pass makes final, until the test lets it go on.
class PassByPass {
  public:
    ~PassByPass() { release(8); }
    PictureLoader loader() {
        return [state = state_](const QString& path, const std::atomic<bool>& cancel,
                                const PictureRowsDecoded& told, const PictureCoarseRows& coarse) {
            bool finalHeld = false;
            const auto hold = [&](int pass) {
                std::unique_lock lock(state->mutex);
                state->held = pass;
                while (state->released < pass && !cancel.load())
                    state->wake.wait_for(lock, std::chrono::milliseconds(5));
            };
            return loadPicture(
                path, cancel,
                [&](const Picture& filling, int rows) {
                    told(filling, rows);
                    if (rows > 0 && rows < filling.size().height() && !finalHeld) {
                        finalHeld = true;
                        hold(7);
                    }
                },
                [&](const Picture& filling, int rows, int pass) {
                    coarse(filling, rows, pass);
                    if (rows == filling.size().height())
                        hold(pass);
                });
        };
    }
    bool waitUntilHeldAt(int pass) {
        return QTest::qWaitFor([&] {
            const std::lock_guard lock(state_->mutex);
            return state_->held == pass;
        });
    }
    void release(int pass) {
        const std::lock_guard lock(state_->mutex);
        state_->released = pass;
        state_->wake.notify_all();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        int held = 0;
        int released = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// An interlaced picture shows at each pass the coarse picture that pass makes, enlarged or not,
// then its own pixels as its last pass makes them final; none of its rows counts as final before.
TEST_F(LoadingView, AnInterlacedPictureShowsEachPassAsItCompletes) {
    const QString path = corpusFile("png-interlaced-64x120.png");
    const QImage whole = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(whole.size(), QSize(64, 120));
    PassByPass passes;
    run.main().pictureLoader = passes.loader();
    run.ui.fileNames.push_back(path);
    run.choose("mnuOuvrir");
    const auto expectShown = [&](const QImage& pixels) {
        Picture picture;
        picture.image = pixels;
        const QSize displayed = run.image()->size();
        const QImage expected = renderRegion(picture, displayed, QRect(QPoint(0, 0), displayed));
        const QImage view = shown();
        int wrong = 0;
        const QRect visible = framed();
        ASSERT_EQ(visible, run.image()->rect()) << "the test needs the whole picture in view";
        for (int y = visible.top(); y <= visible.bottom(); ++y)
            for (int x = visible.left(); x <= visible.right(); ++x)
                wrong += view.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(wrong, 0);
    };
    for (int pass = 1; pass <= 6; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(passes.waitUntilHeldAt(pass));
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.image()->coarsePass() == pass; }));
        RunningApp::settle();
        EXPECT_EQ(run.image()->readyRows(), 0);
        EXPECT_EQ(run.image()->firstPendingRow(), run.image()->height());
        expectShown(adam7Likeness(whole, pass));
        // Enlarged, the view keeps what it drew: a new pass must still show.
        if (pass == 2)
            run.choose("mnuZoomp");
        expectShown(adam7Likeness(whole, pass));
        passes.release(pass);
    }
    // Partway through the last pass: the rows it made final above, the sixth pass's below.
    ASSERT_TRUE(passes.waitUntilHeldAt(7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.image()->readyRows() > 0; }));
    RunningApp::settle();
    const int ready = run.image()->readyRows();
    ASSERT_LT(ready, whole.height());
    QImage partway = adam7Likeness(whole, 6);
    for (int y = 0; y < ready; ++y)
        std::memcpy(partway.scanLine(y), whole.constScanLine(y), std::size_t(whole.bytesPerLine()));
    expectShown(partway);
    passes.release(8);
    ASSERT_TRUE(run.waitForLoad());
    EXPECT_TRUE(run.ui.messages.empty());
    EXPECT_EQ(run.image()->size(), QSize(70, 132));
    expectShown(whole);
}

// All or nothing holds for the coarse passes too: an interlaced picture damaged after they showed
// gives the picture and view before it back, and says why.
TEST_F(LoadingView, AnInterlacedPictureDamagedAfterItsFirstPassesGivesEverythingBack) {
    run.openPicture(run.makePicture("carte.bmp", {500, 450}));
    run.choose("mnuZoomp");
    const Snapshot before = Snapshot::of(run);
    run.ui.messages.clear();
    PassByPass passes;
    run.main().pictureLoader = passes.loader();
    const QString path = corpusFile("png-interlaced-cut-in-a-later-pass.png");
    run.ui.fileNames.push_back(path);
    run.choose("mnuOuvrir");
    ASSERT_TRUE(passes.waitUntilHeldAt(1));
    passes.release(1);
    ASSERT_TRUE(passes.waitUntilHeldAt(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.image()->coarsePass() == 2; }));
    EXPECT_NE(Snapshot::of(run), before); // the coarse picture shows
    passes.release(8);
    ASSERT_TRUE(run.waitForLoad());
    ASSERT_EQ(run.ui.texts().size(), 2);
    EXPECT_EQ(run.ui.texts()[1].toStdString(),
              ("Ouverture annulée\nImage endommagée ou incomplète : le fichier s'arrête avant la "
               "fin de l'image. (" +
               path + ")")
                  .toStdString());
    EXPECT_EQ(Snapshot::of(run), before);
}

// All or nothing: whatever ends the load early, and whatever the user did with the view meanwhile,
// the picture, names, title, view and the capture under way come back exactly.
TEST_F(LoadingView, DamageOrCancelAtAnyRowGivesEverythingBack) {
    rememberCoordinateSystem(NoCoordinateSystem);
    run.openPicture(run.makePicture("carte.bmp", {500, 450}));
    run.choose("mnuZoomp");
    run.bar("HScroll1")->setValue(40);
    run.choose("mnuTraitement");
    QTest::mouseClick(run.app.cmdInfo().findChild<QPushButton*>("cmdSuivant"), Qt::LeftButton);
    RunningApp::settle();
    run.pressImage({60, 70});
    for (const auto& [field, text] : {std::pair{"Text3", "100"}, std::pair{"Text4", "200"}})
        QTest::keyClicks(run.app.FrmTraitement().findChild<QLineEdit*>(field), text);
    QTest::mouseClick(run.app.FrmTraitement().findChild<QPushButton*>("cmdValider"),
                      Qt::LeftButton);
    RunningApp::settle();
    ASSERT_EQ(run.app.vars.PointCount, 1);
    const Snapshot before = Snapshot::of(run);
    ASSERT_EQ(before.markers, 1u);
    ASSERT_EQ(before.cursor, Qt::CrossCursor);

    const QString jpeg = tallJpeg();
    const auto cutAt = [&](double share) {
        QFile original(jpeg);
        EXPECT_TRUE(original.open(QIODevice::ReadOnly));
        const QString path = run.dir.filePath(QString("coupee-%1.jpg").arg(share));
        QFile cut(path);
        EXPECT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(original.read(qint64(original.size() * share)));
        return path;
    };
    struct Case {
        const char* what;
        QString file;
        std::function<void()> end; // what ends the load once the user has moved the view
        const char* message;
    };
    const Case cases[] = {
        {"data ends at 30 %", cutAt(0.3), [&] { held->release(); },
         "Ouverture annulée\nImage endommagée ou incomplète : "},
        {"data ends at 80 %", cutAt(0.8), [&] { held->release(); },
         "Ouverture annulée\nImage endommagée ou incomplète : "},
        {"the cancel button", jpeg, [&] { QTest::mouseClick(progress(), Qt::LeftButton); },
         "Ouverture annulée"},
        {"Esc", jpeg, [&] { QTest::keyClick(&run.main(), Qt::Key_Escape); }, "Ouverture annulée"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        held.emplace(1);
        run.ui.messages.clear();
        openHeld(c.file);
        ASSERT_NE(Snapshot::of(run), before); // the new picture shows
        EXPECT_FALSE(run.app.vars.PickingActive);
        run.choose("mnuZoomp");
        run.bar("VScroll1")->setValue(30);
        c.end();
        ASSERT_TRUE(run.waitForLoad());
        ASSERT_EQ(run.ui.texts().size(), 2);
        EXPECT_EQ(run.ui.texts()[0], "Un fichier est déjà ouvert, continuer ?");
        EXPECT_TRUE(run.ui.texts()[1].startsWith(QString::fromUtf8(c.message)))
            << run.ui.texts()[1].toStdString();
        EXPECT_EQ(Snapshot::of(run), before);
        EXPECT_FALSE(progress()->isVisible());
    }
    // The capture goes on where it was: the next click is point 2.
    run.pressImage({300, 70});
    EXPECT_TRUE(run.app.FrmTraitement.isLoaded());
    EXPECT_EQ(run.app.vars.PointCount, 1);
}

// The first picture of the run proving damaged partway: the window is empty again, as it began.
TEST_F(LoadingView, AFirstPictureDamagedPartwayLeavesTheWindowAsItStarted) {
    const Snapshot before = Snapshot::of(run);
    QFile whole(tallJpeg());
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(run.dir.filePath("coupee.jpg"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(whole.size() / 2));
    cut.close();
    openHeld(cut.fileName());
    EXPECT_TRUE(run.image()->isVisible());
    EXPECT_TRUE(run.action("mnuZoomp")->isEnabled());

    held->release();
    ASSERT_TRUE(run.waitForLoad());
    EXPECT_EQ(Snapshot::of(run), before);
    EXPECT_EQ(run.main().windowTitle(), "Quivel Ver 2.0");
    EXPECT_FALSE(run.image()->isVisible()); // the background again, no empty viewport
    for (const char* zoom : {"mnuZoomp", "mnuZoomm", "mnuZoomEq", "mnuZoomAjuste"})
        EXPECT_FALSE(run.action(zoom)->isEnabled()) << zoom;
}

// The capture and another open wait for the end of the load, and say so.
TEST_F(LoadingView, CaptureAndOpenWaitForTheLoad) {
    rememberCoordinateSystem(NoCoordinateSystem);
    openHeld(tallJpeg());
    run.choose("mnuTraitement");
    run.ui.fileNames.push_back(run.makePicture("autre.bmp", {20, 20}));
    run.choose("mnuOuvrir");
    EXPECT_EQ(run.ui.texts(),
              (QStringList{"L'image est en cours de chargement : le traitement commencera à la "
                           "fin du chargement.",
                           "Une image est en cours d'ouverture : attendez la fin du chargement "
                           "ou annulez-le."}));
    EXPECT_FALSE(run.app.cmdInfo.isLoaded());
    EXPECT_EQ(run.ui.fileNames.size(), 1u); // the dialog was not shown

    // The load ends while the About window has the main one closed: the capture waits for it.
    run.choose("mnuAbout");
    ASSERT_FALSE(run.main().isEnabled());
    held->release();
    ASSERT_TRUE(run.waitForLoad());
    EXPECT_EQ(run.ui.texts().size(), 2);
    QTest::mouseClick(run.app.frmAbout().findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
    RunningApp::settle();
    // Now the capture starts as it always does.
    ASSERT_EQ(run.ui.texts().size(), 3);
    EXPECT_EQ(run.ui.texts()[2], "Commencer le traitement ?");
    EXPECT_TRUE(run.app.cmdInfo.isLoaded());
}

TEST(OpenCommand, KeepsTheFilesOwnPixelGrid) {
    RunningApp run;
    // 3 x 2 picture whose JPEG carries an EXIF "rotate 90°" tag: it must open 3 x 2, unrotated.
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG", 100);
    }
    // APP1 "Exif", little-endian TIFF header, one IFD entry: Orientation (0x0112) = 6.
    const char exif[] = "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0";
    QByteArray segment("\xff\xe1", 2);
    const int length = int(sizeof exif - 1) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(exif, sizeof exif - 1);
    jpeg.insert(2, segment);
    QFile file(run.dir.filePath("rotated.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
    file.close();

    QImageReader check(file.fileName());
    check.setAutoTransform(true);
    ASSERT_EQ(check.read().size(), QSize(2, 3)) << "the fixture must carry a working rotation tag";

    run.openPicture(file.fileName());
    EXPECT_EQ(run.app.vars.ImageWidth, 3);
    EXPECT_EQ(run.app.vars.ImageHeight, 2);
}

TEST(Scrolling, PictureOffsetIsAlwaysMinusTheBarsValue) {
    RunningApp run;
    run.openPicture(run.makePicture("big.bmp", {1000, 800}));
    QScrollBar* h = run.bar("HScroll1");
    QScrollBar* v = run.bar("VScroll1");
    ASSERT_TRUE(h->isVisible());
    ASSERT_TRUE(v->isVisible());
    EXPECT_EQ(h->minimum(), 0);
    EXPECT_EQ(h->maximum(), 1000 - (416 - 1 - 17));
    EXPECT_EQ(v->maximum(), 800 - (394 - 1 - 17));
    const int border = run.image()->parentWidget()->property("frameWidth").toInt();

    const auto offsetMatches = [&] {
        return run.image()->pos() == QPoint(border - h->value(), border - v->value());
    };
    // Arrow clicks, a drag of the thumb, the wheel, a resize and a repaint.
    QTest::mouseClick(h, Qt::LeftButton, {}, QPoint(h->width() - 5, h->height() / 2));
    EXPECT_EQ(h->value(), 1);
    EXPECT_TRUE(offsetMatches());
    h->setSliderDown(true);
    h->setSliderPosition(50);
    h->setSliderDown(false);
    EXPECT_EQ(h->value(), 50);
    EXPECT_TRUE(offsetMatches());
    QWheelEvent wheel(QPointF(10, 10), run.image()->mapToGlobal(QPointF(10, 10)), {}, {0, -120},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(run.image(), &wheel);
    EXPECT_GT(v->value(), 0);
    EXPECT_TRUE(offsetMatches());
    const QPoint scrolled(h->value(), v->value());
    run.main().resize(run.main().size() + QSize(30, 20));
    RunningApp::settle();
    run.main().Form_Paint();
    EXPECT_EQ(QPoint(h->value(), v->value()), scrolled); // a layout keeps the offsets
    EXPECT_TRUE(offsetMatches());
    EXPECT_EQ(h->maximum(), 1000 - (446 - 1 - 17));

    // Far corner: the last column and row are in view and can be pointed at.
    h->setValue(h->maximum());
    v->setValue(v->maximum());
    EXPECT_TRUE(offsetMatches());
    const QRect shown = run.image()->visibleRegion().boundingRect();
    EXPECT_EQ(shown.bottomRight(), QPoint(999, 799));
    QTest::mouseMove(run.image(), QPoint(999, 799));
    EXPECT_EQ(run.app.vars.PickX, 999);
    EXPECT_EQ(run.app.vars.PickY, 799);
}

TEST(Zoom, StepsFromTheNaturalSizeAndKeepWithinBounds) {
    RunningApp run;
    run.openPicture(run.makePicture("z.bmp", {400, 300}));
    struct Step {
        const char* item;
        QSize size;
        double zoom;
    };
    const Step steps[] = {
        {"mnuZoomp", {440, 330}, 1.1},  {"mnuZoomp", {484, 363}, 1.2100000000000002},
        {"mnuZoomEq", {400, 300}, 1.0}, {"mnuZoomm", {364, 273}, 1 / 1.1},
        {"mnuZoomp", {400, 300}, 1.0},
    };
    for (const auto& s : steps) {
        run.choose(s.item);
        EXPECT_EQ(run.image()->size(), s.size) << s.item;
        EXPECT_EQ(QSize(run.app.vars.ImageWidth, run.app.vars.ImageHeight), s.size) << s.item;
        EXPECT_EQ(run.main().ZoomFactor, s.zoom) << s.item;
    }
    // Pointer mapping after one and ten enlargements.
    run.choose("mnuZoomp");
    QTest::mouseMove(run.image(), QPoint(100, 0));
    EXPECT_EQ(run.app.vars.PickX, 90);
    for (int i = 0; i < 9; ++i)
        run.choose("mnuZoomp");
    EXPECT_EQ(run.image()->width(), 1037); // round(400 x 1.1^10)
    run.bar("HScroll1")->setValue(run.bar("HScroll1")->maximum());
    run.bar("VScroll1")->setValue(0);
    QTest::mouseMove(run.image(), QPoint(1036, 5));
    EXPECT_EQ(run.app.vars.PickX, 399);

    // A step that would shrink a side below one pixel is refused and changes nothing.
    RunningApp small;
    small.openPicture(small.makePicture("thin.bmp", {10, 2}));
    for (int i = 0; i < 20; ++i) // 2 x 1.1^-15 still rounds to 1 pixel; the 16th step would not
        small.choose("mnuZoomm");
    const Snapshot before = Snapshot::of(small);
    small.choose("mnuZoomm");
    EXPECT_EQ(Snapshot::of(small), before);
    EXPECT_EQ(small.image()->height(), 1);
}

TEST(Zoom, ItemsAreEnabledOnlyByASuccessfulOpen) {
    RunningApp run;
    run.ui.fileNames.push_back(QString());
    run.choose("mnuOuvrir");
    EXPECT_FALSE(run.action("mnuZoomp")->isEnabled());
    run.openPicture(run.makePicture("ok.bmp", {20, 20}));
    EXPECT_TRUE(run.action("mnuZoomp")->isEnabled());
    run.openPicture(QString());
    EXPECT_TRUE(run.action("mnuZoomp")->isEnabled());
}

} // namespace
} // namespace quivel::testing
