// The world files the program asks about are those GDAL reads before ours: measured here by
// putting a world file under each name GDAL might try beside a small picture of each kind the
// program opens, and asking gdalinfo which file placed it.

#include "georef/sidecars.h"
#include "support/gdal.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace quivel::testing {
namespace {

QByteArray pictureOf(const QString& extension) {
    if (extension == QLatin1String("gif"))
        // One white pixel: Qt writes no GIF.
        return QByteArray::fromHex(
            "47494638396101000100800000000000ffffff2c00000000010001000002024401003b");
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, extension.toLatin1().constData())) << extension.toStdString();
    return bytes;
}

// A world file whose pixel width tells which file GDAL read.
QByteArray worldFileOfWidth(int width) {
    return QByteArray::number(width) + "\r\n0\r\n0\r\n-1\r\n100\r\n200";
}

void put(const QDir& folder, const QString& name, const QByteArray& content) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

// Each name under which GDAL might look for a world file beside "plan.<extension>": the first
// and last letters of the extension, the extension, its first two letters, each followed by "w",
// and ".wld", in lower, upper and mixed letters, the whole name in capitals too.
QStringList candidateNames(const QString& extension) {
    const QStringList suffixes = {QString(extension.front()) + extension.back() + QLatin1Char('w'),
                                  extension + QLatin1Char('w'),
                                  extension.left(2) + QLatin1Char('w'), QStringLiteral("wld")};
    QStringList names;
    for (const QString& suffix : suffixes) {
        const QString mixed = suffix.front().toUpper() + suffix.mid(1);
        for (const QString& name :
             {QStringLiteral("plan.") + suffix, QStringLiteral("plan.") + suffix.toUpper(),
              QStringLiteral("plan.") + mixed, QStringLiteral("PLAN.") + suffix.toUpper()})
            if (!names.contains(name))
                names << name;
    }
    return names;
}

// Runs gdalinfo on every picture at once and returns the pixel width it reports for each, 0
// where it found no placement.
std::map<QString, int> widthsGdalReads(const QStringList& pictures) {
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const QString& picture : pictures) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), picture});
    }
    std::map<QString, int> widths;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        QProcess& run = *runs[i];
        if (!run.waitForFinished(60000) || run.exitCode() != 0) {
            ADD_FAILURE() << "gdalinfo (Debian gdal-bin) failed on " << pictures[i].toStdString()
                          << ": " << run.readAllStandardError().toStdString();
            continue;
        }
        const QJsonArray gt = QJsonDocument::fromJson(run.readAllStandardOutput())
                                  .object()
                                  .value("geoTransform")
                                  .toArray();
        widths[pictures[i]] = gt.size() == 6 ? qRound(gt[1].toDouble()) : 0;
    }
    return widths;
}

TEST(WorldFileNames, TheProgramAsksAboutEveryNameGdalReadsBeforeOurs) {
    const QStringList extensions = {"bmp", "jpg", "jpeg", "png", "gif", "tif", "tiff"};
    for (const QString& extension : extensions) {
        SCOPED_TRACE(extension.toStdString());
        const QString picture = QStringLiteral("plan.") + extension;
        const QByteArray pixels = pictureOf(extension);
        const QStringList names = candidateNames(extension);

        // Each name alone beside the picture, then each beside our plan.wld, one folder a case.
        QTemporaryDir root;
        std::map<QString, QString> alone, besideOurs;
        QStringList runs;
        for (const QString& name : names) {
            const QDir folder(root.filePath(name));
            ASSERT_TRUE(QDir().mkpath(folder.path()));
            put(folder, picture, pixels);
            put(folder, name, worldFileOfWidth(2));
            alone[name] = folder.filePath(picture);
            runs << alone[name];
            if (name == QLatin1String("plan.wld"))
                continue;
            const QDir pair(root.filePath(name + QStringLiteral(".pair")));
            ASSERT_TRUE(QDir().mkpath(pair.path()));
            put(pair, picture, pixels);
            put(pair, name, worldFileOfWidth(2));
            put(pair, "plan.wld", worldFileOfWidth(1));
            besideOurs[name] = pair.filePath(picture);
            runs << besideOurs[name];
        }
        const std::map<QString, int> widths = widthsGdalReads(runs);
        const auto reads = [&](const QString& path) {
            const auto found = widths.find(path);
            return found != widths.end() && found->second == 2;
        };

        ASSERT_TRUE(reads(alone["plan.wld"])) << "GDAL does not read our own world file";
        // Where GDAL matches names whatever their letters, which of plan.wld and plan.WLD it
        // takes depends on the order of the folder's listing: both count.
        const bool anyLetters = reads(alone["plan.Wld"]);
        QStringList gdalTakes, programAsks;
        for (const QString& name : names) {
            if (name == QLatin1String("plan.wld"))
                continue;
            const bool sameAsOurs = name.compare("plan.wld", Qt::CaseInsensitive) == 0;
            if (reads(besideOurs[name]) || (sameAsOurs && anyLetters && reads(alone[name])))
                gdalTakes << name;
            if (competingWorldFiles(picture, "plan.wld", {picture, "plan.wld", name})
                    .contains(name))
                programAsks << name;
        }
        EXPECT_EQ(programAsks.join(' ').toStdString(), gdalTakes.join(' ').toStdString());
        // A stale world file GDAL reads first is a real case for every kind.
        EXPECT_FALSE(gdalTakes.isEmpty());
    }
}

} // namespace
} // namespace quivel::testing
