/*
 * Draws made-up map scans and keeps them as files. planMap lays out contour rings, rivers and
 * roads, a kilometre grid and place labels from a fixed-seed generator. drawMap paints them in
 * 400-row bands in parallel and adds paper grain, and mapPicture saves the result as a quality-85
 * JPEG. reencodedPicture and tiffPicture derive variants from an existing JPEG through djpeg and
 * cjpeg, or through libtiff. Each of these three returns at once if its file exists. Otherwise it
 * writes under a ".part" name, renames on success and exits the program on any failure.
 */
#include "map_pictures.h"

#include "picture/picture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>
#include <cmath>
#include <iostream>
#include <random>
#include <tiffio.h>
#include <vector>

namespace quivel::bench {
namespace {

struct Stroke {
    QPainterPath path;
    QPen pen;
    // The path's box grown by the pen width on each side, so a band can skip strokes that cannot
    // touch it.
    QRectF bounds;
};

struct Label {
    QString text;
    QFont font;
    QPointF at;
    double angle;
    // A square twelve font sizes out from the anchor in each direction, roomy enough to hold
    // slanted text.
    QRectF bounds;
};

struct Map {
    std::vector<Stroke> strokes;
    std::vector<Label> labels;
};

QString placeName(std::mt19937& random) {
    static const char* const syllables[] = {
        "ber",   "mont", "ville", "sur", "la",  "roche", "val", "beau", "cour", "fon",
        "taine", "neuf", "bois",  "pré", "lac", "saint", "mar", "chal", "gny"};
    // Two to four syllables, picked from the whole table, since the upper bound is its size minus
    // one.
    std::uniform_int_distribution<int> count(2, 4), pick(0, std::size(syllables) - 1);
    QString name;
    for (int i = count(random); i > 0; --i)
        name += QString::fromUtf8(syllables[pick(random)]);
    // The name always has at least two syllables, so it is never empty here.
    name[0] = name[0].toUpper();
    return name;
}

// Everything on the map, in picture coordinates; the number of features follows the area, so a
// small map is like a small piece of the large one.
Map planMap(QSize size) {
    // A fixed seed, so each run with the same library draws the same features for the same size.
    std::mt19937 random(20240611u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // For example, 16000 x 12000 is 192 megapixels, which gives 64 hills, 96 rivers and roads, and
    // 3072 labels.
    const double megapixels = double(size.width()) * size.height() / 1e6;
    auto anywhere = [&] {
        return QPointF(unit(random) * size.width(), unit(random) * size.height());
    };
    Map map;
    auto addStroke = [&](QPainterPath path, QPen pen) {
        const double margin = pen.widthF();
        const QRectF bounds = path.boundingRect().adjusted(-margin, -margin, margin, margin);
        map.strokes.push_back({std::move(path), pen, bounds});
    };

    // Hills: rings of wobbly contour lines, every fifth one thicker.
    for (int hill = 0; hill < std::max(1, int(megapixels / 3)); ++hill) {
        const QPointF centre = anywhere();
        const double phase = unit(random) * 6.3;
        const double stretch = 0.6 + unit(random) * 0.8;
        for (int ring = 1; ring <= 14; ++ring) {
            // Rings sit 40 to 65 pixels apart, redrawn for each ring, so the spacing is uneven.
            const double radius = ring * (40 + unit(random) * 25);
            QPainterPath path;
            for (int i = 0; i <= 160; ++i) {
                const double a = i * 2 * M_PI / 160;
                // Two sine terms bend each ring by up to 18% and 7% of its radius.
                const double r = radius * (1 + 0.18 * std::sin(3 * a + phase) +
                                           0.07 * std::sin(7 * a + ring + phase));
                const QPointF p = centre + QPointF(r * std::cos(a) * stretch, r * std::sin(a));
                i == 0 ? path.moveTo(p) : path.lineTo(p);
            }
            // Rings 5 and 10 use the thick 3.5-pixel pen.
            addStroke(path, QPen(QColor(170, 110, 60), ring % 5 == 0 ? 3.5 : 1.6));
        }
    }
    // Rivers and roads: long meandering curves.
    const int ways = std::max(2, int(megapixels / 2));
    for (int way = 0; way < ways; ++way) {
        // Ways 0, 3, 6 and so on are rivers. The rest are roads.
        const bool river = way % 3 == 0;
        QPainterPath path(anywhere());
        QPointF heading(unit(random) - 0.5, unit(random) - 0.5);
        for (int leg = 0; leg < 40; ++leg) {
            heading += QPointF(unit(random) - 0.5, unit(random) - 0.5) * 0.6;
            // The heading is brought back to unit length, so each leg runs 150 to 400 pixels.
            heading /= std::hypot(heading.x(), heading.y());
            const QPointF from = path.currentPosition();
            const QPointF to = from + heading * (150 + unit(random) * 250);
            // The second control point lies along the new heading, so the curve reaches its end
            // going that way.
            path.cubicTo(from + heading * 60 + QPointF(unit(random) - 0.5, unit(random) - 0.5) * 80,
                         to - heading * 60, to);
        }
        if (river)
            addStroke(path, QPen(QColor(60, 110, 200), 7, Qt::SolidLine, Qt::RoundCap));
        else
            addStroke(path, QPen(QColor(200, 40, 30), 4.5, Qt::SolidLine, Qt::RoundCap));
    }
    // The kilometre grid.
    for (int x = 500; x < size.width(); x += 1000) {
        QPainterPath line(QPointF(x, 0));
        line.lineTo(x, size.height());
        addStroke(line, QPen(QColor(40, 40, 40), 1.2));
    }
    for (int y = 500; y < size.height(); y += 1000) {
        QPainterPath line(QPointF(0, y));
        line.lineTo(size.width(), y);
        addStroke(line, QPen(QColor(40, 40, 40), 1.2));
    }
    // Lettering of places, some of it slanted along the features.
    std::uniform_int_distribution<int> pixelSize(16, 52);
    for (int i = 0; i < int(megapixels * 16); ++i) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixelSize(random));
        font.setItalic(i % 4 == 0);
        const QPointF at = anywhere();
        const double span = font.pixelSize() * 12.0;
        // Every fifth label is tilted between -30 and +30 degrees. Every fourth is italic.
        map.labels.push_back({placeName(random), font, at, i % 5 == 0 ? unit(random) * 60 - 30 : 0,
                              QRectF(at - QPointF(span, span), at + QPointF(span, span))});
    }
    return map;
}

void paintBand(QImage& band, int top, const Map& map) {
    const QRectF area(0, top, band.width(), band.height());
    {
        QPainter painter(&band);
        painter.setRenderHint(QPainter::Antialiasing);
        // The strokes are in picture coordinates, so shifting up by top places them in the band.
        painter.translate(0, -top);
        for (const Stroke& stroke : map.strokes) {
            if (!stroke.bounds.intersects(area))
                continue;
            painter.setPen(stroke.pen);
            painter.drawPath(stroke.path);
        }
        painter.setPen(QColor(25, 25, 25));
        for (const Label& label : map.labels) {
            if (!label.bounds.intersects(area))
                continue;
            // Saving and restoring keeps one label's shift and rotation from carrying over to the
            // next.
            painter.save();
            painter.translate(label.at);
            painter.rotate(label.angle);
            painter.setFont(label.font);
            painter.drawText(QPointF(0, 0), label.text);
            painter.restore();
        }
    }
    // Paper grain, as a scanner sees it.
    quint32 state = 2166136261u ^ quint32(top);
    for (int y = 0; y < band.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(band.scanLine(y));
        for (int x = 0; x < band.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Grain runs from -10 to 10. Green also gets the top four bits minus 8, from -8 to 7,
            // which gives the paper a slight tint.
            const int grain = int(state % 21) - 10;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255),
                           std::clamp(qGreen(p) + grain + int(state >> 28) - 8, 0, 255),
                           std::clamp(qBlue(p) + grain, 0, 255));
        }
    }
}

QImage drawMap(QSize size) {
    const Map map = planMap(size);
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(238, 230, 205));
    // For example, 17000 rows give 43 bands, and the last one, at top 16800, has 200 rows.
    constexpr int BandRows = 400;
    std::vector<int> tops;
    for (int top = 0; top < size.height(); top += BandRows)
        tops.push_back(top);
    // The pointer is taken once, before the workers start. Each band then wraps its own rows of
    // the same buffer.
    uchar* const bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    // Returns only when every band has been painted.
    QtConcurrent::blockingMap(tops, [&](int top) {
        // The band shares the picture's memory; features crossing bands are drawn in each.
        QImage band(bits + top * bytesPerLine, size.width(),
                    std::min(BandRows, size.height() - top), bytesPerLine, QImage::Format_RGB32);
        paintBand(band, top, map);
    });
    return image;
}

} // namespace

QString mapPicture(const QString& dir, QSize size) {
    const QString path =
        QDir(dir).filePath(QStringLiteral("map-%1x%2.jpg").arg(size.width()).arg(size.height()));
    if (QFileInfo::exists(path))
        return path;
    QDir().mkpath(dir);
    std::cerr << "Drawing the test picture " << path.toStdString() << "...\n";
    const QImage map = drawMap(size);
    // Written under another name first, so an interrupted run leaves no half picture behind.
    const QString partial = path + QStringLiteral(".part");
    QImageWriter writer(partial, "jpeg");
    writer.setQuality(85);
    // If the write or the rename fails, the program exits with status 1 and leaves the ".part"
    // file in place.
    if (!writer.write(map) || !QFile::rename(partial, path)) {
        std::cerr << "Cannot write " << path.toStdString() << ": "
                  << writer.errorString().toStdString() << "\n";
        std::exit(1);
    }
    return path;
}

QString reencodedPicture(const QString& source, const QString& suffix, const QStringList& djpeg,
                         const QStringList& cjpeg) {
    // Drops the four-character extension. For example, map-16000x12000.jpg with suffix "grey"
    // becomes map-16000x12000-grey.jpg.
    const QString path = source.chopped(4) + QLatin1Char('-') + suffix + QStringLiteral(".jpg");
    if (QFileInfo::exists(path))
        return path;
    std::cerr << "Re-encoding the test picture as " << path.toStdString() << "...\n";
    const QString partial = path + QStringLiteral(".part");
    QProcess decode;
    QProcess encode;
    // djpeg's output feeds cjpeg's input, and cjpeg writes the partial file.
    decode.setStandardOutputProcess(&encode);
    encode.setStandardOutputFile(partial);
    decode.start(QStringLiteral("djpeg"), djpeg + QStringList{source});
    encode.start(QStringLiteral("cjpeg"),
                 cjpeg + QStringList{QStringLiteral("-quality"), QStringLiteral("85")});
    // Waits with no time limit. Both programs must exit with status 0.
    const bool done = decode.waitForFinished(-1) && encode.waitForFinished(-1) &&
                      decode.exitCode() == 0 && encode.exitCode() == 0;
    if (!done || !QFile::rename(partial, path)) {
        std::cerr << "Cannot re-encode " << source.toStdString() << "\n";
        std::exit(1);
    }
    return path;
}

QString tiffPicture(const QString& source, int stripRows) {
    const QString path = source.chopped(4) + QStringLiteral("-lzw-strips.tif");
    if (QFileInfo::exists(path))
        return path;
    std::cerr << "Writing the test picture as " << path.toStdString() << "...\n";
    const std::atomic<bool> cancel{false};
    const auto picture = loadPicture(source, cancel);
    // The whole picture, as the program's own loader decodes it, read below as 32-bit RGB pixels.
    const QImage map = regionOf(*picture, picture->rect());
    const QString partial = path + QStringLiteral(".part");
    TIFF* tiff = TIFFOpen(QFile::encodeName(partial).constData(), "w");
    bool written = tiff != nullptr;
    if (tiff) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(map.width()));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(map.height()));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(stripRows));
        // A buffer for one full strip, reused for each strip.
        std::vector<uchar> strip(std::size_t(map.width()) * 3 * std::size_t(stripRows));
        for (int first = 0, index = 0; written && first < map.height();
             first += stripRows, ++index) {
            // The last strip may be shorter. For example, 12000 rows in strips of 256 leave a
            // final strip of 224 rows.
            const int rows = std::min(stripRows, map.height() - first);
            uchar* out = strip.data();
            for (int y = first; y < first + rows; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(map.constScanLine(y));
                for (int x = 0; x < map.width(); ++x, out += 3) {
                    out[0] = uchar(qRed(line[x]));
                    out[1] = uchar(qGreen(line[x]));
                    out[2] = uchar(qBlue(line[x]));
                }
            }
            // Passes only the bytes filled in, which matters for a short last strip. A failed
            // write ends the loop.
            written = TIFFWriteEncodedStrip(tiff, uint32_t(index), strip.data(),
                                            tmsize_t(out - strip.data())) >= 0;
        }
        // Closed even after a failed write, before the rename is tried.
        TIFFClose(tiff);
    }
    if (!written || !QFile::rename(partial, path)) {
        std::cerr << "Cannot write " << path.toStdString() << "\n";
        std::exit(1);
    }
    return path;
}

} // namespace quivel::bench
