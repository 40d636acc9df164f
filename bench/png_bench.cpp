/*
 * Saves the 8000 x 6000 map scan in the pictures directory as an RGB PNG and as an
 * Adam7-interlaced PNG, reusing either file once it exists, and registers a first-rows and a
 * whole-open benchmark for each against Qt's reader. The interlaced file is made from the plain
 * PNG, so that one is written first. pngRows gives the table a label and a target for each
 * benchmark name: 0.05 for the first rows or first pass, 1.0 for the whole open.
 */
#include "png_bench.h"

#include "map_pictures.h"
#include "reader_race.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <vector>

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
    // QSaveFile replaces path only on commit, so a failed write leaves no partial file for a later
    // QFile::exists to accept.
    QSaveFile file(path);
    if (picture.isNull() || !file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") ||
        !file.commit())
        qFatal("could not write %s", qPrintable(path));
    return path;
}

const char* const InterlacedFirstPass = "interlaced png 8000x6000 first pass";
const char* const InterlacedWhole = "interlaced png 8000x6000 whole";

// The same scan interlaced, through libpng, as Qt's writer makes no interlaced file.
QString interlacedPngPicture(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("map-8000x6000-interlaced.png"));
    if (QFile::exists(path))
        return path;
    QImage picture = QImage(pngPicture(dir)).convertToFormat(QImage::Format_RGB888);
    // Written under a ".part" name and renamed at the end, so an unfinished file is never taken as
    // done.
    const QString part = path + QStringLiteral(".part");
    FILE* out = std::fopen(QFile::encodeName(part).constData(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is non-null only when png is, so png_jmpbuf(png) is valid here; a libpng error jumps
    // back to this setjmp and ends in qFatal.
    if (picture.isNull() || !out || !info || setjmp(png_jmpbuf(png)))
        qFatal("could not write %s", qPrintable(path));
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Each row points into picture's RGB888 scan lines, three bytes a pixel as PNG_COLOR_TYPE_RGB
    // at depth 8 needs, so picture must live until png_write_image returns.
    std::vector<png_bytep> rows(std::size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y)
        rows[std::size_t(y)] = picture.scanLine(y);
    png_write_image(png, rows.data()); // all seven passes
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(out) != 0 || !QFile::rename(part, path))
        qFatal("could not write %s", qPrintable(path));
    return path;
}

} // namespace

void registerPngBenchmarks(const QString& picturesDir) {
    registerOpenAgainstQtsReader(pngPicture(picturesDir), PngFirstRows, PngWhole);
    registerOpenAgainstQtsReader(interlacedPngPicture(picturesDir), InterlacedFirstPass,
                                 InterlacedWhole);
}

std::vector<RatioRow> pngRows() {
    return {
        {"first rows of a 8000x6000 PNG (ref: Qt)", PngFirstRows, 0.05},
        {"open 8000x6000 PNG, with reductions (ref: Qt)", PngWhole, 1.0},
        {"first pass of a 8000x6000 interlaced PNG (ref: Qt)", InterlacedFirstPass, 0.05},
        {"open 8000x6000 interlaced PNG, passes shown (ref: Qt)", InterlacedWhole, 1.0},
    };
}

} // namespace quivel::bench
