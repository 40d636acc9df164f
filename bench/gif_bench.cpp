#include "gif_bench.h"

#include "map_pictures.h"
#include "reader_race.h"
#include "support/gif_file.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>

namespace quivel::bench {
namespace {

const char* const GifFirstRows = "gif 8000x6000 first rows";
const char* const GifWhole = "gif 8000x6000 whole";
constexpr QSize GifSize(8000, 6000);

// The map scan of that size in 256 colours, dithered by Qt, so that its codes are as varied as a
// scanned map's; kept between runs.
QString gifPicture(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("map-8000x6000.gif"));
    if (QFile::exists(path))
        return path;
    const QImage indexed =
        QImage(mapPicture(dir, GifSize)).convertToFormat(QImage::Format_Indexed8);
    if (indexed.isNull())
        qFatal("could not reduce the map to 256 colours");
    testing::GifLayout layout;
    layout.frame = indexed.size();
    for (int y = 0; y < indexed.height(); ++y)
        layout.indices.insert(layout.indices.end(), indexed.constScanLine(y),
                              indexed.constScanLine(y) + indexed.width());
    QByteArray file = testing::gifFile(layout);
    // The global table written is the encoder's own: put the picture's colours in its place.
    for (int i = 0; i < indexed.colorCount() && i < 256; ++i) {
        const QRgb colour = indexed.color(i);
        file[13 + 3 * i] = char(qRed(colour));
        file[14 + 3 * i] = char(qGreen(colour));
        file[15 + 3 * i] = char(qBlue(colour));
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit())
        qFatal("could not write %s", qPrintable(path));
    return path;
}

} // namespace

void registerGifBenchmarks(const QString& picturesDir) {
    registerOpenAgainstQtsReader(gifPicture(picturesDir), GifFirstRows, GifWhole);
}

std::vector<RatioRow> gifRows() {
    return {
        {"first rows of a 8000x6000 GIF (ref: Qt)", GifFirstRows, 0.05},
        {"open 8000x6000 GIF, with reductions (ref: Qt)", GifWhole, 1.0},
    };
}

} // namespace quivel::bench
