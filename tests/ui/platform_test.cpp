/*
 * Checks fileExists and startProgram against real entries made in a temporary folder. It covers
 * which paths count as an existing file, and starting a program whose folder name is full of shell
 * metacharacters without waiting for it. Each path that cannot start must raise a RuntimeError
 * whose message names that path. Paths are also given with backslash separators, which both
 * functions must accept.
 */
#include "ui/platform.h"

#include "core/runtime.h"
#include "support/program_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quivel {
namespace {

// Turns Qt's forward slashes into backslashes, to check that paths written the Windows way work as
// well.
QString withBackslashes(QString path) {
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

TEST(FileExists, IsTrueForRegularFilesOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("carte.bmp")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("dossier")));
    // A symbolic link to the file, expected to count as a file. A folder, with or without a
    // trailing backslash, must not.
    ASSERT_TRUE(QFile::link(file.fileName(), dir.filePath(QStringLiteral("lien"))));

    struct Case {
        QString path;
        bool exists;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("carte.bmp")), true},
        {withBackslashes(dir.filePath(QStringLiteral("carte.bmp"))), true},
        {dir.filePath(QStringLiteral("lien")), true},
        {dir.filePath(QStringLiteral("dossier")), false},
        {withBackslashes(dir.filePath(QStringLiteral("dossier"))) + QStringLiteral("\\"), false},
        {dir.filePath(QStringLiteral("absent.bmp")), false},
        {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileExists(c.path), c.exists) << c.path.toStdString();
}

TEST(StartProgram, RunsTheProgramItselfWithoutAShellAndWithoutWaiting) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Space, "$" and ";" would all mean something to a shell.
    const QString folder = dir.filePath(QStringLiteral("Outils $HOME; système"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/outil");
    testing::writeMarkerProgram(program);

    // Given with backslashes. startProgram returns at once, and waitForMarker then checks that the
    // program really ran.
    startProgram(withBackslashes(program));

    EXPECT_TRUE(testing::waitForMarker(program));
}

TEST(StartProgram, ThrowsWhenTheProgramCannotStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("texte"));
    testing::writeMarkerProgram(plain, false);

    // An empty path, an absent file, the file written with false, and the folder itself: each must
    // throw a message that contains the path.
    for (const QString& path :
         {QString(), dir.filePath(QStringLiteral("absent")), plain, dir.path()}) {
        try {
            startProgram(path);
            ADD_FAILURE() << "started " << path.toStdString();
        } catch (const RuntimeError& e) {
            EXPECT_FALSE(e.message().isEmpty());
            EXPECT_TRUE(e.message().contains(path)) << e.what();
        }
    }
    // Even after the failed start, nothing may show that the file written with false ran within
    // the wait given.
    EXPECT_FALSE(testing::waitForMarker(plain, 300));
}

} // namespace
} // namespace quivel
