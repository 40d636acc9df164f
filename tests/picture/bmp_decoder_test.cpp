#include "picture/bmp_decoder.h"
#include "picture/picture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>

namespace quivel {
namespace {

QByteArray littleEndian(quint32 value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// A run-length BMP (compression 1 for 8 bits, 2 for 4 bits) whose palette entry i is
// (i * 16, 255 - i, 7): entry 0 is (0, 255, 7).
QByteArray runLengthBmp(int width, int height, int bits, const QByteArray& codes) {
    const int entries = 1 << bits;
    QByteArray palette;
    for (int i = 0; i < entries; ++i)
        palette += QByteArray() + char(7) + char(255 - i) + char((i * 16) & 0xFF) + char(0);
    QByteArray info =
        littleEndian(40, 4) + littleEndian(quint32(width), 4) + littleEndian(quint32(height), 4) +
        littleEndian(1, 2) + littleEndian(quint32(bits), 2) + littleEndian(bits == 8 ? 1 : 2, 4) +
        littleEndian(quint32(codes.size()), 4) + littleEndian(2835, 4) + littleEndian(2835, 4) +
        littleEndian(quint32(entries), 4) + littleEndian(0, 4);
    const quint32 offset = quint32(14 + info.size() + palette.size());
    return "BM" + littleEndian(offset + quint32(codes.size()), 4) + littleEndian(0, 4) +
           littleEndian(offset, 4) + info + palette + codes;
}

QRgb entry(int i) {
    return qRgb((i * 16) & 0xFF, 255 - i, 7);
}

class RunLengthBmp : public ::testing::Test {
  protected:
    QString write(const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("rle%1.bmp").arg(++count));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QImage load(const QString& path) {
        const std::atomic<bool> cancel{false};
        return loadPicture(path, cancel)->image;
    }
    QTemporaryDir dir;
    int count = 0;
};

// Where the codes cover every pixel, Qt's reader and ours agree.
TEST_F(RunLengthBmp, CodesThatCoverEveryPixelGiveQtsPicture) {
    struct Case {
        const char* name;
        int bits;
        QByteArray codes;
    };
    const Case cases[] = {
        // Runs, then a literal run of 3 (padded to a word), on each of two rows of 5.
        {"8 bits", 8,
         QByteArray::fromHex("0203"
                             "0003090a0b00"
                             "0000"
                             "050c"
                             "0000"
                             "0001")},
        // Runs of alternating nibbles and a literal run of 5 nibbles.
        {"4 bits", 4,
         QByteArray::fromHex("0512"
                             "0000"
                             "000534560000"
                             "0001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(runLengthBmp(5, 2, c.bits, c.codes));
        const QImage qt = QImageReader(path).read().convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(qt.isNull());
        EXPECT_EQ(load(path), qt);
    }
}

TEST_F(RunLengthBmp, SkippedPixelsTakeThePalettesFirstColourEveryTime) {
    struct Case {
        const char* name;
        QByteArray codes;
        // Rows from the top, as palette entries.
        std::vector<std::vector<int>> rows;
    };
    const Case cases[] = {
        {"early end of line",
         QByteArray::fromHex("0205"
                             "0000"
                             "0106"
                             "0000"
                             "0001"),
         {{0, 0, 0, 0}, {6, 0, 0, 0}, {5, 5, 0, 0}}},
        {"move right and up",
         QByteArray::fromHex("0103"
                             "00020201"
                             "0104"
                             "0001"),
         {{0, 0, 0, 0}, {0, 0, 0, 4}, {3, 0, 0, 0}}},
        {"early end of picture",
         QByteArray::fromHex("0409"
                             "0001"),
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {9, 9, 9, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(runLengthBmp(4, 3, 8, c.codes));
        const QImage first = load(path);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(first.pixel(x, y), entry(c.rows[y][x])) << x << "," << y;
        EXPECT_EQ(load(path), first);
    }
}

TEST_F(RunLengthBmp, CodesCutShortAreADamagedPicture) {
    const QString path = write(runLengthBmp(4, 3, 8,
                                            QByteArray::fromHex("0409"
                                                                "0000"
                                                                "00")));
    const std::atomic<bool> cancel{false};
    try {
        loadPicture(path, cancel);
        ADD_FAILURE() << "a cut picture opened";
    } catch (const LoadError& error) {
        EXPECT_EQ(error.kind(), LoadError::Damaged);
    }
}

// The format stores run-length rows from the bottom, where the picture's top comes last; a file
// stored from the top, which some writers make, grows from the top as its codes pass each row.
TEST_F(RunLengthBmp, ATopDownFileGrowsFromTheTop) {
    const int width = 50;
    const int height = 300;
    QByteArray codes;
    for (int y = 0; y < height; ++y) {
        codes += QByteArray::fromHex("14") + char(y % 200) + QByteArray::fromHex("1e") +
                 char((y * 7 + 3) % 256); // runs of 20 and 30
        if (y % 50 == 7)
            codes += QByteArray::fromHex("00020000"); // a move that stays on the row
        codes += QByteArray::fromHex("0000");
    }
    codes += QByteArray::fromHex("0001");
    const QImage fromTheBottom = load(write(runLengthBmp(width, height, 8, codes)));
    QByteArray topDown = runLengthBmp(width, height, 8, codes);
    topDown.replace(22, 4, littleEndian(quint32(-height), 4));

    const std::atomic<bool> cancel{false};
    int firstRows = 0;
    int lastRows = 0;
    int wrongRows = 0;
    const QImage expected = fromTheBottom.mirrored(false, true);
    const auto picture = loadPicture(write(topDown), cancel, [&](const Picture& filling, int rows) {
        for (int row = lastRows; row < rows; ++row)
            if (std::memcmp(filling.image.constScanLine(row), expected.constScanLine(row),
                            std::size_t(width * 4)) != 0)
                ++wrongRows;
        if (firstRows == 0)
            firstRows = rows;
        lastRows = std::max(lastRows, rows);
    });
    EXPECT_TRUE(picture->image == expected);
    EXPECT_EQ(wrongRows, 0);
    EXPECT_EQ(lastRows, height);
    EXPECT_LT(firstRows, height / 4) << "the first rows waited for the rest";
}

TEST_F(RunLengthBmp, ATopDownBmpOpensTheRightWayUp) {
    // 2 x 2, 24 bits, rows stored from the top: red green / blue white.
    const QByteArray rows = QByteArray::fromHex("0000ff"
                                                "00ff00"
                                                "0000"
                                                "ff0000"
                                                "ffffff"
                                                "0000");
    const QByteArray bmp = "BM" + littleEndian(54 + 16, 4) + littleEndian(0, 4) +
                           littleEndian(54, 4) + littleEndian(40, 4) + littleEndian(2, 4) +
                           littleEndian(quint32(-2), 4) + littleEndian(1, 2) + littleEndian(24, 2) +
                           littleEndian(0, 4) + littleEndian(16, 4) + QByteArray(16, '\0') + rows;
    const QImage picture = load(write(bmp));
    ASSERT_EQ(picture.size(), QSize(2, 2));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(picture.pixel(0, 1), qRgb(0, 0, 255));
    EXPECT_EQ(picture.pixel(1, 1), qRgb(255, 255, 255));
}

// A picture different in every row and column: 24-bit colour, or indices into a palette of
// paletteSize colours (grey ones, or colours), saved by Qt's writer.
QImage variedPicture(QSize size, int paletteSize, bool greyPalette) {
    QImage image(size, paletteSize > 0 ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    QList<QRgb> palette;
    for (int i = 0; i < paletteSize; ++i)
        palette << (greyPalette ? qRgb(i, i, i) : qRgb(i * 37 % 256, 255 - i, i * 5 % 256));
    if (paletteSize > 0)
        image.setColorTable(palette);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           paletteSize > 0
                               ? uint((x * 7 + y * 3) % paletteSize)
                               : qRgb((x * 7 + y) & 0xFF, (y * 13) & 0xFF, (x ^ y) & 0xFF));
    return image;
}

// Qt's writer stores rows from the bottom; the same rows from the top, with a negative height.
QByteArray topDownCopy(const QByteArray& bottomUp, QSize size, int bits) {
    const qint64 offset = qFromLittleEndian<quint32>(bottomUp.constData() + 10);
    const qint64 line = (qint64(size.width()) * bits + 31) / 32 * 4;
    QByteArray out = bottomUp.left(offset);
    out.replace(22, 4, littleEndian(quint32(-size.height()), 4));
    for (int y = size.height() - 1; y >= 0; --y)
        out += bottomUp.mid(offset + y * line, line);
    return out;
}

// Qt's reader's picture in the program's pixel model.
QImage qtsPicture(const QString& path) {
    QImage image = QImage(path);
    const QList<QRgb> table = image.colorTable();
    const bool grey = !table.isEmpty() && std::all_of(table.begin(), table.end(), [](QRgb c) {
        return qIsGray(c) && qAlpha(c) == 255;
    });
    image.convertTo(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    return image;
}

// Loads path, which must give expected, and checks that every row told was already final and
// that a tall picture's first rows came before most of the rest was decoded.
void expectGrowsFromTheTop(const QString& path, const QImage& expected) {
    const std::atomic<bool> cancel{false};
    int lastRows = 0;
    int firstRows = 0;
    int wrongRows = 0;
    const auto picture = loadPicture(path, cancel, [&](const Picture& filling, int rows) {
        const QImage& image = filling.image; // a raster: never kept as planes
        for (int row = lastRows; row < rows; ++row)
            if (std::memcmp(image.constScanLine(row), expected.constScanLine(row),
                            std::size_t(expected.width() * expected.depth() / 8)) != 0)
                ++wrongRows;
        if (firstRows == 0)
            firstRows = rows;
        lastRows = std::max(lastRows, rows);
    });
    EXPECT_EQ(picture->image.format(), expected.format());
    EXPECT_TRUE(picture->image == expected);
    EXPECT_EQ(wrongRows, 0);
    EXPECT_EQ(lastRows, expected.height());
    if (expected.height() > 100) {
        EXPECT_LT(firstRows, expected.height() / 4) << "the first rows waited for the rest";
    }
}

// Bottom-up or top-down, an uncompressed file gives Qt's picture, and its rows are told from
// the top as they are read: each time, all of them final.
using UncompressedBmp = RunLengthBmp;

TEST_F(UncompressedBmp, RowsAreToldFromTheTopWhicheverWayTheFileHoldsThem) {
    struct Case {
        const char* name;
        QSize size;
        bool topDown;
        int paletteSize = 0;
        bool greyPalette = false;
        // Pixels of this index are set past the palette's end.
        int pastPalette = -1;
    };
    const Case cases[] = {
        {"24 bits, bottom-up", {301, 700}, false},
        {"24 bits, top-down", {301, 700}, true},
        {"24 bits, odd width", {37, 23}, false},
        {"24 bits, one pixel", {1, 1}, false},
        {"24 bits, one column, top-down", {1, 97}, true},
        {"grey palette, bottom-up", {301, 700}, false, 256, true},
        {"grey palette, top-down, odd width", {37, 23}, true, 256, true},
        {"colour palette", {301, 200}, false, 200},
        {"short grey palette", {37, 23}, false, 20, true},
        {"index past a colour palette", {37, 23}, false, 20, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            ASSERT_TRUE(variedPicture(c.size, c.paletteSize, c.greyPalette).save(&buffer, "BMP"));
        }
        const int bits = c.paletteSize > 0 ? 8 : 24;
        ASSERT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 28), bits);
        if (c.pastPalette >= 0) {
            const qint64 offset = qFromLittleEndian<quint32>(bytes.constData() + 10);
            for (qint64 i = offset; i < bytes.size(); ++i)
                if (bytes[i] == char(c.pastPalette))
                    bytes[i] = char(250);
        }
        const QString bottomUp = write(bytes);
        const QImage expected = qtsPicture(bottomUp);
        const QString path = c.topDown ? write(topDownCopy(bytes, c.size, bits)) : bottomUp;
        expectGrowsFromTheTop(path, expected);
    }
}

// An uncompressed BMP of any depth Qt's writer does not make: a palette of 1 or 4 bits, or 16 and
// 32 bits a pixel with or without bit fields (after a 40-byte header, or in a 108-byte one with an
// alpha mask). Its rows, stored from the bottom, hold bytes different in every row and column.
struct BmpKind {
    QSize size;
    int bits;
    QList<QRgb> palette;
    std::vector<quint32> masks; // red, green, blue (and alpha in a 108-byte header)
};

QByteArray uncompressedBmp(const BmpKind& kind) {
    const bool fields = !kind.masks.empty();
    const int infoSize = kind.masks.size() == 4 ? 108 : 40;
    QByteArray info = littleEndian(quint32(infoSize), 4) +
                      littleEndian(quint32(kind.size.width()), 4) +
                      littleEndian(quint32(kind.size.height()), 4) + littleEndian(1, 2) +
                      littleEndian(quint32(kind.bits), 2) + littleEndian(fields ? 3 : 0, 4) +
                      littleEndian(0, 4) + littleEndian(2835, 4) + littleEndian(2835, 4) +
                      littleEndian(quint32(kind.palette.size()), 4) + littleEndian(0, 4);
    for (quint32 mask : kind.masks)
        info += littleEndian(mask, 4);
    if (infoSize == 108)
        info += littleEndian(0x73524742, 4) + QByteArray(48, '\0'); // sRGB, no end points
    QByteArray palette;
    for (QRgb colour : kind.palette)
        palette += littleEndian(colour & 0xffffff, 4);
    const qint64 line = (qint64(kind.size.width()) * kind.bits + 31) / 32 * 4;
    const qint64 used = (qint64(kind.size.width()) * kind.bits + 7) / 8;
    QByteArray pixels;
    for (int y = 0; y < kind.size.height(); ++y)
        for (qint64 i = 0; i < line; ++i)
            pixels += i < used ? char((i * 7 + y * 13 + (i * y >> 2)) & 0xFF) : char(0);
    const quint32 offset = quint32(14 + info.size() + palette.size());
    return "BM" + littleEndian(offset + quint32(pixels.size()), 4) + littleEndian(0, 4) +
           littleEndian(offset, 4) + info + palette + pixels;
}

QList<QRgb> colourPalette(int entries) {
    QList<QRgb> palette;
    for (int i = 0; i < entries; ++i)
        palette << qRgb(i * 37 % 256, 255 - i * 9, i * 5 % 256);
    return palette;
}

QList<QRgb> greyPalette(int entries) {
    QList<QRgb> palette;
    for (int i = 0; i < entries; ++i)
        palette << qRgb(i * 255 / (entries - 1), i * 255 / (entries - 1), i * 255 / (entries - 1));
    return palette;
}

// Every uncompressed depth, bottom-up or top-down, gives Qt's picture of the bottom-up file,
// told from the top as it is read.
TEST_F(UncompressedBmp, EveryDepthGrowsFromTheTopToQtsPicture) {
    struct Case {
        const char* name;
        BmpKind kind;
        bool topDown = false;
    };
    const quint32 alpha = 0xff000000;
    const Case cases[] = {
        {"1 bit, colours", {{301, 200}, 1, colourPalette(2), {}}},
        {"1 bit, black and white, top-down, odd width", {{37, 23}, 1, greyPalette(2), {}}, true},
        {"1 bit, one colour", {{40, 9}, 1, colourPalette(1), {}}},
        {"4 bits, colours", {{301, 200}, 4, colourPalette(16), {}}},
        {"4 bits, grey, top-down", {{37, 100}, 4, greyPalette(16), {}}, true},
        {"4 bits, short palette", {{37, 23}, 4, colourPalette(5), {}}},
        {"16 bits", {{301, 200}, 16, {}, {}}},
        {"16 bits, top-down, odd width", {{37, 23}, 16, {}, {}}, true},
        {"16 bits, 5-6-5 fields", {{301, 200}, 16, {}, {0xf800, 0x07e0, 0x001f}}},
        {"16 bits, 4-4-4-4 fields with alpha", {{37, 23}, 16, {}, {0xf00, 0xf0, 0xf, 0xf000}}},
        {"32 bits", {{301, 200}, 32, {}, {}}},
        {"32 bits, top-down", {{37, 23}, 32, {}, {}}, true},
        {"32 bits, fields", {{301, 200}, 32, {}, {0xff0000, 0xff00, 0xff}}, true},
        {"32 bits, fields with alpha", {{301, 200}, 32, {}, {0xff0000, 0xff00, 0xff, alpha}}},
        {"32 bits, 10-bit fields", {{37, 23}, 32, {}, {0x3ff00000, 0xffc00, 0x3ff}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = uncompressedBmp(c.kind);
        const QString bottomUp = write(bytes);
        QImage expected = QImage(bottomUp);
        ASSERT_FALSE(expected.isNull());
        expected = expected.hasAlphaChannel()
                       ? expected.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       : qtsPicture(bottomUp);
        const QString path =
            c.topDown ? write(topDownCopy(bytes, c.kind.size, c.kind.bits)) : bottomUp;
        expectGrowsFromTheTop(path, expected);
    }
}

TEST(BmpHeader, ATopDownPictureHasItsHeightPositive) {
    QByteArray head = "BM" + littleEndian(0, 4) + littleEndian(0, 4) + littleEndian(54, 4) +
                      littleEndian(40, 4) + littleEndian(7, 4) + littleEndian(quint32(-5), 4) +
                      littleEndian(1, 2) + littleEndian(24, 2) + QByteArray(24, '\0');
    const auto header = readBmpHeader(head);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->size, QSize(7, 5));
    EXPECT_TRUE(header->topDown);
    EXPECT_EQ(header->uncompressedBytes(), 24 * 5);
}

} // namespace
} // namespace quivel
