/*
 * Tests the world file writer end to end: computeWorldFileTerms turns three clicked points, each a
 * pixel with its typed ground coordinates, into six terms, formatWorldFile prints them as six
 * lines, and Variables::WriteWorldFile checks the points, asks the user where needed, and writes
 * the world file plus, when a coordinate system and picture are set, a .aux.xml sidecar. The
 * fixture gives each test a temporary folder and a ScriptedUi: ui.choices holds the answers given
 * to the dialogs, and ui.messages records what was shown. snapshot compares the whole folder
 * before and after, to prove that a refused write changes no byte and leaves no stray file.
 * Further cases cover locales, replacement, mirrored points, overflow, unwritable targets, a full
 * disk, another user's file, and GDAL reading the result.
 */
#include "georef/worldfile.h"

#include "georef/coordinate_systems.h"

#include "support/scripted_ui.h"
#include "support/test_files.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quivel {
namespace {

// Infinity and NotANumber are fed into single points to show which inputs reach the computed terms
// and which are only checked or ignored.
constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// Points clicked as instructed on a north-up map, 2.5 ground units per pixel both ways, in no
// declared coordinate system.
Variables completeExample(const QString& worldFile) {
    // Worked through: A = (1087.25 − 837.25) / (110 − 10) = 2.5; E = (340.5 − 590.5) / (120 − 20)
    // = −2.5; C = 837.25 − 2.5 × 10 = 812.25; F = 590.5 + 2.5 × 20 = 640.5. These give
    // completeExampleText.
    Variables v;
    v.CoordinateSystemEpsg = NoCoordinateSystem;
    v.WorldFileName = worldFile;
    v.ImageWidth = 400;
    v.ImageHeight = 300;
    v.GroundX = {837.25, 1087.25, 837.25};
    v.GroundY = {590.5, 590.5, 340.5};
    v.PixelX = {10, 110, 10};
    v.PixelY = {20, 20, 120};
    return v;
}

// The six lines are A, D, B, E, C, F of completeExample, eight decimals each, CRLF between them
// and none after the last.
const QByteArray completeExampleText = "2.50000000\r\n0.00000000\r\n0.00000000\r\n"
                                       "-2.50000000\r\n812.25000000\r\n640.50000000";

using testing::contentOf;
using testing::putFile;

// Each test gets a fresh temporary folder and a fresh ScriptedUi, so messages and choices from one
// test never reach another.
class WorldFileTest : public ::testing::Test {
  protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // Every file and folder under the temporary folder with the bytes of each file, so that a
    // stray temporary file or a touched old file both show.
    QMap<QString, QByteArray> snapshot() const {
        // Maps each path to its bytes, or "<folder>" for a folder; QMap keeps the keys sorted, so
        // two snapshots compare equal only if the same entries exist with the same content.
        QMap<QString, QByteArray> all;
        // Hidden entries are included, so a dot-named temporary file left by a failed write still
        // makes the snapshot differ.
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry = it.nextFileInfo();
            all.insert(entry.filePath(),
                       entry.isDir() ? QByteArray("<folder>") : contentOf(entry.filePath()));
        }
        return all;
    }

    // Asserts that exactly one message was shown: a critical box titled Quivel whose text begins
    // by naming the file in guillemets and contains the reason. ASSERT stops the calling test when
    // the count is wrong, so the front() below is never taken on an empty list.
    void expectOnlyFailureNaming(const QString& file, const QString& reason) const {
        ASSERT_EQ(ui.messages.size(), 1u) << ui.texts().join(" | ").toStdString();
        const auto& shown = ui.messages.front();
        EXPECT_EQ(shown.title, QStringLiteral("Quivel"));
        EXPECT_EQ(shown.style, vbCritical);
        EXPECT_TRUE(shown.text.startsWith(
            QStringLiteral("Le fichier « %1 » n'a pas été écrit : ").arg(file)))
            << shown.text.toStdString();
        EXPECT_TRUE(shown.text.contains(reason)) << shown.text.toStdString();
    }

    QTemporaryDir dir;
    testing::ScriptedUi ui;
};

// A north-up example in no coordinate system: only the world file may appear in the folder, and
// one information message reports its name, its pixel size written with a French decimal comma,
// and the missing system.
TEST_F(WorldFileTest, CompleteExampleIsWrittenAsSixLinesAndReported) {
    Variables v = completeExample(path("carte.wld"));
    v.WriteWorldFile();

    const QByteArray text = contentOf(path("carte.wld"));
    EXPECT_EQ(text, completeExampleText);
    // Five CRLF separators and the last value at the very end, so no line ending follows the sixth
    // line.
    EXPECT_EQ(text.count("\r\n"), 5);
    EXPECT_TRUE(text.endsWith("640.50000000"));
    // Every byte is a digit, a minus, a point or a line ending: no exponent, no comma, no space.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '\r' || c == '\n';
    }));
    EXPECT_EQ(snapshot().keys(), QStringList{path("carte.wld")});

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("Fichier Traité\nÉcrit : carte.wld ; pixel de "
                                                  "2,5 unités ; aucun système de coordonnées."));
    EXPECT_EQ(ui.messages[0].style, vbInformation);
    EXPECT_EQ(ui.messages[0].title, QStringLiteral("Quivel"));
}

// The expected terms are exact bit patterns. Any change to the order of the operations in
// computeWorldFileTerms shifts them, even when the result is still close. A ≈ 606797.07 / 640 ≈
// 948.12 and E ≈ −0.75 / 51.
TEST(WorldFileTerms, ScalesFollowTheOrderOfTheSteps) {
    Variables v;
    v.ImageWidth = 730;
    v.ImageHeight = 400;
    v.GroundX = {495389.86, 1102186.93, 495389.86};
    v.GroundY = {600000.75, 600000.75, 600000};
    v.PixelX = {10, 650, 10};
    v.PixelY = {0, 0, 51};

    const WorldFileTerms terms = computeWorldFileTerms(v);

    EXPECT_EQ(terms.A, 0x1.da0f69fbe76c9p+9);
    EXPECT_EQ(terms.E, -0x1.e1e1e1e1e1e1fp-7);
    EXPECT_EQ(terms.D, 0.0);
    EXPECT_EQ(terms.B, 0.0);
    // Dividing the differences directly lands one bit lower on both, and for A the written
    // text shows it: 948.12042187 instead of 948.12042188.
    EXPECT_NE(terms.A, (v.GroundX[1] - v.GroundX[0]) / (v.PixelX[1] - v.PixelX[0]));
    EXPECT_NE(terms.E, (v.GroundY[2] - v.GroundY[0]) / (v.PixelY[2] - v.PixelY[0]));
    // The last digit of A's printed line depends on that bit, so the written file tells the two
    // orders apart.
    EXPECT_TRUE(formatWorldFile(terms).startsWith("948.12042188\r\n"));
}

// Each value is printed rounded to eight decimals in fixed notation. Values that round to zero
// lose their minus sign, 0.000000006 rounds up to 0.00000001, and 1e15 is printed in full with no
// exponent.
TEST(FormatWorldFile, EveryComputedLineHasEightDecimalsAndNoNegativeZero) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {2.5, "2.50000000"},
        {-2.5, "-2.50000000"},
        {0.000000004, "0.00000000"},
        {-0.000000004, "0.00000000"},
        {-0.0, "0.00000000"},
        {0.000000006, "0.00000001"},
        {0.123456789, "0.12345679"},
        {1234567.25, "1234567.25000000"},
        {-7654321.125, "-7654321.12500000"},
        {1e15, "1000000000000000.00000000"},
    };
    for (const auto& c : cases) {
        const QByteArray line(c.text);
        // The value fills four terms and zero fills two; the expected text puts the zeros on the
        // second and third lines.
        const QByteArray expected =
            line + "\r\n0.00000000\r\n0.00000000\r\n" + line + "\r\n" + line + "\r\n" + line;
        EXPECT_EQ(formatWorldFile({c.value, 0, 0, c.value, c.value, c.value}), expected) << c.text;
    }
}

// A = (1234567.5000004 − 1234567.5) / 100 = 4e-9, which prints as 0.00000000. E = (6543000.75 −
// 6543210.75) / 100 = −2.1. With pixel 0 for points 1 and 3, C and F are those points' own ground
// coordinates.
TEST_F(WorldFileTest, TinyScaleAndSevenDigitCoordinatesAreWrittenInFull) {
    Variables v;
    v.CoordinateSystemEpsg = 2154;
    v.WorldFileName = path("lambert.wld");
    v.ImageWidth = 200;
    v.ImageHeight = 200;
    v.GroundX = {1234567.5, 1234567.5000004, 1234567.5};
    v.GroundY = {6543210.75, 6543210.75, 6543000.75};
    v.PixelX = {0, 100, 0};
    v.PixelY = {0, 0, 100};

    const WorldFileTerms terms = computeWorldFileTerms(v);
    ASSERT_GT(terms.A, 0.0);
    ASSERT_LT(terms.A, 0.000000005);

    // Pixels no scanner makes: written once the user says so.
    ui.choices = {QStringLiteral("Écrire quand même")};
    v.WriteWorldFile();
    EXPECT_EQ(contentOf(v.WorldFileName), "0.00000000\r\n0.00000000\r\n0.00000000\r\n"
                                          "-2.10000000\r\n1234567.50000000\r\n6543210.75000000");
    // Two messages: the question about the implausible pixel size, answered with the scripted
    // choice, then the usual report.
    ASSERT_EQ(ui.headlines().size(), 2);
    EXPECT_TRUE(ui.headlines()[0].startsWith(
        QStringLiteral("Les pixels de l'image seraient de 0 m en largeur et 2,1 m en hauteur")))
        << ui.headlines()[0].toStdString();
    EXPECT_EQ(ui.headlines()[1], QStringLiteral("Fichier Traité"));
}

TEST_F(WorldFileTest, CommaLocaleStillWritesDecimalPoints) {
    // Both the Qt default locale and the C library locale are switched to one with a decimal
    // comma, so a writer that relied on either would print commas.
    const QLocale savedLocale;
    const std::string savedCLocale = std::setlocale(LC_ALL, nullptr);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    const char* cLocale = nullptr;
    // Only the first French or German C locale installed on the machine is used; without one, the
    // test still checks the QLocale side.
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "fr_FR", "de_DE.UTF-8"})
        if ((cLocale = std::setlocale(LC_ALL, name)))
            break;
    SCOPED_TRACE(cLocale ? cLocale : "no comma C locale installed, only QLocale is French");
    if (cLocale) {
        EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    }

    Variables v = completeExample(path("carte.wld"));
    v.WriteWorldFile();

    // Both locales are restored before the comparison, so later tests in the same process see the
    // old ones.
    std::setlocale(LC_ALL, savedCLocale.c_str());
    QLocale::setDefault(savedLocale);
    EXPECT_EQ(contentOf(path("carte.wld")), completeExampleText);
}

// The old file is 4001 bytes, far longer than the new text, so any tail left by writing in place
// instead of replacing would show in the comparison.
TEST_F(WorldFileTest, EachCaptureReplacesThePreviousFileEntirely) {
    putFile(path("carte.wld"), QByteArray(4000, '9') + "\r\n");

    Variables v = completeExample(path("carte.wld"));
    // C = 1234567.125 − 2.5 × 10 = 1234542.125 and F = 7654321.5 + 2.5 × 20 = 7654371.5.
    v.GroundX = {1234567.125, 1234817.125, 1234567.125};
    v.GroundY = {7654321.5, 7654321.5, 7654071.5};
    v.WriteWorldFile();
    EXPECT_EQ(contentOf(path("carte.wld")), "2.50000000\r\n0.00000000\r\n0.00000000\r\n"
                                            "-2.50000000\r\n1234542.12500000\r\n7654371.50000000");

    completeExample(path("carte.wld")).WriteWorldFile();
    EXPECT_EQ(contentOf(path("carte.wld")), completeExampleText);
    // After two replacements, only the world file remains in the folder.
    EXPECT_EQ(snapshot().keys(), QStringList{path("carte.wld")});
    EXPECT_EQ(ui.headlines(), QStringList(2, QStringLiteral("Fichier Traité")));
}

// Each change moves point 2's Y or point 3's X off the north-up grid, so the user is asked; "Écrire
// nord en haut" keeps the north-up file.
TEST_F(WorldFileTest, ValuesThatDoNotEnterTheTermsLeaveTheNorthUpFileAlone) {
    // The north-up terms take X from points 1 and 2 and Y from points 1 and 3, so these values
    // reach only the check that asks the question.
    struct Case {
        const char* what;
        void (*change)(Variables&);
    };
    const Case cases[] = {
        {"GroundY[1] far away", [](Variables& v) { v.GroundY[1] = -1e300; }},
        {"GroundY[1] not a number", [](Variables& v) { v.GroundY[1] = NotANumber; }},
        {"PixelY[1] on another row", [](Variables& v) { v.PixelY[1] = 250; }},
        {"PixelY[1] infinite", [](Variables& v) { v.PixelY[1] = Infinity; }},
        {"GroundX[2] far away", [](Variables& v) { v.GroundX[2] = 1e300; }},
        {"GroundX[2] not a number", [](Variables& v) { v.GroundX[2] = NotANumber; }},
        {"PixelX[2] in point 2's column", [](Variables& v) { v.PixelX[2] = v.PixelX[1]; }},
        {"PixelX[2] infinite", [](Variables& v) { v.PixelX[2] = -Infinity; }},
    };
    // The file is removed first, so its content can only come from this case's write.
    for (const auto& c : cases) {
        QFile::remove(path("carte.wld"));
        Variables v = completeExample(path("carte.wld"));
        c.change(v);
        ui.messages.clear();
        ui.choices = {QStringLiteral("Écrire nord en haut")};
        v.WriteWorldFile();
        EXPECT_EQ(contentOf(path("carte.wld")), completeExampleText) << c.what;
        // Two messages: the question, then the report once the north-up file is written.
        ASSERT_EQ(ui.messages.size(), 2u) << c.what;
        EXPECT_EQ(ui.messages[0].style, vbQuestion) << c.what;
        // The fourth button, index 3, is "Ne rien écrire", and Escape picks it.
        EXPECT_EQ(ui.messages[0].buttons.value(3), QStringLiteral("Ne rien écrire")) << c.what;
        EXPECT_EQ(ui.messages[0].escapeButton, 3) << c.what;
        EXPECT_EQ(ui.headlines()[1], QStringLiteral("Fichier Traité")) << c.what;
    }
}

// A picture placed mirrored is only written when the user says so; Return corrects point 2.
TEST_F(WorldFileTest, PointTwoLeftOfPointOneIsWrittenOnlyWhenTheUserSaysSo) {
    // With point 2 to the left of point 1, A = (1250 − 1000) / (10 − 110) = −2.5 and C = 1000 +
    // 2.5 × 110 = 1275, which is the text written when the user insists.
    const QString mirrorWarning = QStringLiteral(
        "L'image serait placée retournée ou en miroir : vérifiez l'ordre des points (1 en haut à "
        "gauche, 2 en haut à droite, 3 en bas à gauche).");
    struct Case {
        const char* choice; // nullptr: Return
        const char* written;
        CaptureStep::Kind next;
        int point;
    };
    // Return asks to correct point 2, reported as CorrectPoint with zero-based point 1. Escape and
    // "Ne rien écrire" both end the capture with the old file untouched.
    const Case cases[] = {
        {nullptr, "old", CaptureStep::CorrectPoint, 1},
        {"<Échap>", "old", CaptureStep::Done, 0},
        {"Ne rien écrire", "old", CaptureStep::Done, 0},
        {"Écrire quand même",
         "-2.50000000\r\n0.00000000\r\n0.00000000\r\n-2.50000000\r\n1275.00000000\r\n640.50000000",
         CaptureStep::Done, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice ? c.choice : "Return");
        putFile(path("carte.wld"), "old");
        ui.messages.clear();
        ui.choices.clear();
        if (c.choice)
            ui.choices.push_back(QString::fromUtf8(c.choice));
        Variables v = completeExample(path("carte.wld"));
        v.PixelX = {110, 10, 110};
        v.GroundX = {1000, 1250, 1000};
        const CaptureStep next = v.WriteWorldFile();

        EXPECT_EQ(contentOf(path("carte.wld")), c.written);
        EXPECT_EQ(next.kind, c.next);
        EXPECT_EQ(next.point, c.point);
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(ui.messages[0].text, mirrorWarning);
        EXPECT_EQ(ui.messages[0].buttons,
                  (QStringList{"Corriger le point 2", "Écrire quand même", "Ne rien écrire"}));
        // One message when nothing is written; the warning plus the report when the file is
        // written.
        EXPECT_EQ(ui.messages.size(), QByteArray(c.written) == "old" ? 1u : 2u);
    }
}

// Each case makes computeWorldFileTerms throw WorldFileError, and WriteWorldFile then leaves the
// folder byte for byte as it was and shows one critical message with the reason.
TEST_F(WorldFileTest, FailedComputationWritesNothingAndSaysWhy) {
    struct Case {
        const char* what;
        void (*change)(Variables&);
        const char* reason;
    };
    const char* sameColumn = "les points 1 et 2 sont dans la même colonne de pixels (le point 2 "
                             "doit être à droite du point 1).";
    const char* sameRow = "les points 1 et 3 sont sur la même ligne de pixels";
    const char* tooLarge = "trop grandes";
    const char* notFinite = "n'est pas un nombre fini";
    const Case cases[] = {
        {"points 1 and 2 in one column", [](Variables& v) { v.PixelX[1] = v.PixelX[0]; },
         sameColumn},
        {"points 1 and 2 are the same point",
         [](Variables& v) {
             v.PixelX[1] = v.PixelX[0];
             v.GroundX[1] = v.GroundX[0];
         },
         sameColumn},
        {"points 1 and 3 in one row", [](Variables& v) { v.PixelY[2] = v.PixelY[0]; }, sameRow},
        {"zero width", [](Variables& v) { v.ImageWidth = 0; }, "la largeur de l'image"},
        {"zero height", [](Variables& v) { v.ImageHeight = 0; }, "la hauteur de l'image"},
        {"ground X difference overflows",
         [](Variables& v) {
             // 1e308 − (−1e308) exceeds the largest double, so the X difference itself is
             // infinite.
             v.GroundX = {1e308, -1e308, 0};
         },
         tooLarge},
        {"ground Y difference times height overflows",
         [](Variables& v) {
             // The Y difference is only 1e306, but multiplied by the height of 300 it gives 3e308,
             // above the largest double, about 1.8e308.
             v.GroundY = {0, 0, 1e306};
         },
         tooLarge},
        {"ground X of column 0 overflows",
         [](Variables& v) {
             // A = 1e305 / 1, and the ground X of column 0 is 0 − 1e305 × 10000 = −1e309, which
             // overflows.
             v.GroundX = {0, 1e305, 0};
             v.PixelX = {10000, 10001, 0};
         },
         tooLarge},
        {"ground Y of row 0 overflows",
         [](Variables& v) {
             // E = −1e305 / 1, and the ground Y of row 0 is 0 + 1e305 × 10000 = 1e309, which
             // overflows.
             v.GroundY = {0, 0, -1e305};
             v.PixelY = {10000, 0, 10001};
         },
         tooLarge},
        {"ground Y of point 1 not a number", [](Variables& v) { v.GroundY[0] = NotANumber; },
         notFinite},
        {"pixel X of point 1 infinite", [](Variables& v) { v.PixelX[0] = Infinity; }, notFinite},
    };
    // The old file has a content of its own, so the snapshot shows that a failed computation
    // neither truncates nor rewrites it.
    const QByteArray oldText = "1.00000000\r\n0.00000000\r\n0.00000000\r\n-1.00000000\r\n0\r\n0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        putFile(path("carte.wld"), oldText);
        const auto before = snapshot();
        ui.messages.clear();
        Variables v = completeExample(path("carte.wld"));
        c.change(v);

        EXPECT_THROW(computeWorldFileTerms(v), WorldFileError);
        v.WriteWorldFile();

        EXPECT_EQ(snapshot(), before);
        expectOnlyFailureNaming(path("carte.wld"), QString::fromUtf8(c.reason));
    }
}

TEST_F(WorldFileTest, UnwritableTargetLeavesEverythingAsItWas) {
    // A folder named carte.wld sits where the file should go, with a file inside it, so replacing
    // it would also lose notes.txt.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("carte.wld")));
    putFile(path("carte.wld/notes.txt"), "kept");
    putFile(path("carte.bmp"), "BM not really a picture");
    putFile(path("ancien.wld"), completeExampleText);

    struct Case {
        const char* target;
        const char* reason;
    };
    // The targets are a name taken by a folder, a path through a regular file, and a folder that
    // does not exist; ancien.wld stays in the snapshot to show no other file is touched.
    const Case cases[] = {
        {"carte.wld", "un dossier porte déjà ce nom."},
        {"carte.bmp/carte.wld", "n'est pas un dossier."},
        {"absent/carte.wld", "n'existe pas."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto before = snapshot();
        ui.messages.clear();
        ui.choices = {QStringLiteral("Abandonner")};

        completeExample(path(c.target)).WriteWorldFile();

        EXPECT_EQ(snapshot(), before);
        expectOnlyFailureNaming(path(c.target), QString::fromUtf8(c.reason));
    }
}

// The sidecar is prepared before any file changes, and written like the world file: a sidecar
// that cannot take the system is named with the reason and keeps its bytes.
TEST_F(WorldFileTest, ASidecarThatCannotBeWrittenIsToldAndKept) {
    // Both cases give a sidecar that cannot take the system, so the world file must not be written
    // either and both files keep their bytes.
    struct Case {
        const char* what;
        QByteArray sidecar;
        QFileDevice::Permissions permissions;
        bool worldFileWritten;
        const char* reason;
    };
    const auto readWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The sidecar's XML is cut off inside an element, and the reason quotes the line where reading
    // stopped.
    const Case cases[] = {
        {"not GDAL's XML", "<PAMDataset><SRS>", readWrite, false,
         "le fichier .aux.xml existant n'est pas celui que GDAL écrit (ligne 1 : "},
        // Seen before the world file changes.
        {"read-only", "<PAMDataset/>", QFileDevice::ReadOwner, false,
         "le fichier existant est en lecture seule.\nAucun fichier n'a été modifié."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path("plan.wld"));
        QFile::remove(path("plan.jpg.aux.xml"));
        putFile(path("plan.jpg.aux.xml"), c.sidecar);
        QFile::setPermissions(path("plan.jpg.aux.xml"), c.permissions);
        const auto before = snapshot();
        ui.messages.clear();
        ui.choices = {QStringLiteral("Abandonner")};

        Variables v = completeExample(path("plan.wld"));
        v.ImageFileName = path("plan.jpg");
        v.CoordinateSystemEpsg = LambertIIEtendu;
        // Moves the points into the range of the declared system, +600000 in X and +2400000 in Y,
        // so the sidecar must be written.
        for (auto* ground : {&v.GroundX, &v.GroundY})
            for (double& value : *ground)
                value += ground == &v.GroundX ? 600000 : 2400000;
        v.WriteWorldFile();

        EXPECT_EQ(contentOf(path("plan.jpg.aux.xml")), c.sidecar);
        EXPECT_EQ(QFile::exists(path("plan.wld")), c.worldFileWritten);
        if (!c.worldFileWritten) {
            EXPECT_EQ(snapshot(), before);
        }
        expectOnlyFailureNaming(path("plan.jpg.aux.xml"), QString::fromUtf8(c.reason));
        ui.choices.clear();
        // Permissions are restored, so the next case starts from a writable sidecar.
        QFile::setPermissions(path("plan.jpg.aux.xml"), readWrite);
    }
}

TEST_F(WorldFileTest, ReadOnlyFolderKeepsTheOldFile) {
    const QString folder = path("lecture");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("lecture")));
    putFile(folder + "/carte.wld", "old\r\n");
    // Read and execute only: new files cannot be created in the folder, though the old file can
    // still be read.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile probe(folder + "/probe");
    // A process that can still create a file here, such as one running as root, ignores folder
    // permissions, so the check would prove nothing and the test is skipped.
    const bool permissionsBind = !probe.open(QIODevice::WriteOnly);
    probe.remove();
    if (permissionsBind) {
        const auto before = snapshot();
        ui.choices = {QStringLiteral("Abandonner")};
        completeExample(folder + "/carte.wld").WriteWorldFile();
        EXPECT_EQ(snapshot(), before);
        expectOnlyFailureNaming(folder + "/carte.wld", QStringLiteral("n'accepte pas"));
    }
    // Write permission is restored before skipping, so the temporary folder can still delete its
    // contents.
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!permissionsBind)
        GTEST_SKIP() << "this user writes through folder permissions (root)";
}

// Points of completeExample typed in Lambert II étendu, for a JPEG beside them: the world file and
// its sidecar are written.
Variables withSidecar(const QString& folder) {
    // Same terms as completeExample, with ground coordinates shifted to 600837.25 and 2400590.5
    // and so on, and a picture named, so a sidecar plan.jpg.aux.xml is due.
    Variables v = completeExample(folder + "/plan.wld");
    v.ImageFileName = folder + "/plan.jpg";
    v.CoordinateSystemEpsg = LambertIIEtendu;
    for (double& x : v.GroundX)
        x += 600000;
    for (double& y : v.GroundY)
        y += 2400000;
    return v;
}

// The files of a capture are checked before the first one changes: whatever can be seen then is
// told with nothing written; each file that cannot be written is named, with its reason.
TEST_F(WorldFileTest, FilesThatCannotBeWrittenAreAllToldBeforeAnyChanges) {
    // Every file that cannot be written is named on its own line, in the order world file then
    // sidecar, followed by a line saying nothing changed.
    struct Case {
        const char* what;
        QFileDevice::Permissions worldFile, sidecar;
        QStringList lines; // of the message, each after the folder
    };
    const auto readWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto readOnly = QFileDevice::ReadOwner;
    const Case cases[] = {
        {"sidecar read-only",
         readWrite,
         readOnly,
         {"/plan.jpg.aux.xml » n'a pas été écrit : le fichier existant est en lecture seule.",
          "Aucun fichier n'a été modifié."}},
        {"both read-only",
         readOnly,
         readOnly,
         {"/plan.wld » n'a pas été écrit : le fichier existant est en lecture seule.",
          "/plan.jpg.aux.xml » n'a pas été écrit : le fichier existant est en lecture seule.",
          "Aucun fichier n'a été modifié."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        putFile(path("plan.wld"), "old");
        putFile(path("plan.jpg.aux.xml"), "<PAMDataset/>");
        QFile::setPermissions(path("plan.wld"), c.worldFile);
        QFile::setPermissions(path("plan.jpg.aux.xml"), c.sidecar);
        const auto before = snapshot();
        ui.messages.clear();
        ui.choices = {QStringLiteral("Abandonner")};

        withSidecar(dir.path()).WriteWorldFile();

        EXPECT_EQ(snapshot(), before);
        ASSERT_EQ(ui.messages.size(), 1u);
        // Lines begin with the folder path, so each is checked only by its ending.
        const QStringList lines = ui.messages[0].text.split('\n');
        ASSERT_GE(lines.size(), c.lines.size()) << ui.messages[0].text.toStdString();
        for (qsizetype i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(lines[i].endsWith(c.lines[i])) << lines[i].toStdString();
        EXPECT_EQ(ui.messages[0].buttons,
                  (QStringList{"Réessayer", "Copier les lignes", "Abandonner"}));
        QFile::setPermissions(path("plan.wld"), readWrite);
        QFile::setPermissions(path("plan.jpg.aux.xml"), readWrite);
    }
}

// A disk that fills up after the world file: the world file is new, the sidecar is not, and the
// message says both; no "Fichier Traité".
TEST_F(WorldFileTest, ADiskFullAfterTheWorldFileIsToldAsItHappened) {
    const QString folder = path("disque");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The small tmpfs is mounted only when QUIVEL_PRIVATE_MOUNTS is set and mount succeeds;
    // otherwise the test is skipped.
    if (!qEnvironmentVariableIsSet("QUIVEL_PRIVATE_MOUNTS") ||
        ::mount("quivel", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (needs root or a user namespace)";
    // The lazy unmount runs on every exit from the test, including a failed ASSERT.
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    // Full, then one page freed: room for the world file alone.
    {
        // Unbuffered 4096-byte writes until one fails fill the file system; truncating to whole
        // pages minus one frees a single page, enough for the world file but not the sidecar as
        // well.
        QFile filler(folder + "/remplissage");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) > 0) {
        }
        ASSERT_TRUE(filler.resize(filler.size() / 4096 * 4096 - 4096));
    }
    ui.choices = {QStringLiteral("Abandonner")};
    // v stays const, and a copy is written, so v still gives the expected terms afterwards.
    const Variables v = withSidecar(folder);
    Variables(v).WriteWorldFile();

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text,
              QStringLiteral("Le fichier « %1/plan.jpg.aux.xml » n'a pas été écrit : le disque est "
                             "plein (ou votre quota d'espace est atteint).\nDéjà écrit : "
                             "plan.wld.\nNon écrit : plan.jpg.aux.xml.\nLes points sont gardés : "
                             "réparez le dossier puis choisissez « Réessayer », ou copiez les "
                             "lignes pour les écrire vous-même.")
                  .arg(folder));
    EXPECT_EQ(ui.messages[0].style, vbCritical);
    EXPECT_EQ(contentOf(folder + "/plan.wld"), formatWorldFile(computeWorldFileTerms(v)));
    // Only the new world file and the filler are left: no sidecar, no temporary file.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"plan.wld", "remplissage"}));
}

// Another user's sidecar, met by an ordinary user (the files written by a probe run as "nobody"):
// refused before the world file changes.
TEST_F(WorldFileTest, AnotherUsersSidecarIsSeenBeforeAnyFileChanges) {
    // Running a probe as another user needs root and setpriv; otherwise the test is skipped.
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (::geteuid() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "needs root and setpriv to write as another user";
    // The folder is opened to everyone, so the probe run as uid 65534 could create plan.wld; only
    // the root-owned sidecar stands in its way.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    putFile(path("plan.jpg.aux.xml"), "<PAMDataset/>");
    const auto before = snapshot();
    QProcess probe;
    // The probe gets pairs of target path and content: the world file, then the sidecar.
    probe.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups",
                          QStringLiteral(QUIVEL_WRITE_PROBE), path("plan.wld"), "1\r\n2",
                          path("plan.jpg.aux.xml"), "<PAMDataset/>"});
    ASSERT_TRUE(probe.waitForFinished(30000));
    // Exit code 1, the refusal on standard output, and an unchanged folder show the sidecar was
    // refused before plan.wld was created.
    EXPECT_EQ(probe.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()),
              QStringLiteral("Le fichier « %1 » n'a pas été écrit : vous n'avez pas le droit de "
                             "modifier ce fichier (il appartient à root).\nAucun fichier n'a été "
                             "modifié.\n")
                  .arg(path("plan.jpg.aux.xml")));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(WorldFileTest, AWorldFileNameOfTheLongestLengthIsWritten) {
    // 251 letters plus ".wld" make a name of 255 bytes once encoded, and the write must still
    // succeed with nothing else left in the folder.
    const QString name = QString(251, QLatin1Char('c')) + QStringLiteral(".wld");
    ASSERT_EQ(QFile::encodeName(name).size(), 255);
    completeExample(path(name)).WriteWorldFile();
    EXPECT_EQ(contentOf(path(name)), completeExampleText);
    EXPECT_EQ(ui.headlines(), QStringList{QStringLiteral("Fichier Traité")});
    EXPECT_EQ(snapshot().keys(), QStringList{path(name)});
}

// gdalinfo -json on a picture; an empty object, with the failure reported, when it does not run.
QJsonObject describeWithGdal(const QString& gdalinfo, const QString& picture) {
    // On failure, the empty object returned has no geoTransform key, and ADD_FAILURE has already
    // marked the test failed.
    QProcess gdal;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps GDAL from leaving a .aux.xml beside the picture.
    env.insert(QStringLiteral("GDAL_PAM_ENABLED"), QStringLiteral("NO"));
    gdal.setProcessEnvironment(env);
    gdal.start(gdalinfo, {QStringLiteral("-json"), picture});
    if (!gdal.waitForFinished(60000) || gdal.exitCode() != 0) {
        ADD_FAILURE() << "gdalinfo failed: " << gdal.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(gdal.readAllStandardOutput()).object();
}

// GDAL, reading the .wld beside a BMP or JPEG, reports the outer corner of the first pixel, half a
// pixel before the centre the world file gives.
TEST_F(WorldFileTest, GdalPlacesThePictureWhereTheWorldFileSays) {
    const QString gdalinfo = QStandardPaths::findExecutable(QStringLiteral("gdalinfo"));
    ASSERT_FALSE(gdalinfo.isEmpty()) << "gdalinfo is missing: install gdal-bin (scripts/deps does)";

    // The same check is made beside a BMP and a JPEG, each with a 40 by 30 picture.
    for (const char* format : {"BMP", "JPEG"}) {
        SCOPED_TRACE(format);
        const QString picture = path(QStringLiteral("carte.") + (format[0] == 'B' ? "bmp" : "jpg"));
        const QString worldFile = picture.chopped(4) + ".wld";
        QFile::remove(worldFile);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(picture, format));
        // Without the world file GDAL has no placement, so the one found below comes from it.
        EXPECT_FALSE(describeWithGdal(gdalinfo, picture).contains("geoTransform"));

        completeExample(worldFile).WriteWorldFile();
        ASSERT_EQ(contentOf(worldFile), completeExampleText);

        const QJsonArray transform =
            describeWithGdal(gdalinfo, picture).value("geoTransform").toArray();
        // The corner is 812.25 − 1.25 = 811 in X and 640.5 + 1.25 = 641.75 in Y; the scales are
        // ±2.5 and the rotations zero.
        const double expected[] = {812.25 - 2.5 / 2, 2.5, 0, 640.5 + 2.5 / 2, 0, -2.5};
        ASSERT_EQ(transform.size(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(transform[i].toDouble(), expected[i],
                        1e-9 * std::max(1.0, std::abs(expected[i])))
                << "term " << i;
    }
}

// Only the suffix after the last dot of the file name is replaced by "wld". A dot in a folder name
// is left alone, a name with no suffix gets ".wld" appended, an uppercase suffix also becomes
// lowercase "wld", and a relative path stays relative.
TEST(WorldFileNameFor, ReplacesTheFileNamesExtension) {
    struct Case {
        const char* picture;
        const char* world;
    };
    const Case cases[] = {
        {"/cartes/plan.jpg", "/cartes/plan.wld"},
        {"/cartes/plan.jpeg", "/cartes/plan.wld"},
        {"/cartes/plan.tif", "/cartes/plan.wld"},
        {"/cartes/plan", "/cartes/plan.wld"},
        {"/cartes.v2/plan", "/cartes.v2/plan.wld"},
        {"/cartes/plan.2024.bmp", "/cartes/plan.2024.wld"},
        {"/a.bmp", "/a.wld"},
        {"/cartes/.jpg", "/cartes/.wld"},
        {"plan.BMP", "plan.wld"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(worldFileNameFor(QString::fromUtf8(c.picture)), QString::fromUtf8(c.world));
}

} // namespace
} // namespace quivel
