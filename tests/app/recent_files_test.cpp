/*
 * Checks how recent-file entries are labelled and which folder the open dialog starts in.
 * recentLabels is tested on path lists alone, and then through a RunningApp whose mnuRecents menu
 * fills as pictures are opened. The dialog test wraps the modal UI hook so that the file dialog is
 * real while message boxes stay scripted, and puts the scripted hook back afterwards.
 */
#include "app/recent_files.h"
#include "support/running_app.h"
#include "ui/settings.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

TEST(RecentLabels, TellApartFilesOfTheSameName) {
    struct Case {
        const char* what;
        QStringList paths;
        QStringList labels;
    };
    // The expected labels show the folder suffix growing from the last folder until the paths
    // differ, with a leading slash once it reaches the root, and the same number of folders for
    // every file of one name.
    const Case cases[] = {
        {"different names", {"/cartes/plan.jpg", "/cartes/carte.tif"}, {"plan.jpg", "carte.tif"}},
        {"one folder apart",
         {"/cartes/nord/plan.jpg", "/cartes/sud/plan.jpg", "/cartes/nord/carte.tif"},
         {"plan.jpg (nord)", "plan.jpg (sud)", "carte.tif"}},
        {"two folders apart",
         {"/a/2019/plan.jpg", "/b/2019/plan.jpg"},
         {"plan.jpg (/a/2019)", "plan.jpg (/b/2019)"}},
        {"as many folders for all of one name",
         {"/a/x/plan.jpg", "/b/x/plan.jpg", "/c/y/plan.jpg"},
         {"plan.jpg (/a/x)", "plan.jpg (/b/x)", "plan.jpg (/c/y)"}},
        {"one at the top of the disk",
         {"/plan.jpg", "/home/plan.jpg"},
         {"plan.jpg (/)", "plan.jpg (/home)"}},
        {"deep folders, the last ones differ",
         {"/home/u/cartes/2019/nord/plan.jpg", "/home/u/cartes/2020/nord/plan.jpg"},
         {"plan.jpg (2019/nord)", "plan.jpg (2020/nord)"}},
        {"one folder inside the other",
         {"/home/u/plan.jpg", "/home/u/x/plan.jpg"},
         {"plan.jpg (u)", "plan.jpg (x)"}},
        {"the same folder name further up",
         {"/home/x/plan.jpg", "/x/plan.jpg"},
         {"plan.jpg (/home/x)", "plan.jpg (/x)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(recentLabels(c.paths), c.labels);
    }
}

// The menu as the user sees it: two "plan.bmp" told apart, each full path in its status tip.
TEST(RecentLabels, InTheMenuWithTheFullPathInTheStatusTip) {
    RunningApp run;
    ASSERT_TRUE(QDir(run.dir.path()).mkpath("nord") && QDir(run.dir.path()).mkpath("sud"));
    // Two files named plan.bmp in sibling folders, so their labels need the folder to tell them
    // apart.
    const QString north = run.makePicture("nord/plan.bmp", {60, 40});
    const QString south = run.makePicture("sud/plan.bmp", {60, 40});
    run.openPicture(north);
    run.openPicture(south);
    const QList<QAction*> entries = run.main().findChild<QMenu*>("mnuRecents")->actions();
    ASSERT_EQ(entries.size(), 2);
    // The newest entry comes first as &1, and each status tip holds the full path.
    EXPECT_EQ(entries[0]->text(), "&1 plan.bmp (sud)");
    EXPECT_EQ(entries[0]->statusTip(), south);
    EXPECT_EQ(entries[1]->text(), "&2 plan.bmp (nord)");
    EXPECT_EQ(entries[1]->statusTip(), north);
}

// Ctrl+O starts in the folder of the picture shown, whichever way it was opened; with none shown,
// in the folder of the last open.
TEST(OpenDialog, StartsInTheFolderOfThePictureShown) {
    RunningApp run;
    ASSERT_TRUE(QDir(run.dir.path()).mkpath("ailleurs"));
    const QString picture = run.makePicture("carte.bmp", {60, 40});
    // As the command line or a drop opens it: no dialog, and another folder remembered.
    appSettings().setValue(OpenFolderKey, run.dir.filePath("ailleurs"));
    run.main().openPictureFile(picture);
    ASSERT_TRUE(run.waitForLoad());
    ASSERT_EQ(run.app.vars.ImageFileName, picture);

    // The real dialog this time, closed as soon as it shows; the message boxes stay scripted.
    struct RealDialog : ModalUi {
        ModalUi* scripted;
        ModalUi* real;
        int messageBox(const QString& title, const QString& text, int style) override {
            return scripted->messageBox(title, text, style);
        }
        int ask(const QString& title, const Question& question) override {
            return scripted->ask(title, question);
        }
        QString openFileName(const QString& filter, int flags) override {
            return real->openFileName(filter, flags);
        }
    } both;
    // setModalUi returns the hook it replaces; modalUi() is then read as the real one before the
    // wrapper is installed.
    both.scripted = setModalUi(nullptr);
    both.real = &modalUi();
    setModalUi(&both);
    QString startedIn;
    QTimer closer;
    // The dialog is modal, so a 10 ms timer finds it from inside the call, records its folder and
    // rejects it so that mnuOuvrir_Click returns.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                startedIn = dialog->directory().absolutePath();
                dialog->reject();
            }
    });
    closer.start(10);
    run.main().mnuOuvrir_Click();
    closer.stop();
    // Puts the scripted hook back so that message boxes after this point stay scripted.
    setModalUi(both.scripted);
    // Expects the picture's folder, not "ailleurs", even though the picture was opened without the
    // dialog.
    EXPECT_EQ(startedIn, run.dir.path());
}

} // namespace
} // namespace quivel::testing
