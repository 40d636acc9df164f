#include "app/application.h"
#include "app/command_line.h"
#include "app/navy.h"
#include "support/scripted_ui.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quivel::testing {
namespace {

struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
    bool ended = false;
};

// The program itself, as a shell starts it, with no display at all: what prints and ends must
// neither need one nor open a window (a window would wait here until the bound).
ProgramRun runProgram(const QStringList& arguments, const char* platform) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    // A folder of the user's own, as a desktop session gives one: Qt says nothing about it.
    static QTemporaryDir runtime;
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.remove(QStringLiteral("LC_ALL"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUIVEL_PROGRAM), arguments);
    ProgramRun run;
    run.ended = process.waitForFinished(20000);
    if (!run.ended) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Help, version and mistakes end on the terminal, in French, before any window.
TEST(CommandLine, HelpVersionAndMistakesPrintAndEnd) {
    struct Case {
        const char* what;
        QStringList arguments;
        // xcb without a display would abort: the case must not make a window system connection.
        const char* platform;
        int status;
        QStringList inOutput; // each is in standard output
        QString errorStart;   // standard error starts with it; empty: nothing on standard error
    };
    const QStringList help = {"Utilisation", "--version", "[image]", "L'image à ouvrir"};
    const Case cases[] = {
        {"--help", {"--help"}, "xcb", 0, help, {}},
        {"-h", {"-h"}, "xcb", 0, help, {}},
        {"--help after a picture", {"carte.jpg", "--help"}, "xcb", 0, help, {}},
        {"--version", {"--version"}, "xcb", 0, {"Quivel 2.0\n"}, {}},
        {"-v", {"-v"}, "xcb", 0, {"Quivel 2.0\n"}, {}},
        // Unknown options are told once the toolkit has taken its own out, so it starts.
        {"unknown option",
         {"--zoom=2", "carte.jpg"},
         "offscreen",
         2,
         {},
         "quivel : Option inconnue"},
        {"unknown short option", {"-x"}, "offscreen", 2, {}, "quivel : Option inconnue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = runProgram(c.arguments, c.platform);
        ASSERT_TRUE(run.ended) << "the program did not end by itself";
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        for (const QString& part : c.inOutput)
            EXPECT_TRUE(run.out.contains(part)) << part.toStdString() << " not in:\n"
                                                << run.out.toStdString();
        // Qt's own lines are French too.
        for (const char* english : {"Usage", "Displays", "Arguments:"})
            EXPECT_FALSE((run.out + run.err).contains(english))
                << run.out.toStdString() << run.err.toStdString();
        if (c.errorStart.isEmpty()) {
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        } else {
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
            EXPECT_TRUE(run.err.startsWith(c.errorStart)) << run.err.toStdString();
            // And how it should have been written.
            EXPECT_TRUE(run.err.contains("Utilisation")) << run.err.toStdString();
        }
    }
}

// Pictures named on the command line: the first opens once the main window shows, a second is
// told about, and one that cannot be opened says which and why, as an error.
TEST(CommandLine, PicturesNamedOpenTheFirstAndTellWhatFails) {
    QTemporaryDir dir;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString first = dir.filePath("carte.png");
    const QString second = dir.filePath("autre carte.png");
    ASSERT_TRUE(picture.save(first) && picture.save(second));
    const QString missing = dir.filePath("absente.jpg");
    const QString folder = dir.filePath("dossier.jpg");
    ASSERT_TRUE(QDir().mkdir(folder));
    struct Case {
        const char* what;
        QStringList arguments; // relative to the folder
        QString opened;        // the picture shown at the end; empty for none
        QStringList messages;  // every message's text, in order
        QList<int> styles;
    };
    std::vector<Case> cases = {
        {"one picture", {"carte.png"}, first, {}, {}},
        {"two pictures",
         {"carte.png", "autre carte.png"},
         first,
         {"Quivel ouvre une image à la fois : seule « " + first +
          " » est ouverte.\n"
          "Non ouverte : « " +
          second + " »."},
         {vbInformation}},
        {"missing file",
         {"absente.jpg"},
         {},
         {"Ouverture annulée\nFichier illisible : aucun fichier ou dossier de ce nom. (" + missing +
          ")"},
         {vbCritical}},
        {"a folder, not a file",
         {"dossier.jpg"},
         {},
         {"Ouverture annulée\nFichier illisible : ce n'est pas un fichier ordinaire. (" + folder +
          ")"},
         {vbCritical}},
    };
    // Root reads any file: only another user meets a file it may not read.
    const QString locked = dir.filePath("verrouillee.png");
    if (::geteuid() != 0) {
        ASSERT_TRUE(picture.save(locked));
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
        cases.push_back({"file without read permission",
                         {"verrouillee.png"},
                         {},
                         {"Ouverture annulée\nFichier illisible : accès refusé (permissions "
                          "insuffisantes). (" +
                          locked + ")"},
                         {vbCritical}});
    }
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedUi ui;
        const CommandLineRequest request = readCommandLine(QStringList{"quivel"} + c.arguments);
        ASSERT_FALSE(request.endsAtOnce());
        Application app{QString()};
        app.endProgram = [] {};
        app.fileToOpen = request.picture;
        app.noticeAtStart = leftOutNotice(request);
        app.start();
        QTRY_VERIFY_WITH_TIMEOUT(app.navy.isLoaded() && !app.navy().loading() &&
                                     (app.navy().ImageOpen || ui.messages.size() > 0),
                                 8000);
        QTest::qWait(50); // nothing more comes
        EXPECT_EQ(ui.texts(), c.messages);
        for (std::size_t i = 0; i < ui.messages.size() && i < std::size_t(c.styles.size()); ++i)
            EXPECT_EQ(ui.messages[i].style, c.styles[int(i)]);
        EXPECT_EQ(app.vars.ImageFileName, c.opened);
        EXPECT_EQ(app.navy().ImageOpen != 0, !c.opened.isEmpty());
    }
    QDir::setCurrent(before);
}

} // namespace
} // namespace quivel::testing
