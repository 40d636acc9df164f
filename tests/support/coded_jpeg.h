#pragma once
// Colour JPEGs of every coded layout the loader keeps as planes, written at test time by cjpeg,
// and the picture libjpeg-turbo's own RGB decode (djpeg) gives of them, held as a raster with its
// reductions: what the planes must show, pixel for pixel.

#include "picture/picture.h"

#include <QDir>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace quivel::testing {

struct JpegLayout {
    const char* name;
    QSize size;
    QStringList options; // cjpeg's
    int bands;           // forced on the decoder while it loads; 0 leaves its own choice
};

// 4:2:0, 4:2:2 and 4:4:4, odd and tiny sides, restart markers decoded in bands, progressive.
const std::vector<JpegLayout>& jpegLayouts();

// The layout's file in dir, from random-looking pixels (strong chroma in every 2 x 2 block).
QString writeJpeg(const QDir& dir, const JpegLayout& layout);

// djpeg's RGB decode of the file, as Format_RGB32.
QImage libjpegRgb(const QString& path);

// The file loaded as the program loads it, decoded in the layout's number of bands.
std::shared_ptr<const Picture> layoutPicture(const QString& path, const JpegLayout& layout);

// The file as a picture held the old way: djpeg's RGB and the reductions built from it.
std::shared_ptr<const Picture> rgbPicture(const QString& path);

} // namespace quivel::testing
