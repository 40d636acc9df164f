#include "picture/picture.h"
#include "viewer/picture_drawing.h"

#include "core/runtime.h"
#include "support/coded_picture.h"
#include "support/forced_jpeg_bands.h"
#include "support/held_load.h"
#include "support/load_failure.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sstream>

namespace quivel {
namespace {

QImage pixelsOf(const Picture& picture) {
    return regionOf(picture, picture.rect());
}

// Random-looking pixels, so that a JPEG of them is long enough to be cut short.
QImage noisePicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = 0xff000000u | (state >> 8);
        }
    }
    return image;
}

int largestChannelDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

void appendLittleEndian(QByteArray& bytes, quint32 value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

// Where a GIF's one frame lies on its logical screen; by default the screen is the frame.
struct GifScreen {
    QSize size = QSize(-1, -1); // invalid: the frame's size
    QPoint frameAt;
    int background = 0;   // the index of the screen's background colour
    int transparent = -1; // an index a graphic control extension makes transparent
};

// Qt reads GIF but does not write it. Each pixel goes out as its own 9-bit code, with a clear code
// before the decoder's table would need 10-bit codes.
QByteArray gifFile(const QImage& indexed, const GifScreen& screen = {}) {
    const QSize size = screen.size.isValid() ? screen.size : indexed.size();
    QByteArray gif("GIF89a");
    appendLittleEndian(gif, quint32(size.width()), 2);
    appendLittleEndian(gif, quint32(size.height()), 2);
    gif.append(char(0xf7)).append(char(screen.background)).append('\0'); // 256-colour table
    for (int i = 0; i < 256; ++i) {
        const QRgb colour = indexed.color(i);
        gif.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
    }
    if (screen.transparent >= 0)
        gif.append(QByteArray("!\xf9\x04\x01\0\0", 6))
            .append(char(screen.transparent))
            .append('\0');
    gif.append(',');
    appendLittleEndian(gif, quint32(screen.frameAt.x()), 2);
    appendLittleEndian(gif, quint32(screen.frameAt.y()), 2);
    appendLittleEndian(gif, quint32(indexed.width()), 2);
    appendLittleEndian(gif, quint32(indexed.height()), 2);
    gif.append('\0').append(char(8));

    QByteArray codes;
    quint32 bits = 0;
    int bitCount = 0;
    auto put = [&](quint32 code) {
        bits |= code << bitCount;
        for (bitCount += 9; bitCount >= 8; bitCount -= 8, bits >>= 8)
            codes.append(char(bits & 0xff));
    };
    int sinceClear = 250;
    for (int y = 0; y < indexed.height(); ++y)
        for (int x = 0; x < indexed.width(); ++x) {
            if (sinceClear++ == 250) {
                put(256);
                sinceClear = 1;
            }
            put(indexed.pixelIndex(x, y));
        }
    put(257);
    if (bitCount > 0)
        codes.append(char(bits & 0xff));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(char(block.size())).append(block);
    }
    gif.append('\0').append(';');
    return gif;
}

// A BITMAPFILEHEADER and BITMAPINFOHEADER for a 24-bit bottom-up picture, followed by pixelBytes.
QByteArray bmpFile(int width, int height, const QByteArray& pixelBytes) {
    QByteArray bmp("BM");
    appendLittleEndian(bmp, quint32(54 + pixelBytes.size()), 4);
    appendLittleEndian(bmp, 0, 4);
    appendLittleEndian(bmp, 54, 4);
    appendLittleEndian(bmp, 40, 4);
    appendLittleEndian(bmp, quint32(width), 4);
    appendLittleEndian(bmp, quint32(height), 4);
    appendLittleEndian(bmp, 1, 2);  // planes
    appendLittleEndian(bmp, 24, 2); // bits per pixel
    appendLittleEndian(bmp, 0, 4);  // no compression
    appendLittleEndian(bmp, quint32(pixelBytes.size()), 4);
    appendLittleEndian(bmp, 2835, 4);
    appendLittleEndian(bmp, 2835, 4);
    appendLittleEndian(bmp, 0, 4);
    appendLittleEndian(bmp, 0, 4);
    return bmp + pixelBytes;
}

// An APP1 Exif segment holding one IFD entry, Orientation, in big-endian TIFF order.
QByteArray exifOrientationSegment(quint16 orientation) {
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    tiff.append('\0').append('\x01');                       // one entry
    tiff.append(QByteArray("\x01\x12\0\x03\0\0\0\x01", 8)); // Orientation, SHORT, count 1
    tiff.append(char(orientation >> 8)).append(char(orientation & 0xff)).append(2, '\0');
    tiff.append(4, '\0'); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    return QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
}

class PictureFiles : public ::testing::Test {
  protected:
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QString save(const QString& name, const QImage& image, int quality = -1) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, nullptr, quality)) << name.toStdString();
        return path;
    }
    QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format, quality));
        return bytes;
    }

    QTemporaryDir dir;
};

TEST_F(PictureFiles, OpensEachFormatWithTheFilesSizeAndPixels) {
    const QImage coded = codedPicture(300, 7);
    QImage withAlpha = codedPicture(20, 10).convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < 20; ++x)
        withAlpha.setPixel(x, 3, qRgba(200, 100, 50, x * 12));
    QImage indexed(37, 23, QImage::Format_Indexed8);
    indexed.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        indexed.setColor(i, qRgb(i, 255 - i, (i * 7) & 0xff));
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            indexed.setPixel(x, y, uint((x + 3 * y) % 256));

    struct Case {
        const char* name;
        QString path;
        QImage expected;
        QImage::Format format;
    };
    // JPEG is lossy: what Qt's own reader makes of the file is the reference.
    const QString jpeg = write("coded-jpeg.bmp", encoded(coded, "JPG"));
    const QImage decodedJpeg = QImage(jpeg);
    ASSERT_LE(largestChannelDifference(decodedJpeg, coded), 64);
    // Large enough for its pages to be faulted in while it decodes.
    QImage gradient(4100, 4100, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(x / 17, y / 17, (x + y) / 34));
    const QString largeJpeg = save("large.jpg", gradient);
    const Case cases[] = {
        {"bmp", save("coded.bmp", coded), coded, QImage::Format_RGB32},
        {"bmp, 8 bits", save("indexed.bmp", indexed), indexed, QImage::Format_RGB32},
        {"png", save("coded.png", coded), coded, QImage::Format_RGB32},
        {"png with alpha", save("alpha.png", withAlpha), withAlpha,
         QImage::Format_ARGB32_Premultiplied},
        {"gif", write("indexed.gif", gifFile(indexed)), indexed, QImage::Format_RGB32},
        {"tiff", save("coded.tif", coded), coded, QImage::Format_RGB32},
        {"jpeg named .bmp", jpeg, decodedJpeg, QImage::Format_RGB32},
        {"jpeg of 67 MB", largeJpeg, QImage(largeJpeg), QImage::Format_RGB32},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readHeaderSize(c.path), c.expected.size());
        const auto picture = loadPicture(c.path, cancel);
        ASSERT_EQ(picture->size(), c.expected.size());
        EXPECT_EQ(pixelsOf(*picture).format(), c.format);
        EXPECT_EQ(pixelsOf(*picture), c.expected.convertToFormat(c.format));
    }
}

// GIF viewers draw the first frame on the logical screen, filled with its background colour, or
// left transparent when the frame has a transparent colour; a screen side of 0 reaches as far as
// the frame does, and a frame reaching past the screen is cut to it.
TEST_F(PictureFiles, AGifFrameSmallerThanItsScreenLiesOnTheScreensBackground) {
    QImage indexed(37, 23, QImage::Format_Indexed8);
    indexed.setColorCount(256);
    for (int i = 0; i < 256; ++i)
        indexed.setColor(i, qRgb(i, 255 - i, (i * 7) & 0xff));
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            indexed.setPixel(x, y, uint((x + 3 * y) % 128)); // 200 and up are the backgrounds
    struct Case {
        const char* name;
        GifScreen screen;
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {
        {"frame inside the screen", {QSize(60, 50), {10, 7}, 200}, {60, 50}, QImage::Format_RGB32},
        {"transparent background",
         {QSize(60, 50), {10, 7}, 200, 250},
         {60, 50},
         QImage::Format_ARGB32_Premultiplied},
        {"4000 × 4000 screen",
         {QSize(4000, 4000), {3000, 3950}, 201},
         {4000, 4000},
         QImage::Format_RGB32},
        {"screen of 0 × 0", {QSize(0, 0), {5, 3}, 202}, {42, 26}, QImage::Format_RGB32},
        {"frame past the screen's corner",
         {QSize(20, 10), {5, 3}, 203},
         {20, 10},
         QImage::Format_RGB32},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage expected(c.size, QImage::Format_ARGB32);
        expected.fill(c.screen.transparent >= 0 ? qRgba(0, 0, 0, 0)
                                                : indexed.color(c.screen.background));
        for (int y = 0; y < indexed.height(); ++y)
            for (int x = 0; x < indexed.width(); ++x)
                if (expected.rect().contains(c.screen.frameAt + QPoint(x, y)))
                    expected.setPixel(c.screen.frameAt + QPoint(x, y), indexed.pixel(x, y));
        const QString path = write("screen.gif", gifFile(indexed, c.screen));
        EXPECT_EQ(readHeaderSize(path), c.size);
        const auto picture = loadPicture(path, cancel);
        EXPECT_EQ(pixelsOf(*picture).format(), c.format);
        EXPECT_TRUE(pixelsOf(*picture) == expected.convertToFormat(c.format));
    }
}

// A GIF's screen is judged as any picture is, by the program's own limit on its sides, not by the
// 16384 x 16384 pixels Qt's reader draws on: counted whole in the estimate when it is taken,
// refused for its size before anything is allocated when it is not.
TEST_F(PictureFiles, AGifScreenIsJudgedByTheProgramsLimitNotQtsReaders) {
    QImage indexed(37, 23, QImage::Format_Indexed8);
    indexed.setColorCount(256);
    indexed.fill(3);
    struct Case {
        QSize screen;
        bool refused;
    };
    const Case cases[] = {{{16384, 16384}, false},
                          {{32767, 8193}, false},
                          {{32767, 32767}, false},
                          {{32768, 2}, true},
                          {{2, 65535}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.screen.width() << " x " << c.screen.height());
        const QString path = write("screen.gif", gifFile(indexed, {c.screen, {}, 1}));
        try {
            EXPECT_GE(estimatedLoadBytes(path), qint64(c.screen.width()) * c.screen.height() * 4);
            EXPECT_FALSE(c.refused);
        } catch (const LoadError& error) {
            EXPECT_TRUE(c.refused);
            EXPECT_EQ(error.kind(), LoadError::TooLarge);
            EXPECT_EQ(error.message(),
                      QStringLiteral("Image trop grande : %1 × %2 pixels, au plus 32767 de côté.")
                          .arg(c.screen.width())
                          .arg(c.screen.height()));
        }
    }
}

TEST_F(PictureFiles, FailsOnFilesThatAreNotWholePictures) {
    const QByteArray jpeg = encoded(noisePicture(200, 150), "JPG", 90);
    struct Case {
        const char* name;
        QString path;
        QString reason; // the start of it: the rest names what the system or decoder said
    };
    const Case cases[] = {
        {"missing", dir.filePath("missing.jpg"), "Fichier illisible : "},
        {"text", write("notes.jpg", "Ceci n'est pas une image.\n"),
         "Fichier illisible : ce n'est pas une image d'un format connu."},
        {"empty", write("empty.bmp", QByteArray()), "Fichier illisible : il est vide."},
        {"truncated jpeg", write("cut.jpg", jpeg.left(jpeg.size() / 2)),
         "Image endommagée ou incomplète : Premature end of JPEG file."},
        {"truncated bmp", write("cut.bmp", encoded(noisePicture(50, 50), "BMP").left(3000)),
         "Image endommagée ou incomplète : le fichier s'arrête avant la fin de l'image."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString failure = loadFailure(c.path);
        EXPECT_TRUE(failure.startsWith(c.reason)) << failure.toStdString();
    }
    EXPECT_THROW(readHeaderSize(dir.filePath("missing.jpg")), RuntimeError);
    EXPECT_THROW(readHeaderSize(dir.filePath("notes.jpg")), RuntimeError);
    // The header of the truncated JPEG is whole: only decoding finds the fault.
    EXPECT_EQ(readHeaderSize(dir.filePath("cut.jpg")), QSize(200, 150));
}

TEST_F(PictureFiles, RefusesPicturesOver32767PixelsOnASideBeforeDecoding) {
    struct Case {
        int width;
        int height;
        bool refused;
    };
    const Case cases[] = {{40000, 10, true}, {32768, 1, true}, {1, 32768, true}, {32767, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        // Only the fitting picture gets its pixel rows; the others stop at their header.
        const int rowBytes = (c.width * 3 + 3) / 4 * 4;
        const QByteArray pixels = c.refused ? QByteArray(16, '\0') : QByteArray(rowBytes, '\x7f');
        const QString path = write("wide.bmp", bmpFile(c.width, c.height, pixels));
        EXPECT_EQ(readHeaderSize(path), QSize(c.width, c.height));
        EXPECT_EQ(loadFailure(path), c.refused ? QStringLiteral("Image trop grande : %1 × %2 "
                                                                "pixels, au plus 32767 de côté.")
                                                     .arg(c.width)
                                                     .arg(c.height)
                                               : QString());
    }
}

TEST_F(PictureFiles, KeepsTheFilesOwnPixelGridWhateverItsExifOrientation) {
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < 20; ++y)
        for (int x = 20; x < 40; ++x)
            image.setPixel(x, y, qRgb(0, 0, 255));
    const QByteArray jpeg = encoded(image, "JPG", 95);
    ASSERT_TRUE(jpeg.startsWith("\xff\xd8"));
    const QString path =
        write("rotated.jpg", jpeg.left(2) + exifOrientationSegment(6) + jpeg.mid(2));

    // The segment is understood: a reader that applies it turns the picture a quarter turn.
    QImageReader rotating(path);
    rotating.setAutoTransform(true);
    const QImage turned = rotating.read();
    ASSERT_EQ(turned.size(), QSize(20, 40));
    EXPECT_GT(qRed(turned.pixel(10, 5)), 200);
    EXPECT_GT(qBlue(turned.pixel(10, 35)), 200);

    EXPECT_EQ(readHeaderSize(path), QSize(40, 20));
    const std::atomic<bool> cancel{false};
    const auto picture = loadPicture(path, cancel);
    ASSERT_EQ(picture->size(), QSize(40, 20));
    EXPECT_GT(qRed(pixelsOf(*picture).pixel(5, 10)), 200);
    EXPECT_GT(qBlue(pixelsOf(*picture).pixel(35, 10)), 200);
}

// The decoder reports each point where it looks whether to stop; the cancel is set at one of
// them, so the test knows exactly where the decoding was.
TEST_F(PictureFiles, ACancelStopsTheDecodingWhereverItIs) {
    const QImage noise = noisePicture(1200, 900);
    QImageWriter progressive(dir.filePath("progressive.jpg"), "jpeg");
    progressive.setProgressiveScanWrite(true);
    ASSERT_TRUE(progressive.write(noise));
    struct Case {
        const char* name;
        QString path;
        std::function<bool(int rows)> stopHere;
    };
    const Case cases[] = {
        {"jpeg, in the middle of its rows", save("baseline.jpg", noise, 90),
         [](int rows) { return rows >= 400; }},
        // Rows come only once every scan has been read.
        {"progressive jpeg, while its scans are read", progressive.fileName(),
         [](int rows) { return rows == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> cancel{false};
        int checks = 0;
        int checksAtCancel = 0;
        int lastRows = 0;
        const auto progress = [&](const Picture&, int rows) {
            ++checks;
            lastRows = rows;
            if (!cancel && c.stopHere(rows)) {
                cancel = true;
                checksAtCancel = checks;
            }
        };
        try {
            loadPicture(c.path, cancel, progress);
            ADD_FAILURE() << "the load went on to its end";
        } catch (const LoadError& error) {
            EXPECT_EQ(error.kind(), LoadError::Cancelled);
            EXPECT_EQ(error.message(), "Ouverture annulée");
        }
        ASSERT_GT(checksAtCancel, 0);
        EXPECT_LE(checks, checksAtCancel + 1) << "the decoder went on after it saw the cancel";
        EXPECT_LT(lastRows, noise.height());
    }

    // Formats read through Qt stop at their next read of the file.
    for (const char* name : {"noise.png", "noise.bmp", "noise.tif"}) {
        SCOPED_TRACE(name);
        const std::atomic<bool> cancelled{true};
        try {
            loadPicture(save(name, noise), cancelled);
            ADD_FAILURE() << "the load went on to its end";
        } catch (const LoadError& error) {
            EXPECT_EQ(error.kind(), LoadError::Cancelled);
        }
    }
}

// A baseline JPEG of one flat grey, every 8 x 8 block coded in the fewest bits the format allows:
// a one-bit code for "no DC change" and a one-bit code for "end of block". No real file of that
// size is smaller.
QByteArray flatGreyJpeg(int width, int height) {
    const auto segment = [](quint8 marker, const QByteArray& body) {
        const int length = int(body.size()) + 2;
        return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) +
               body;
    };
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01')); // quantisation table 0
    QByteArray frame("\x08", 1);
    frame += char(height >> 8) + QByteArray(1, char(height & 0xFF));
    frame += char(width >> 8) + QByteArray(1, char(width & 0xFF));
    frame += QByteArray("\x01\x01\x11\x00", 4); // one component, no subsampling, table 0
    jpeg += segment(0xC0, frame);
    // One symbol of length 1 in each table: DC category 0, AC end of block (0x00).
    const QByteArray oneCode = QByteArray("\x01", 1) + QByteArray(15, '\0') + QByteArray(1, '\0');
    jpeg += segment(0xC4, QByteArray("\x00", 1) + oneCode);
    jpeg += segment(0xC4, QByteArray("\x10", 1) + oneCode);
    jpeg += segment(0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
    const qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8);
    jpeg += QByteArray(int((blocks * 2 + 7) / 8), '\0');
    jpeg += QByteArray("\xFF\xD9", 2);
    return jpeg;
}

TEST_F(PictureFiles, AHeaderTheFileIsFarTooSmallForIsRefusedBeforeAllocating) {
    // The construction is a real JPEG: Qt's reader decodes it to its flat grey.
    const QImage small(write("flat.jpg", flatGreyJpeg(40, 24)));
    ASSERT_EQ(small.size(), QSize(40, 24));
    EXPECT_EQ(qGray(small.pixel(39, 23)), 128);
    EXPECT_EQ(loadFailure(dir.filePath("flat.jpg")), QString());

    // The smallest honest file of the largest picture passes the check, and the memory count
    // is what decides for it; the same header with its data cut is refused at once.
    const QByteArray largest = flatGreyJpeg(MaxPictureSide, MaxPictureSide);
    const qint64 count = estimatedLoadBytes(write("largest.jpg", largest));
    EXPECT_GE(count, qint64(MaxPictureSide) * MaxPictureSide); // held as one byte of grey a pixel
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case hostile[] = {
        {"1.7 kB", largest.left(1700) + "\xFF\xD9"},
        {"under half the fewest bits its blocks need", largest.left(int(largest.size() * 0.45))},
    };
    for (const Case& c : hostile) {
        SCOPED_TRACE(c.name);
        const QString path = write("hostile.jpg", c.bytes);
        try {
            estimatedLoadBytes(path);
            ADD_FAILURE() << "the header was let through";
        } catch (const LoadError& error) {
            EXPECT_EQ(error.kind(), LoadError::Damaged);
            EXPECT_TRUE(error.message().contains("bien trop petit"))
                << error.message().toStdString();
        }
        EXPECT_TRUE(loadFailure(path).contains("bien trop petit"));
    }
}

// A progressive file is decoded through a buffer of all its coefficients, two bytes each.
TEST_F(PictureFiles, TheMemoryCountOfAProgressiveJpegHoldsItsCoefficients) {
    const QImage noise = noisePicture(640, 480);
    const QString baseline = save("baseline.jpg", noise, 90);
    QImageWriter writer(dir.filePath("progressive.jpg"), "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(90);
    ASSERT_TRUE(writer.write(noise));
    // Qt writes 4:2:0: a full-size luma plane and two quarter-size chroma planes.
    const qint64 coefficients = (640 * 480 + 2 * 320 * 240) * 2;
    EXPECT_GE(estimatedLoadBytes(writer.fileName()) - estimatedLoadBytes(baseline), coefficients);
    EXPECT_EQ(loadFailure(writer.fileName()), QString());
}

TEST(AvailableMemory, IsTheKernelsMemAvailableLine) {
    constexpr qint64 Most = std::numeric_limits<qint64>::max() / 1024 * 1024;
    struct Case {
        const char* name;
        QByteArray meminfo;
        std::optional<qint64> bytes;
    };
    const Case cases[] = {
        {"a kernel's text",
         "MemTotal:       24523268 kB\nMemFree:        22000000 kB\n"
         "MemAvailable:   21987654 kB\nBuffers:          123456 kB\n",
         qint64(21987654) * 1024},
        {"the last line, without its line end", "MemTotal: 100 kB\nMemAvailable: 5 kB", 5 * 1024},
        {"a name that only starts alike", "MemAvailableSoon: 7 kB\nMemAvailable: 9 kB\n", 9 * 1024},
        {"a kernel older than the line", "MemTotal: 100 kB\nMemFree: 50 kB\nCached: 9 kB\n",
         std::nullopt},
        {"no text at all", "", std::nullopt},
        {"a number that is not one", "MemAvailable:   12x34 kB\n", std::nullopt},
        {"a negative number", "MemAvailable: -12 kB\n", std::nullopt},
        {"another unit", "MemAvailable: 12 MB\n", std::nullopt},
        {"more bytes than 64 bits count", "MemAvailable: 9223372036854775807 kB\n", Most},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(availableMemoryIn(c.meminfo), c.bytes);
    }
}

TEST(AvailableMemory, ThisMachinesFigureIsRead) {
    limitAvailableMemory(std::nullopt);
    std::ifstream in("/proc/meminfo");
    std::stringstream text;
    text << in.rdbuf();
    const std::optional<qint64> kernels = availableMemoryIn(QByteArray::fromStdString(text.str()));
    ASSERT_TRUE(kernels) << "this kernel gives no MemAvailable";
    const std::optional<qint64> available = availableMemory();
    ASSERT_TRUE(available);
    EXPECT_GT(*available, 0);
    // Other programs take and give back memory between the two readings.
    EXPECT_NEAR(double(*available), double(*kernels),
                std::max(256.0 * (1 << 20), 0.1 * double(*kernels)));
}

// The count is made from the header: nothing is allocated, no row decoded, for a picture refused.
TEST_F(PictureFiles, APictureTheAvailableMemoryCannotHoldIsRefusedBeforeItsFirstRow) {
    const auto lift = qScopeGuard([] { limitAvailableMemory(std::nullopt); });
    QImage indexed(37, 23, QImage::Format_Indexed8);
    indexed.setColorCount(256);
    indexed.fill(7);
    struct Case {
        const char* name;
        QString path;
        qint64 limit;
    };
    const Case cases[] = {
        {"png of 8.8 MB", save("large.png", codedPicture(2000, 1100)), 4 << 20},
        {"jpeg of 8.8 MB", save("large.jpg", codedPicture(2000, 1100)), 4 << 20},
        {"bmp of 8.8 MB", save("large.bmp", codedPicture(2000, 1100)), 4 << 20},
        {"gif frame of 37 × 23 on a 4000 × 4000 screen",
         write("screen.gif", gifFile(indexed, {QSize(4000, 4000), {100, 100}, 1})), 32 << 20},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        limitAvailableMemory(c.limit);
        EXPECT_EQ(availableMemory(), c.limit);
        int told = 0;
        try {
            loadPicture(c.path, cancel, [&told](const Picture&, int) { ++told; });
            ADD_FAILURE() << "loaded";
        } catch (const LoadError& error) {
            EXPECT_EQ(error.kind(), LoadError::OutOfMemory);
            EXPECT_TRUE(error.message().startsWith("Mémoire insuffisante : l'image demande "));
            EXPECT_TRUE(
                error.message().endsWith(QStringLiteral(", %1 Mo sont libres.").arg(c.limit >> 20)))
                << error.message().toStdString();
        }
        EXPECT_EQ(told, 0);
        limitAvailableMemory(std::nullopt);
        EXPECT_EQ(loadFailure(c.path), QString());
    }
}

TEST_F(PictureFiles, ReductionsAreBoxFilteredQuartersEighthsAndSoOn) {
    struct Case {
        QSize natural;
        std::vector<QSize> reductions;
    };
    const Case cases[] = {
        {{256, 100}, {}},
        {{257, 3}, {{65, 1}}},
        {{1000, 800}, {{250, 200}}},
        {{2049, 300}, {{513, 75}, {257, 38}, {129, 19}}},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.natural.width() << " x " << c.natural.height());
        QImage image(c.natural, QImage::Format_RGB32);
        image.fill(Qt::gray);
        const auto picture = loadPicture(save("plain.bmp", image), cancel);
        EXPECT_EQ(picture->reductionShift, 2);
        std::vector<QSize> sizes;
        for (const QImage& level : picture->reductions)
            sizes.push_back(level.size());
        EXPECT_EQ(sizes, c.reductions);
    }

    // One-pixel black and white checks average to mid grey; the blocks at the right and bottom
    // edges average only the pixels they hold.
    QImage checks(258, 9, QImage::Format_RGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 258; ++x)
            checks.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    for (int y = 0; y < 9; ++y)
        checks.setPixel(257, y, qRgb(100, 100, 100));
    for (int x = 0; x < 258; ++x)
        checks.setPixel(x, 8, qRgb(40, 40, 40));
    checks.setPixel(256, 8, qRgb(20, 20, 20));
    checks.setPixel(257, 8, qRgb(30, 30, 30));
    const auto picture = loadPicture(save("checks.png", checks), cancel);
    ASSERT_EQ(picture->reductions.size(), 1u);
    const QImage& quarter = picture->reductions[0];
    ASSERT_EQ(quarter.size(), QSize(65, 3));
    EXPECT_EQ(quarter.pixel(0, 0), qRgb(128, 128, 128));
    EXPECT_EQ(quarter.pixel(63, 1), qRgb(128, 128, 128));
    // Columns 256 and 257 of rows 0 to 3: four checks and four 100s.
    EXPECT_EQ(quarter.pixel(64, 0), qRgb(114, 114, 114));
    EXPECT_EQ(quarter.pixel(10, 2), qRgb(40, 40, 40));
    EXPECT_EQ(quarter.pixel(64, 2), qRgb(25, 25, 25));

    // A quarter-size view shows the reduction's grey, a slightly larger one the picture's checks.
    const QImage reduced = renderRegion(*picture, QSize(64, 2), QRect(0, 0, 64, 2));
    EXPECT_EQ(reduced.pixel(5, 1), qRgb(128, 128, 128));
    const QImage direct = renderRegion(*picture, QSize(65, 3), QRect(0, 0, 65, 3));
    EXPECT_TRUE(qRed(direct.pixel(5, 1)) == 0 || qRed(direct.pixel(5, 1)) == 255);
}

TEST_F(PictureFiles, GreyPicturesStayGreyAndDrawLikeTheirColourTwin) {
    QImage grey(301, 203, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar((x * 7 + y * 3) % 256);
    QImage oneBit(301, 203, QImage::Format_Mono);
    for (int y = 0; y < oneBit.height(); ++y)
        for (int x = 0; x < oneBit.width(); ++x)
            oneBit.setPixel(x, y, (x / 3 + y / 5) % 2);
    const QString paths[] = {save("grey.jpg", grey, 90), save("grey.png", grey),
                             save("grey.tif", grey), save("one-bit.bmp", oneBit),
                             save("one-bit.png", oneBit)};
    const std::atomic<bool> cancel{false};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const auto held = loadPicture(path, cancel);
        EXPECT_EQ(pixelsOf(*held).format(), QImage::Format_Grayscale8);
        for (const QImage& level : held->reductions)
            EXPECT_EQ(level.format(), QImage::Format_Grayscale8);
        // The same pixels saved in colour, losslessly.
        const auto twin = loadPicture(
            save("twin.png", pixelsOf(*held).convertToFormat(QImage::Format_ARGB32)), cancel);
        ASSERT_EQ(pixelsOf(*twin).format(), QImage::Format_ARGB32_Premultiplied);
        for (const QSize displayed : {QSize(301, 203), QSize(331, 223), QSize(70, 47)}) {
            SCOPED_TRACE(::testing::Message() << displayed.width() << " x " << displayed.height());
            const auto draw = [&](const Picture& picture) {
                QImage canvas(displayed, QImage::Format_RGB32);
                QPainter painter(&canvas);
                drawPictureRegion(painter, picture, displayed, QRect(QPoint(0, 0), displayed));
                return canvas;
            };
            EXPECT_EQ(draw(*held), draw(*twin));
        }
    }
}

// The reductions of a JPEG grow while its rows arrive; they must be those of the whole picture.
TEST_F(PictureFiles, ReductionsBuiltAsRowsArriveEqualThoseOfTheWholePicture) {
    const std::atomic<bool> cancel{false};
    for (const char* name : {"rows.jpg", "rows-grey.jpg"}) {
        SCOPED_TRACE(name);
        QImage noise = noisePicture(2100, 1500);
        if (QByteArray(name).contains("grey"))
            noise = noise.convertToFormat(QImage::Format_Grayscale8);
        int reports = 0;
        const auto picture = loadPicture(save(name, noise, 85), cancel,
                                         [&](const Picture&, int rows) { reports += rows > 0; });
        EXPECT_GT(reports, 10); // the rows did come a few at a time
        ReductionBuilder whole(pixelsOf(*picture));
        EXPECT_EQ(picture->reductions, whole.finish(cancel));
    }
}

// Restart markers at the start of MCU rows let bands of rows decode side by side; the picture
// must be the one a whole decode gives, to the bit, rows at the bands' edges included.
TEST_F(PictureFiles, JpegBandsDecodedSideBySideGiveQtsPicture) {
    const QString cjpeg = QStandardPaths::findExecutable("cjpeg");
    ASSERT_FALSE(cjpeg.isEmpty())
        << "cjpeg is missing: install libjpeg-turbo-progs (scripts/deps does)";
    struct Case {
        const char* name;
        QSize size;
        bool grey;
        QStringList options;
        bool split;
    };
    const Case cases[] = {
        {"4:2:0, a marker every row", {2001, 1499}, false, {"-restart", "1"}, true},
        {"4:4:4, a marker every 3 rows",
         {1999, 1203},
         false,
         {"-sample", "1x1", "-restart", "3"},
         true},
        {"grey, a marker every 2 rows", {2048, 1100}, true, {"-restart", "2"}, true},
        {"markers inside rows", {2000, 1200}, false, {"-restart", "7B"}, false},
        {"no markers", {2000, 1200}, false, {}, false},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage noise = noisePicture(c.size.width(), c.size.height());
        if (c.grey)
            noise = noise.convertToFormat(QImage::Format_Grayscale8);
        const QString source = save(c.grey ? "source.pgm" : "source.ppm", noise);
        const QString jpeg = dir.filePath("restart.jpg");
        QProcess encode;
        encode.setStandardOutputFile(jpeg);
        encode.start(cjpeg, c.options + QStringList{"-quality", "85", source});
        ASSERT_TRUE(encode.waitForFinished(60000) && encode.exitCode() == 0);

        if (QThread::idealThreadCount() > 1) {
            EXPECT_EQ(decodingBands(jpeg) > 1, c.split);
        }
        const QImage expected =
            QImage(jpeg).convertToFormat(c.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        ASSERT_FALSE(expected.isNull());
        EXPECT_TRUE(pixelsOf(*loadPicture(jpeg, cancel)) == expected);
    }
}

// The top band is decoded from the whole file while the others are cut out of it; damage in
// either, or a file whose markers do not cut it as they promise, fails the picture all the same.
TEST_F(PictureFiles, ADamagedBandFailsTheWholePicture) {
    const QString cjpeg = QStandardPaths::findExecutable("cjpeg");
    ASSERT_FALSE(cjpeg.isEmpty());
    const QString source = save("source.ppm", noisePicture(2000, 1600));
    QProcess encode;
    encode.setStandardOutputFile(dir.filePath("restart.jpg"));
    encode.start(cjpeg, {"-restart", "1", source});
    ASSERT_TRUE(encode.waitForFinished(60000) && encode.exitCode() == 0);
    QFile file(dir.filePath("restart.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // Coded data from `at` on turned to garbage, markers kept.
    const auto garbled = [&](qsizetype at) {
        QByteArray bytes = whole;
        for (qsizetype i = at; i < at + 600; ++i)
            if (bytes[i] != '\xFF' && bytes[i - 1] != '\xFF')
                bytes[i] = char(0x5A ^ (i & 0x3F));
        return bytes;
    };
    // A restart marker two thirds down taken out: the intervals no longer count the rows.
    const auto markerRemoved = [&] {
        QByteArray bytes = whole;
        qsizetype at = bytes.size() * 2 / 3;
        while (!(bytes[at] == '\xFF' && quint8(bytes[at + 1]) >= 0xD0 &&
                 quint8(bytes[at + 1]) <= 0xD7))
            ++at;
        return bytes.remove(at, 2);
    };
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"garbage in the top band", garbled(whole.size() / 4)},
        {"garbage in the last band", garbled(whole.size() * 3 / 4)},
        {"a restart marker missing", markerRemoved()},
        {"cut short, ending in its end marker", whole.first(whole.size() * 2 / 3) + "\xFF\xD9"},
    };
    for (const Case& c : cases) {
        const QString damaged = write("damaged.jpg", c.bytes);
        EXPECT_TRUE(loadFailure(damaged).startsWith("Image endommagée ou incomplète : "))
            << c.what << ": " << loadFailure(damaged).toStdString();
    }
}

// Decoders read the file again after its header, some from other threads, and a file written
// over meanwhile hands them pieces of two pictures: the load fails, whichever decoder reads it,
// whether the change comes while it decodes or after its last row.
TEST_F(PictureFiles, AFileWrittenOverWhileItLoadsFailsTheLoad) {
    const QString cjpeg = QStandardPaths::findExecutable("cjpeg");
    ASSERT_FALSE(cjpeg.isEmpty());
    const QImage first = noisePicture(640, 480);
    const QImage then = codedPicture(900, 700);
    const QString source = save("source.ppm", first);
    QProcess encode;
    encode.setStandardOutputFile(dir.filePath("bands.jpg"));
    encode.start(cjpeg, {"-restart", "1", source});
    ASSERT_TRUE(encode.waitForFinished(60000) && encode.exitCode() == 0);
    struct Case {
        const char* what;
        QString path;
        QByteArray then;
        bool renamed; // a new file takes the name, as an editor saving through a copy does
    };
    const Case cases[] = {
        {"jpeg", save("plain.jpg", first, 90), encoded(then, "jpeg"), false},
        {"jpeg in bands", dir.filePath("bands.jpg"), encoded(then, "jpeg"), false},
        {"jpeg in bands, the same length", dir.filePath("bands.jpg"),
         encoded(then, "jpeg").leftJustified(QFileInfo(dir.filePath("bands.jpg")).size(), '\0'),
         false},
        {"tiff", save("strips.tif", first), encoded(then, "tiff"), false},
        {"png, after its last row", save("whole.png", first), encoded(then, "png"), false},
        {"jpeg replaced by another file", save("replaced.jpg", first, 90), encoded(then, "jpeg"),
         true},
    };
    const testing::ForcedJpegBands forced(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(c.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        file.close();
        testing::HeldLoad held(1);
        const std::atomic<bool> cancel{false};
        auto load = std::async(std::launch::async, [&] {
            try {
                held.loader()(c.path, cancel, [](const Picture&, int) {}, {});
                return QString();
            } catch (const RuntimeError& error) {
                return error.message();
            }
        });
        ASSERT_TRUE(held.waitUntilHeld());
        // The times of two writes this far apart differ on any file system.
        QThread::msleep(20);
        if (c.renamed) {
            const QString copy = c.path + ".new";
            QFile replacement(copy);
            ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
            replacement.write(c.then);
            replacement.close();
            ASSERT_EQ(std::rename(QFile::encodeName(copy).constData(),
                                  QFile::encodeName(c.path).constData()),
                      0);
        } else {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.then);
            file.close();
        }
        held.release();
        EXPECT_EQ(load.get(), "Fichier illisible : l'image a changé pendant son ouverture.");
        // The same file left alone opens.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(original);
        file.close();
        EXPECT_EQ(loadFailure(c.path), QString());
    }
}

} // namespace
} // namespace quivel
