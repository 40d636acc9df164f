/*
 * Writes PNG files of every colour type and bit depth through libpng, with and without palettes,
 * tRNS transparency, gAMA and Adam7 interlacing, then opens each with the program's loader and
 * compares the result with Qt's reader, converted by qtsPicture to the loader's pixel model. Other
 * tests follow the rows told while a file decodes: they check row order and cancels, and for
 * interlaced files they compare each pass's coarse picture with an Adam7 likeness. Damaged files
 * must fail with their French reason, and a header whose data cannot fill it must be refused
 * before any allocation. Each test's cases overwrite one file name in the fixture's temporary
 * directory.
 */
#include "picture/png_decoder.h"

#include "core/runtime.h"
#include "picture/picture.h"
#include "support/adam7.h"
#include "support/load_failure.h"
#include "support/rows_told.h"

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace quivel {
namespace {

using testing::adam7Likeness;
using testing::expectRowsToldFromTheTopAndACancelStopsThem;

// One file to write. The defaults give an opaque, non-interlaced picture, and the cases fill the
// fields in declaration order, so a case that sets colourKey or gamma must spell out every field
// before it.
struct PngKind {
    int colourType;
    int bitDepth;
    QSize size;
    bool interlaced = false;
    int paletteSize = 0; // for a palette: its colours
    int transparent = 0; // palette entries given an alpha below 255 by tRNS
    bool greyPalette = false;
    bool colourKey = false; // a tRNS colour on a grey or RGB picture
    bool gamma = false;     // a gAMA chunk saying 1/2.2 is not the display's
};

// Different in every row and column, every sample value met, still compressible.
unsigned sampleAt(int x, int y, int channel, int bitDepth) {
    // Each channel weighs x and y differently and the x*y term is mixed in by xor, so neighbouring
    // rows, columns and channels differ. Example: x 3, y 1, channel 0 gives 3*3 + 1*5 = 14, xor (3
    // >> 3) = 0, so v is 14, and at 2 bits 14 & 3 is 2.
    const unsigned v = unsigned(x * (channel + 3) + y * (2 * channel + 5)) ^ unsigned(x * y >> 3);
    const unsigned most = (1u << bitDepth) - 1;
    // At 16 bits, masking alone would leave the high byte near zero for these small pictures, so v
    // is multiplied by a large odd constant and shifted to spread values over the whole range;
    // below 16 bits the mask keeps the low bits.
    return bitDepth == 16 ? (v * 2654435761u >> 7) & most : v & most;
}

// Written through libpng, as Qt's writer makes neither 16-bit nor interlaced files.
void writePng(const QString& path, const PngKind& kind) {
    // encodeName turns the path into the local 8-bit encoding that fopen expects.
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    // ASSERT_NE returns from this void function on failure, so nothing below runs with a null
    // file.
    ASSERT_NE(out, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here; the failure is recorded, both structs are freed
    // and the file is closed, so the case then fails when the file is read.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng refused to write";
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return;
    }
    png_init_io(png, out);
    const int width = kind.size.width();
    const int height = kind.size.height();
    // Colour type and depth pass through unchecked; a pair that PNG forbids makes libpng jump to
    // the error branch above.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.bitDepth, kind.colourType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(std::size_t(kind.paletteSize));
    for (int i = 0; i < kind.paletteSize; ++i) {
        // A grey ramp from 0 to 255 over the palette, with max guarding a one-entry palette from a
        // division by zero. Example: 4 entries give 0, 85, 170 and 255.
        const png_byte grey = png_byte(i * 255 / std::max(kind.paletteSize - 1, 1));
        palette[std::size_t(i)] =
            kind.greyPalette
                ? png_color{grey, grey, grey}
                : png_color{png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 73 + 5)};
    }
    // Entry i gets alpha i*61 mod 256, so entry 0 is fully transparent and later entries are
    // partly transparent (61, 122, 183, ...).
    std::vector<png_byte> alphas(std::size_t(kind.transparent));
    for (int i = 0; i < kind.transparent; ++i)
        alphas[std::size_t(i)] = png_byte(i * 61 % 256);
    if (kind.paletteSize > 0)
        png_set_PLTE(png, info, palette.data(), kind.paletteSize);
    // The colour key is the sample at (3, 1), so at least that pixel is keyed out. Grey and red
    // both use channel 0, so the same key works for grey and RGB pictures.
    png_color_16 key{};
    key.gray = png_uint_16(sampleAt(3, 1, 0, kind.bitDepth));
    key.red = png_uint_16(sampleAt(3, 1, 0, kind.bitDepth));
    key.green = png_uint_16(sampleAt(3, 1, 1, kind.bitDepth));
    key.blue = png_uint_16(sampleAt(3, 1, 2, kind.bitDepth));
    // Palette alphas win over a colour key; a kind sets one or the other.
    if (kind.transparent > 0)
        png_set_tRNS(png, info, alphas.data(), kind.transparent, nullptr);
    else if (kind.colourKey)
        png_set_tRNS(png, info, nullptr, 0, &key);
    if (kind.gamma)
        png_set_gAMA(png, info, 1 / 2.2);
    png_write_info(png, info);
    // Read back from the header after png_write_info: 1 for grey or palette, 2 for grey with
    // alpha, 3 for RGB, 4 for RGBA.
    const int channels = png_get_channels(png, info);
    const int bytesPerSample = kind.bitDepth == 16 ? 2 : 1;
    const int bitsPerPixel = channels * kind.bitDepth;
    // Bits are rounded up to whole bytes, plus slack. Example: 37 pixels of 16-bit RGB are 37*48 =
    // 1776 bits, so 222 bytes, and the buffer holds 230.
    std::vector<png_byte> row(std::size_t((width * bitsPerPixel + 7) / 8 + 8));
    // This returns 7 for Adam7 and 1 otherwise. libpng takes each pass's pixels from a full row,
    // so every pass is given the whole picture again.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            // Cleared for every row because sub-byte samples are ORed into place below.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    unsigned value = sampleAt(x, y, c, kind.bitDepth);
                    if (kind.paletteSize > 0)
                        value %= unsigned(kind.paletteSize);
                    if (kind.bitDepth < 8) {
                        // Sub-byte samples are packed from the most significant bit; only grey and
                        // palette, which have one channel, use these depths. Example: 2 bits at x
                        // = 5 is bit 10, so byte 1, shifted by 8 - 2 - 2 = 4.
                        const int bit = x * kind.bitDepth;
                        row[std::size_t(bit / 8)] |=
                            png_byte(value << (8 - kind.bitDepth - bit % 8));
                    } else if (bytesPerSample == 2) {
                        // PNG stores 16-bit samples big-endian: high byte first.
                        row[std::size_t((x * channels + c) * 2)] = png_byte(value >> 8);
                        row[std::size_t((x * channels + c) * 2 + 1)] = png_byte(value);
                    } else {
                        row[std::size_t(x * channels + c)] = png_byte(value);
                    }
                }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

// Qt's reader's picture in the program's pixel model: transparency premultiplied, grey (or a
// grey palette) as one byte, anything else RGB32.
QImage qtsPicture(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // A colour table that is entirely opaque grey counts as grey, so a grey palette compares as
    // one byte a pixel.
    const QList<QRgb> table = image.colorTable();
    const bool greyPalette = image.depth() <= 8 && !table.isEmpty() &&
                             std::all_of(table.begin(), table.end(),
                                         [](QRgb c) { return qIsGray(c) && qAlpha(c) == 255; });
    // Any alpha, tRNS included, gives premultiplied ARGB32; grey or a grey palette gives
    // Grayscale8; anything else gives RGB32.
    const QImage::Format model = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                 : image.format() == QImage::Format_Grayscale8 || greyPalette
                                     ? QImage::Format_Grayscale8
                                     : QImage::Format_RGB32;
    image.convertTo(model);
    // Qt's reader tells a gAMA chunk as the picture's colour space, without changing a pixel.
    image.setColorSpace(QColorSpace());
    return image;
}

class PngFiles : public ::testing::Test {
  protected:
    // Each test gets its own directory, removed when the test ends.
    QTemporaryDir dir;
};

TEST_F(PngFiles, EveryKindOpensToQtsPicture) {
    // An odd size leaves part-filled bytes at the end of sub-byte rows and uneven Adam7 passes.
    const QSize odd(37, 23);
    struct Case {
        const char* name;
        PngKind kind;
    };
    const Case cases[] = {
        {"rgb 8", {PNG_COLOR_TYPE_RGB, 8, odd}},
        {"rgb 16", {PNG_COLOR_TYPE_RGB, 16, odd}},
        {"rgba 8", {PNG_COLOR_TYPE_RGBA, 8, odd}},
        {"rgba 16", {PNG_COLOR_TYPE_RGBA, 16, odd}},
        {"grey 1", {PNG_COLOR_TYPE_GRAY, 1, odd}},
        {"grey 2", {PNG_COLOR_TYPE_GRAY, 2, odd}},
        {"grey 4", {PNG_COLOR_TYPE_GRAY, 4, odd}},
        {"grey 8", {PNG_COLOR_TYPE_GRAY, 8, odd}},
        {"grey 16", {PNG_COLOR_TYPE_GRAY, 16, odd}},
        {"grey and alpha 8", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, odd}},
        {"grey and alpha 16", {PNG_COLOR_TYPE_GRAY_ALPHA, 16, odd}},
        {"palette 8", {PNG_COLOR_TYPE_PALETTE, 8, odd, false, 200}},
        {"palette 8, tRNS", {PNG_COLOR_TYPE_PALETTE, 8, odd, false, 200, 40}},
        {"palette 4, tRNS", {PNG_COLOR_TYPE_PALETTE, 4, odd, false, 16, 3}},
        {"palette 1", {PNG_COLOR_TYPE_PALETTE, 1, odd, false, 2}},
        {"palette 2, grey", {PNG_COLOR_TYPE_PALETTE, 2, odd, false, 4, 0, true}},
        {"palette 8, grey", {PNG_COLOR_TYPE_PALETTE, 8, odd, false, 256, 0, true}},
        {"rgb 8, tRNS colour", {PNG_COLOR_TYPE_RGB, 8, odd, false, 0, 0, false, true}},
        {"grey 8, tRNS colour", {PNG_COLOR_TYPE_GRAY, 8, odd, false, 0, 0, false, true}},
        {"grey 16, tRNS colour", {PNG_COLOR_TYPE_GRAY, 16, odd, false, 0, 0, false, true}},
        {"grey 2, tRNS colour", {PNG_COLOR_TYPE_GRAY, 2, odd, false, 0, 0, false, true}},
        {"rgb 8, gAMA", {PNG_COLOR_TYPE_RGB, 8, odd, false, 0, 0, false, false, true}},
        {"rgba 8, gAMA", {PNG_COLOR_TYPE_RGBA, 8, odd, false, 0, 0, false, false, true}},
        {"interlaced rgb 8", {PNG_COLOR_TYPE_RGB, 8, odd, true}},
        {"interlaced rgba 16", {PNG_COLOR_TYPE_RGBA, 16, odd, true}},
        {"interlaced grey 8", {PNG_COLOR_TYPE_GRAY, 8, odd, true}},
        {"interlaced palette, tRNS", {PNG_COLOR_TYPE_PALETTE, 8, odd, true, 100, 9}},
        {"interlaced 1 x 1", {PNG_COLOR_TYPE_RGB, 8, {1, 1}, true}},
        {"interlaced 3 x 5", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, {3, 5}, true}},
        {"1 x 1", {PNG_COLOR_TYPE_RGB, 8, {1, 1}}},
        {"one tall column", {PNG_COLOR_TYPE_RGBA, 8, {1, 301}}},
        {"one wide row", {PNG_COLOR_TYPE_GRAY, 8, {517, 1}}},
        {"more rows than a block", {PNG_COLOR_TYPE_RGBA, 16, {65, 97}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("kind.png");
        writePng(path, c.kind);
        const QImage expected = qtsPicture(path);
        ASSERT_FALSE(expected.isNull());
        // Never set, so each load must run to its end.
        const std::atomic<bool> cancel{false};
        const std::shared_ptr<const Picture> picture = loadPicture(path, cancel);
        EXPECT_EQ(picture->image.format(), expected.format());
        EXPECT_TRUE(picture->image == expected);
        // The header says what the picture will hold, before it is decoded.
        EXPECT_EQ(readHeaderSize(path), c.kind.size);
        // The estimate must cover at least the decoded pixels. Example: 37 x 23 in RGB32 is
        // 37*23*32/8 = 3404 bytes.
        EXPECT_GE(estimatedLoadBytes(path),
                  qint64(c.kind.size.width()) * c.kind.size.height() * picture->image.depth() / 8);
    }
}

// Each time rows are told, all of them are the file's; an interlaced file has none final before
// its last pass. A cancel set while rows are told ends the decode there.
TEST_F(PngFiles, RowsAreToldFromTheTopAndACancelStopsThem) {
    struct Case {
        const char* name;
        PngKind kind;
    };
    const Case cases[] = {
        {"rgb 8", {PNG_COLOR_TYPE_RGB, 8, {1201, 700}}},
        {"palette with tRNS", {PNG_COLOR_TYPE_PALETTE, 8, {301, 500}, false, 64, 20}},
        {"rgba 16", {PNG_COLOR_TYPE_RGBA, 16, {300, 411}}},
        {"interlaced rgba 8", {PNG_COLOR_TYPE_RGBA, 8, {640, 480}, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("rows.png");
        writePng(path, c.kind);
        const QImage expected = qtsPicture(path);
        // The shared helper loads the file twice, once to its end and once with a cancel, and
        // checks the rows against the expected picture.
        expectRowsToldFromTheTopAndACancelStopsThem(path, expected, c.kind.interlaced);
    }
}

// Counts which of the first rows differ, comparing only width*depth/8 bytes per row so that
// scan-line padding is ignored; both images must share a format.
int differingRows(const QImage& a, const QImage& b, int rows) {
    int differing = 0;
    for (int y = 0; y < rows; ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y),
                        std::size_t(a.width() * a.depth() / 8)) != 0)
            ++differing;
    return differing;
}

// An interlaced picture shows from its first pass on, as a coarse picture growing from the top,
// then finer at the end of each pass; only its last pass makes rows final, and the whole is
// Qt's picture.
TEST_F(PngFiles, AnInterlacedPictureShowsEachPassAsACoarsePictureGrowingFiner) {
    struct Case {
        const char* name;
        PngKind kind;
    };
    const Case cases[] = {
        {"rgb 8, in many blocks of rows", {PNG_COLOR_TYPE_RGB, 8, {301, 203}, true}},
        {"grey 1", {PNG_COLOR_TYPE_GRAY, 1, {37, 23}, true}},
        {"grey 8", {PNG_COLOR_TYPE_GRAY, 8, {61, 45}, true}},
        {"palette with tRNS", {PNG_COLOR_TYPE_PALETTE, 8, {37, 23}, true, 100, 9}},
        {"grey palette", {PNG_COLOR_TYPE_PALETTE, 4, {37, 23}, true, 16, 0, true}},
        {"rgba 8", {PNG_COLOR_TYPE_RGBA, 8, {45, 70}, true}},
        {"rgba 16", {PNG_COLOR_TYPE_RGBA, 16, {65, 97}, true}},
        {"grey 16", {PNG_COLOR_TYPE_GRAY, 16, {9, 9}, true}},
        {"1 x 1", {PNG_COLOR_TYPE_RGB, 8, {1, 1}, true}},
        {"3 x 5", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, {3, 5}, true}},
        {"one row", {PNG_COLOR_TYPE_RGB, 8, {50, 1}, true}},
        {"one column", {PNG_COLOR_TYPE_RGB, 8, {1, 50}, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("interlaced.png");
        writePng(path, c.kind);
        const QImage expected = qtsPicture(path);
        ASSERT_FALSE(expected.isNull());
        const int height = expected.height();
        // likeness[n] is Qt's picture as it looks after n of Adam7's seven passes; the coarse
        // callback's pass number indexes it directly.
        std::vector<QImage> likeness;
        for (int passes = 0; passes <= 7; ++passes)
            likeness.push_back(adam7Likeness(expected, passes));

        const std::atomic<bool> cancel{false};
        std::vector<int> passesShownWhole;
        int firstCoarseRows = 0;
        int lastPass = 0;
        int lastCoarseRows = 0;
        int wrongCoarseRows = 0;
        int finalRows = 0;
        int wrongFinalRows = 0;
        bool finalBeforeLastPass = false;
        // The first callback hears of final rows, the second of coarse rows together with the pass
        // they come from.
        const auto picture = loadPicture(
            path, cancel,
            [&](const Picture& filling, int rows) {
                if (rows > finalRows) {
                    // Final rows may only come once the coarse callback has reached pass 6; the
                    // pass after it is the one that makes rows final.
                    finalBeforeLastPass = finalBeforeLastPass || lastPass < 6;
                    wrongFinalRows += differingRows(filling.image, expected, rows);
                    finalRows = rows;
                }
            },
            [&](const Picture& filling, int rows, int pass) {
                // Coarse reports must move forward: to a later pass, or to more rows in the same
                // pass.
                EXPECT_TRUE(pass > lastPass || (pass == lastPass && rows > lastCoarseRows))
                    << "pass " << pass << ", " << rows << " rows after pass " << lastPass << ", "
                    << lastCoarseRows << " rows";
                if (firstCoarseRows == 0)
                    firstCoarseRows = rows;
                lastPass = pass;
                lastCoarseRows = rows;
                wrongCoarseRows += differingRows(filling.image, likeness[std::size_t(pass)], rows);
                if (rows == height)
                    passesShownWhole.push_back(pass);
            });
        EXPECT_EQ(wrongCoarseRows, 0);
        // Passes 1 to 6 are each shown down to the last row once, in order; the seventh shows only
        // through the final-rows callback.
        EXPECT_EQ(passesShownWhole, (std::vector<int>{1, 2, 3, 4, 5, 6}));
        EXPECT_FALSE(finalBeforeLastPass);
        EXPECT_EQ(wrongFinalRows, 0);
        EXPECT_EQ(finalRows, height);
        if (height > 100) {
            // In a tall picture the first coarse report must come within its top quarter, so the
            // first pass shows while it is still being read.
            EXPECT_LT(firstCoarseRows, height / 4) << "the first pass waited for its end";
        }
        EXPECT_EQ(picture->image.format(), expected.format());
        EXPECT_TRUE(picture->image == expected);
    }
}

// Damage anywhere, even in a chunk after the image, is found during the one read; the picture
// is never given with a part missing.
TEST_F(PngFiles, DamageFoundWhileReadingFailsWithItsReason) {
    const QString valid = dir.filePath("valid.png");
    writePng(valid, {PNG_COLOR_TYPE_RGB, 8, {300, 200}});
    QFile file(valid);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The offset of the first IDAT type; the damage below is placed relative to it.
    const qsizetype idat = bytes.indexOf("IDAT");
    // Four bytes before "IEND" is that chunk's length field, so everything before it is the file
    // without its end chunk, and the byte just before it is the last byte of the previous chunk's
    // CRC.
    const qsizetype iend = bytes.indexOf("IEND") - 4;
    ASSERT_GT(idat, 0);

    struct Case {
        const char* name;
        QByteArray content;
        const char* reason;
    };
    QByteArray badCrc = bytes;
    badCrc[iend - 1] = char(badCrc[iend - 1] ^ 0x01); // the last IDAT's CRC
    QByteArray badData = bytes;
    // Sixty bytes inside the compressed data are flipped while the CRC is left as it was, so the
    // data is found bad before the CRC is checked.
    for (qsizetype i = idat + 200; i < idat + 260; ++i)
        badData[i] = char(badData[i] ^ 0x5a);
    const Case cases[] = {
        {"cut in the image data", bytes.left(idat + bytes.size() / 2),
         "Image endommagée ou incomplète : le fichier s'arrête avant la fin de l'image."},
        {"no end chunk", bytes.left(iend),
         "Image endommagée ou incomplète : le fichier s'arrête avant la fin de l'image."},
        {"wrong CRC", badCrc,
         "Image endommagée ou incomplète : le bloc PNG « IDAT » est altéré (somme de contrôle "
         "fausse)."},
        // The rows are unfiltered before the chunk's end, where its CRC is checked.
        {"altered data under a wrong CRC", badData,
         "Image endommagée ou incomplète : les données de l'image PNG sont altérées (bad adaptive "
         "filter value)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("damaged.png");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.content);
        out.close();
        // loadFailure gives the message the loader fails with, which must match exactly.
        EXPECT_EQ(loadFailure(path).toStdString(), c.reason);
    }
}

// A few bytes of data cannot make a 30000 x 30000 picture: refused from the header, before its
// gigabytes are reserved.
TEST_F(PngFiles, AHeaderItsDataCannotFillIsRefusedBeforeAllocating) {
    const QString small = dir.filePath("small.png");
    writePng(small, {PNG_COLOR_TYPE_RGB, 8, {300, 200}});
    QFile file(small);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // IHDR's sides, then its CRC over its type and content.
    qToBigEndian<quint32>(30000, bytes.data() + 16);
    qToBigEndian<quint32>(30000, bytes.data() + 20);
    // The 8-byte signature and the 4-byte length put IHDR's type at 12, and its sides at 16 and
    // 20. The 4-byte type and 13 bytes of content are the 17 bytes the CRC covers, so the CRC sits
    // at 12 + 17 = 29.
    const auto* ihdr = reinterpret_cast<const Bytef*>(bytes.constData() + 12);
    // The CRC is recomputed so the header is valid, and only its promised size can be refused.
    qToBigEndian<quint32>(quint32(crc32(crc32(0, nullptr, 0), ihdr, 17)), bytes.data() + 29);
    const QString path = dir.filePath("huge.png");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    // Refused while the size is estimated, before any decode or allocation.
    EXPECT_THROW(estimatedLoadBytes(path), LoadError);
    EXPECT_TRUE(loadFailure(path).contains("bien trop petit pour une image de 30000 × 30000"))
        << loadFailure(path).toStdString();
}

} // namespace
} // namespace quivel
