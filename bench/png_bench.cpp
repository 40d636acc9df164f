#include "png_bench.h"

#include "map_pictures.h"
#include "reader_race.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>

namespace quivel::bench {
namespace {

const char* const PngFirstRows = "png 8000x6000 first rows";
const char* const PngWhole = "png 8000x6000 whole";
constexpr QSize PngSize(8000, 6000);

// The map scan of that size saved as an RGB PNG, so that it holds a scan's detail; kept between
// runs.
QString pngPicture(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("map-8000x6000.png"));
    if (QFile::exists(path))
        return path;
    const QImage picture = QImage(mapPicture(dir, PngSize)).convertToFormat(QImage::Format_RGB888);
    QSaveFile file(path);
    if (picture.isNull() || !file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") ||
        !file.commit())
        qFatal("could not write %s", qPrintable(path));
    return path;
}

} // namespace

void registerPngBenchmarks(const QString& picturesDir) {
    registerOpenAgainstQtsReader(pngPicture(picturesDir), PngFirstRows, PngWhole);
}

std::vector<RatioRow> pngRows() {
    return {
        {"first rows of a 8000x6000 PNG (ref: Qt)", PngFirstRows, 0.05},
        {"open 8000x6000 PNG, with reductions (ref: Qt)", PngWhole, 1.0},
    };
}

} // namespace quivel::bench
