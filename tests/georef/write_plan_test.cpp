// What lies beside the picture is found, and the files to write planned from the user's answers,
// without a single question: any message box here fails the test.

#include "georef/coordinate_systems.h"
#include "georef/sidecars.h"
#include "georef/world_file_steps.h"
#include "ui/modal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace quivel {
namespace {

// Stands in for the dialogs while planning runs: planning that asks is a fault.
class NoQuestions : public ModalUi {
  public:
    // Installs itself as the modal UI and keeps the one it replaced, so the destructor can put it
    // back; guards must be destroyed in reverse order of creation, which a local on the stack
    // gives.
    NoQuestions() : previous_(setModalUi(this)) {}
    ~NoQuestions() override { setModalUi(previous_); }
    int messageBox(const QString&, const QString& text, int) override {
        ADD_FAILURE() << "asked: " << text.toStdString();
        // Each question records a failure but still returns an answer, so planning can go on and
        // the later expectations still run; No declines whatever was asked.
        return vbNo;
    }
    int ask(const QString&, const Question& question) override {
        ADD_FAILURE() << "asked: " << question.text.toStdString();
        // The escape button is the answer a dismissed dialog would give.
        return question.escapeButton;
    }
    QString openFileName(const QString&, int) override {
        ADD_FAILURE() << "asked for a file";
        // An empty name, as a cancelled file dialog would return.
        return {};
    }

  private:
    ModalUi* previous_;
};

// Six lines joined by CRLF with no final line break; every planned file except a .aux.xml sidecar
// must carry exactly these bytes.
const QByteArray Lines = "1.00000000\r\n0.00000000\r\n0.00000000\r\n-1.00000000\r\n"
                         "100.00000000\r\n200.00000000";

// Builds a GDAL sidecar declaring EPSG:2154 by its WKT, with rest placed after the SRS element;
// with no rest the sidecar holds nothing but the system, which decides whether dropping the system
// drops the whole file.
QByteArray lambert93Sidecar(const QByteArray& rest = {}) {
    return "<PAMDataset>\n  <SRS>" + wktOf(coordinateSystem(2154)) + "</SRS>\n" + rest +
           "</PAMDataset>\n";
}

// The planned files by name; "-" before the name of one that goes.
QStringList namesOf(const WritePlan& plan) {
    QStringList names;
    // A removed plan.jpg.aux.xml shows as "-plan.jpg.aux.xml"; the order follows plan.files, so
    // the expected lists also check the order.
    for (const auto& file : plan.files)
        names << (file.remove ? QStringLiteral("-") : QString()) + QFileInfo(file.path).fileName();
    return names;
}

TEST(WritePlan, IsMadeFromWhatLiesBesideThePictureAndTheAnswersWithoutAQuestion) {
    struct Case {
        const char* what;
        std::map<QString, QByteArray> folder; // beside plan.jpg
        int epsg;
        QStringList competing;      // found, by name
        const char* declaredSystem; // found, empty for none
        QStringList rewritten;      // answered, by name
        bool keepDeclaredSystem;    // answered
        QStringList planned;        // namesOf the plan
        const char* keptSystem;     // in the plan, empty for none
        // True when the plan must take the declared SRS out of a sidecar, checked as
        // removedSrsFrom being non-empty.
        bool srsRemoved;
    };
    const QByteArray metadata = "  <Metadata><MDI key=\"a\">b</MDI></Metadata>\n";
    // In the second case std::map creates "PLAN.JPW" before "plan.jgw", since upper case sorts
    // first, yet the finder must report jgw first, and plan.jpg.bak not at all. In the fifth, a
    // sidecar holding only the SRS, with no system chosen and none kept, is planned for removal.
    const Case cases[] = {
        {"nothing beside, a system chosen",
         {},
         2154,
         {},
         "",
         {},
         false,
         {"plan.wld", "plan.jpg.aux.xml"},
         "",
         false},
        {"competing files found in the order GDAL tries them, one rewritten",
         {{"PLAN.JPW", "x"}, {"plan.jgw", "x"}, {"plan.jpg.bak", "x"}},
         NoCoordinateSystem,
         {"plan.jgw", "PLAN.JPW"},
         "",
         {"PLAN.JPW"},
         false,
         {"plan.wld", "PLAN.JPW"},
         "",
         false},
        {"both competing files rewritten",
         {{"PLAN.JPW", "x"}, {"plan.jgw", "x"}},
         2154,
         {"plan.jgw", "PLAN.JPW"},
         "",
         {"plan.jgw", "PLAN.JPW"},
         false,
         {"plan.wld", "plan.jgw", "PLAN.JPW", "plan.jpg.aux.xml"},
         "",
         false},
        {"none chosen, the declared system goes, the rest stays",
         {{"plan.jpg.aux.xml", lambert93Sidecar(metadata)}},
         NoCoordinateSystem,
         {},
         "Lambert-93 (EPSG:2154)",
         {},
         false,
         {"plan.wld", "plan.jpg.aux.xml"},
         "",
         true},
        {"none chosen, the declared system goes with its sidecar",
         {{"plan.jpg.aux.xml", lambert93Sidecar()}},
         NoCoordinateSystem,
         {},
         "Lambert-93 (EPSG:2154)",
         {},
         false,
         {"plan.wld", "-plan.jpg.aux.xml"},
         "",
         true},
        {"none chosen, the declared system kept: the sidecar is not touched",
         {{"plan.jpg.aux.xml", lambert93Sidecar(metadata)}},
         NoCoordinateSystem,
         {},
         "Lambert-93 (EPSG:2154)",
         {},
         true,
         {"plan.wld"},
         "Lambert-93 (EPSG:2154)",
         false},
        {"a system chosen: the declared one is replaced, nothing to ask",
         {{"plan.jpg.aux.xml", lambert93Sidecar(metadata)}},
         LambertIIEtendu,
         {},
         "",
         {},
         false,
         {"plan.wld", "plan.jpg.aux.xml"},
         "",
         false},
        {"none chosen, a sidecar that is not GDAL's is left as it is",
         {{"plan.jpg.aux.xml", "<Carte/>"}},
         NoCoordinateSystem,
         {},
         "",
         {},
         false,
         {"plan.wld"},
         "",
         false},
    };
    // One guard covers every case, so a dialog in any case fails the test.
    NoQuestions noQuestions;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so one case's files never show up in another.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QDir folder(dir.path());
        for (const auto& [name, content] : c.folder) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Checking the size written ensures the whole fixture is on disk before the finder
            // reads it.
            ASSERT_EQ(file.write(content), content.size());
        }
        const QString picture = folder.filePath(QStringLiteral("plan.jpg"));
        const QString worldFile = folder.filePath(QStringLiteral("plan.wld"));
        // NoCoordinateSystem is passed like an EPSG code and stands for none chosen.
        const CoordinateSystem& system = coordinateSystem(c.epsg);

        const FilesFound found = findFilesBeside(picture, worldFile, system);
        QStringList competing;
        for (const QString& path : found.competing)
            competing << QFileInfo(path).fileName();
        EXPECT_EQ(competing, c.competing);
        EXPECT_EQ(found.declaredSystem, QString::fromUtf8(c.declaredSystem));
        // The declaring file and the declared system's name are found together, and the file is
        // always the picture's .aux.xml.
        EXPECT_EQ(found.declaringSrs.isEmpty(), found.declaredSystem.isEmpty());
        if (!found.declaringSrs.isEmpty()) {
            EXPECT_EQ(found.declaringSrs, auxXmlPathFor(picture));
        }

        // Answers are built from the paths the finder reported, so only found files can be marked
        // rewritten, and they keep the finder's full paths.
        FileAnswers answers{.rewritten = {}, .keepDeclaredSystem = c.keepDeclaredSystem};
        for (const QString& path : found.competing)
            if (c.rewritten.contains(QFileInfo(path).fileName()))
                answers.rewritten << path;
        const WritePlan plan = planFiles(picture, worldFile, Lines, system, std::nullopt, answers);
        EXPECT_EQ(namesOf(plan), c.planned);
        // Sidecars are skipped because their text is XML, not the world-file lines.
        for (const auto& file : plan.files)
            if (!file.path.endsWith(QLatin1String(".aux.xml"))) {
                EXPECT_EQ(file.text, Lines) << file.path.toStdString();
            }
        EXPECT_EQ(plan.keptSystem, QString::fromUtf8(c.keptSystem));
        // A kept system always comes with the file it is kept from.
        EXPECT_EQ(plan.keptSrsFrom.isEmpty(), plan.keptSystem.isEmpty());
        EXPECT_EQ(plan.removedSrsFrom.isEmpty(), !c.srsRemoved);
        // Finding and planning change nothing on disk.
        EXPECT_FALSE(QFileInfo::exists(worldFile));
        // Every fixture must still hold its first bytes, including files planned for rewriting or
        // removal.
        for (const auto& [name, content] : c.folder) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), content) << name.toStdString();
        }
    }
}

// An empty picture path has nothing beside it: the finder reports nothing, and with Lambert-93
// chosen the plan still holds only plan.wld. The /tmp path need not exist.
TEST(WritePlan, FindsNothingBesideAPictureNotYetSaved) {
    NoQuestions noQuestions;
    const FilesFound found =
        findFilesBeside({}, QStringLiteral("/tmp/plan.wld"), coordinateSystem(NoCoordinateSystem));
    EXPECT_TRUE(found.competing.isEmpty());
    EXPECT_TRUE(found.declaringSrs.isEmpty());
    const WritePlan plan = planFiles({}, QStringLiteral("/tmp/plan.wld"), Lines,
                                     coordinateSystem(2154), std::nullopt, {});
    EXPECT_EQ(namesOf(plan), QStringList{"plan.wld"});
}

// A sidecar GDAL cannot read is nothing to ask about, but the system chosen cannot be declared
// in it: planning refuses, naming the file, before anything is written.
TEST(WritePlan, ASidecarThatCannotTakeTheChosenSystemIsRefused) {
    NoQuestions noQuestions;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir folder(dir.path());
    const QString picture = folder.filePath(QStringLiteral("plan.jpg"));
    QFile sidecar(auxXmlPathFor(picture));
    ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
    sidecar.write("<Carte/>");
    sidecar.close();
    const QString worldFile = folder.filePath(QStringLiteral("plan.wld"));
    const FilesFound found = findFilesBeside(picture, worldFile, coordinateSystem(2154));
    // "<Carte/>" is not reported as declaring a system, so nothing about it would be asked.
    EXPECT_TRUE(found.declaringSrs.isEmpty());
    // planFiles must throw WorldFileError; reaching the next line means it planned instead.
    try {
        planFiles(picture, worldFile, Lines, coordinateSystem(2154), std::nullopt, {});
        ADD_FAILURE() << "planned";
    } catch (const WorldFileError& e) {
        // The message must name the sidecar's file.
        EXPECT_TRUE(e.message().contains(QStringLiteral("plan.jpg.aux.xml")))
            << e.message().toStdString();
    }
    // The refusal leaves no world file behind.
    EXPECT_FALSE(QFileInfo::exists(worldFile));
}

} // namespace
} // namespace quivel
