/*
 * Builds TIFF files with libtiff in strips or tiles, with RGB, grey and inverted grey at 8 or 1
 * bits, under several compressions. Those the straight libtiff decoder takes must open exactly as
 * Qt's reader shows them, and other kinds must fall back to Qt's reader. Damaged strips or tiles
 * must fail the load, and headers that their data cannot fill must be refused while the load is
 * estimated. Rows must be told from the top with a cancel honoured, strips declaring extra rows
 * must cost only the picture's rows, and a file rewritten between decoder creation and decode must
 * fail. OpenedFile gives the loader's view of a file, and the helpers below rewrite directory
 * bytes to make hostile files.
 */
#include "picture/tiff_decoder.h"

#include "core/runtime.h"
#include "picture/picture.h"
#include "support/load_failure.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace quivel {
namespace {

// Strips of rowsPerStrip rows, or tiles when tile is set. A strip may declare more rows than it
// holds, as the last one does.
struct Cut {
    // Rows in each strip; 0 when the file is tiled.
    int rowsPerStrip;
    // Valid only for tiles, and then it is what writeTiff branches on.
    QSize tile;
    // Zero declares rowsPerStrip itself; any other value goes into RowsPerStrip while the data
    // still holds rowsPerStrip rows.
    uint32_t declaredRowsPerStrip = 0;
};
Cut strips(int rows) {
    return {rows, QSize()};
}
Cut oneStripDeclaring(int rows, uint32_t declared) {
    return {rows, QSize(), declared};
}
Cut tiles(int width, int height) {
    return {0, QSize(width, height)};
}

struct TiffKind {
    uint16_t photometric;
    uint16_t bits;
    uint16_t compression;
    QSize size;
    Cut cut;
};

int samplesOf(const TiffKind& kind) {
    // RGB has three samples a pixel; every other photometric used here has one.
    return kind.photometric == PHOTOMETRIC_RGB ? 3 : 1;
}

// Cheap to make at any size, different in every row and column, and still compressible.
uchar sampleAt(const TiffKind& kind, int x, int y, int channel) {
    // 1-bit samples change every 3 columns and 5 rows, mixed by a product term. Example: x 7, y 12
    // gives 2 ^ 2 ^ (84 >> 7) = 0.
    if (kind.bits == 1)
        return uchar(((x / 3) ^ (y / 5) ^ (x * y >> 7)) & 1);
    // The channel shifts y, so the channels differ. Example: x 3, y 2, channel 1 gives 3*2 + (2 <<
    // 1) = 10, xor (6 >> 5) = 0, so 10.
    const unsigned v = unsigned(x * (channel + 1) + (y << channel)) ^ unsigned(x * y >> 5);
    return uchar(v & 0xff);
}

// Rows [first, first + rows) and columns [left, left + width) of the picture's samples, packed as
// the file holds them, each row rowBytes long.
std::vector<uchar> samplesOfBlock(const TiffKind& kind, int left, int first, int width, int rows,
                                  tmsize_t rowBytes) {
    // Zeroed so that the parts of edge tiles outside the picture stay 0, and so 1-bit samples can
    // be ORed in.
    std::vector<uchar> block(std::size_t(rowBytes) * std::size_t(rows), 0);
    const int samples = samplesOf(kind);
    for (int r = 0; r < rows; ++r) {
        uchar* row = block.data() + std::size_t(rowBytes) * std::size_t(r);
        const int y = first + r;
        for (int i = 0; i < width; ++i) {
            const int x = left + i;
            // Edge tiles reach past the picture's right and bottom sides; those positions are left
            // as padding.
            if (x >= kind.size.width() || y >= kind.size.height())
                continue;
            // 1-bit samples are packed from each byte's high bit, counting columns from the
            // block's own left side.
            if (kind.bits == 1)
                row[i >> 3] |= uchar(sampleAt(kind, x, y, 0) << (7 - (i & 7)));
            else
                for (int c = 0; c < samples; ++c)
                    row[i * samples + c] = sampleAt(kind, x, y, c);
        }
    }
    return block;
}

void writeTiff(const QString& path, const TiffKind& kind,
               const std::function<void(TIFF*)>& moreFields = {}) {
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(kind.size.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(kind.size.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, kind.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samplesOf(kind)));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, kind.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, kind.compression);
    // Applied before the row sizes are taken and any data is written, so extra fields such as a
    // colour map are part of the directory the data is written under.
    if (moreFields)
        moreFields(tiff);
    if (kind.cut.tile.isValid()) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(kind.cut.tile.width()));
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(kind.cut.tile.height()));
        // The bytes in one row of a tile, which libtiff derives from the fields set above.
        const tmsize_t rowBytes = TIFFTileRowSize(tiff);
        for (int y = 0; y < kind.size.height(); y += kind.cut.tile.height())
            for (int x = 0; x < kind.size.width(); x += kind.cut.tile.width()) {
                std::vector<uchar> tile = samplesOfBlock(kind, x, y, kind.cut.tile.width(),
                                                         kind.cut.tile.height(), rowBytes);
                // TIFFWriteTile returns -1 on failure.
                ASSERT_GE(TIFFWriteTile(tiff, tile.data(), uint32_t(x), uint32_t(y), 0, 0), 0);
            }
    } else {
        // A declared count larger than the data lets one strip claim more rows than the picture
        // has, while the loop below still writes only the real rows.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                     kind.cut.declaredRowsPerStrip ? kind.cut.declaredRowsPerStrip
                                                   : uint32_t(kind.cut.rowsPerStrip));
        const tmsize_t rowBytes = TIFFScanlineSize(tiff);
        for (int y = 0, strip = 0; y < kind.size.height(); y += kind.cut.rowsPerStrip, ++strip) {
            // The last strip may be short. Example: 203 rows in strips of 16 make 12 full strips
            // and one of 11.
            const int rows = std::min(kind.cut.rowsPerStrip, kind.size.height() - y);
            std::vector<uchar> block =
                samplesOfBlock(kind, 0, y, kind.size.width(), rows, rowBytes);
            ASSERT_GE(TIFFWriteEncodedStrip(tiff, uint32_t(strip), block.data(), rowBytes * rows),
                      0);
        }
    }
    TIFFClose(tiff);
}

// What Qt's reader makes of the file, in the picture's pixel model: grey pictures, 1-bit ones
// included, one byte a pixel.
QImage qtsPicture(const QString& path) {
    QImageReader reader(path);
    // Orientation is not applied, so the expected picture is the rows as stored.
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    const QList<QRgb> palette = image.colorTable();
    // Covers 1-bit pictures, whose table is black and white, so they compare as one grey byte a
    // pixel.
    const bool greyPalette =
        image.depth() <= 8 && !palette.isEmpty() &&
        std::all_of(palette.begin(), palette.end(), [](QRgb c) { return qIsGray(c); });
    if (image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.format() == QImage::Format_Grayscale8 || greyPalette)
        return image.convertToFormat(QImage::Format_Grayscale8);
    return image.convertToFormat(QImage::Format_RGB32);
}

// The file opened as the loader opens it, for the time of a scope.
struct OpenedFile {
    // Fills the PictureFile as the loader does: path, descriptor, size and up to the first 64
    // bytes; the head is cut to what readFileAt returned, and to nothing if that is negative.
    explicit OpenedFile(const QString& path) {
        file.path = path;
        file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        ::fstat(file.fd, &status);
        file.size = status.st_size;
        file.head.resize(64);
        file.head.resize(std::max<qint64>(readFileAt(file.fd, file.head.data(), 0, 64), 0));
    }
    // The descriptor is closed when the scope ends, so copying is deleted to keep a second close
    // from happening.
    ~OpenedFile() { ::close(file.fd); }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    PictureFile file;
};

// Whether the file is decoded by libtiff straight, rather than through Qt's reader.
bool decodedStraight(const QString& path) {
    // tiffDecoder gives null for kinds it leaves to Qt's reader.
    const OpenedFile opened(path);
    return tiffDecoder(opened.file) != nullptr;
}

struct Strile {
    qint64 offset;
    qint64 bytes;
};

// Each strip's or tile's offset and byte count as libtiff reads them from the directory; the list
// is empty if libtiff cannot open the file.
std::vector<Strile> strilesOf(const QString& path) {
    std::vector<Strile> striles;
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return striles;
    const uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (uint32_t i = 0; i < count; ++i)
        striles.push_back(
            {qint64(TIFFGetStrileOffset(tiff, i)), qint64(TIFFGetStrileByteCount(tiff, i))});
    TIFFClose(tiff);
    return striles;
}

// The file with its last strip's byte count grown by more, so that the strip runs past the end.
// The file is a little-endian TIFF whose counts are 32-bit, as libtiff writes them here.
QByteArray withLastStripLonger(QByteArray bytes, quint32 more) {
    // Reads a little-endian value of size bytes, highest byte first into the shift. Example: the
    // bytes 0x10 0x00 read as 16.
    const auto at = [&bytes](qint64 offset, int size) {
        quint32 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | quint8(bytes[offset + i]);
        return value;
    };
    // Offset 4 of a classic TIFF holds the offset of the first directory.
    const qint64 directory = at(4, 4);
    // A directory starts with a 2-byte entry count; each 12-byte entry holds a 2-byte tag, a
    // 2-byte type, a 4-byte count and a 4-byte value or offset.
    for (quint32 entry = 0; entry < at(directory, 2); ++entry) {
        const qint64 field = directory + 2 + 12 * entry;
        if (at(field, 2) != TIFFTAG_STRIPBYTECOUNTS)
            continue;
        const quint32 count = at(field + 4, 4);
        // A single count fits in the entry's value field at field + 8; otherwise field + 8 points
        // to the array. Example: 18 strips from an array at O put the last count at O + 68.
        const qint64 last = (count == 1 ? field + 8 : at(field + 8, 4)) + 4 * (count - 1);
        // The grown count is written back little-endian, one byte at a time.
        const quint32 grown = at(last, 4) + more;
        for (int i = 0; i < 4; ++i)
            bytes[last + i] = char(grown >> (8 * i));
    }
    return bytes;
}

class TiffFiles : public ::testing::Test {
  protected:
    QByteArray read(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Writes into the fixture's directory and returns the full path; QFile closes the file when it
    // goes out of scope.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Shared by every case of a test; cases reuse file names, so each write replaces the last.
    QTemporaryDir dir;
};

TEST_F(TiffFiles, StripsAndTilesDecodedStraightGiveQtsPicture) {
    struct Case {
        const char* name;
        TiffKind kind;
        // Whether the file is large enough for the decode to be split into bands on a machine with
        // more than one core.
        bool severalThreads;
    };
    const Case cases[] = {
        {"rgb, LZW, short last strip",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {301, 203}, strips(16)},
         false},
        {"rgb, uncompressed, one strip",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_NONE, {120, 77}, strips(77)},
         false},
        {"rgb, Deflate, tiles past both edges",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_ADOBE_DEFLATE, {300, 200}, tiles(64, 48)},
         false},
        {"rgb, PackBits, strips of one row",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_PACKBITS, {97, 31}, strips(1)},
         false},
        {"grey, LZW, tiles",
         {PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_LZW, {333, 97}, tiles(32, 32)},
         false},
        {"inverted grey, Deflate, strips",
         {PHOTOMETRIC_MINISWHITE, 8, COMPRESSION_ADOBE_DEFLATE, {257, 130}, strips(7)},
         false},
        {"grey, uncompressed, strips",
         {PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_NONE, {211, 99}, strips(8)},
         false},
        {"1-bit black on white, group 4 fax, strips",
         {PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_CCITTFAX4, {333, 101}, strips(10)},
         false},
        {"1-bit white on black, group 3 fax, strips",
         {PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_CCITTFAX3, {250, 60}, strips(25)},
         false},
        {"1-bit black on white, PackBits, tiles",
         {PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_PACKBITS, {333, 101}, tiles(64, 32)},
         false},
        {"1-bit white on black, LZW, strips",
         {PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_LZW, {75, 40}, strips(3)},
         false},
        {"1-bit black on white, uncompressed, strips",
         {PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_NONE, {77, 40}, strips(16)},
         false},
        {"rgb, LZW, strips, on several cores",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {2001, 1100}, strips(64)},
         true},
        {"grey, Deflate, tiles, on several cores",
         {PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_ADOBE_DEFLATE, {2100, 1030}, tiles(256, 256)},
         true},
        {"1-bit, group 4 fax, strips, on several cores",
         {PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_CCITTFAX4, {2500, 1000}, strips(100)},
         true},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("picture.tif");
        writeTiff(path, c.kind);
        const QImage expected = qtsPicture(path);
        ASSERT_EQ(expected.size(), c.kind.size);
        EXPECT_TRUE(decodedStraight(path));
        // On one core nothing is split, so the band count is checked only where several threads
        // exist.
        if (QThread::idealThreadCount() > 1) {
            EXPECT_EQ(decodingBands(path) > 1, c.severalThreads);
        }
        const auto picture = loadPicture(path, cancel);
        EXPECT_EQ(picture->image.format(), expected.format());
        EXPECT_TRUE(picture->image == expected);
        // The estimate must at least cover the decoded image.
        EXPECT_GE(estimatedLoadBytes(path), picture->image.sizeInBytes());
    }
}

TEST_F(TiffFiles, KindsItDoesNotReproduceAreLeftToQtsReader) {
    // Builds a moreFields callable that sets one 16-bit field.
    const auto withField = [](ttag_t tag, uint16_t value) {
        return [tag, value](TIFF* tiff) { TIFFSetField(tiff, tag, value); };
    };
    std::vector<uint16_t> palette(256);
    // i*257 maps 0..255 onto 0..65535 (255*257 = 65535), the 16-bit range of a colour map; the
    // same ramp serves all three channels, so the palette is grey.
    for (int i = 0; i < 256; ++i)
        palette[std::size_t(i)] = uint16_t(i * 257);
    struct Case {
        const char* name;
        TiffKind kind;
        std::function<void(TIFF*)> moreFields;
    };
    const Case cases[] = {
        {"palette",
         {PHOTOMETRIC_PALETTE, 8, COMPRESSION_LZW, {40, 30}, strips(8)},
         [&palette](TIFF* tiff) {
             TIFFSetField(tiff, TIFFTAG_COLORMAP, palette.data(), palette.data(), palette.data());
         }},
        {"16-bit grey", {PHOTOMETRIC_MINISBLACK, 16, COMPRESSION_NONE, {40, 30}, strips(8)}, {}},
        {"JPEG in TIFF", {PHOTOMETRIC_RGB, 8, COMPRESSION_JPEG, {40, 32}, strips(16)}, {}},
        {"rows from the bottom",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {40, 30}, strips(8)},
         withField(TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT)},
        {"signed samples",
         {PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_NONE, {40, 30}, strips(8)},
         withField(TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("other.tif");
        writeTiff(path, c.kind, c.moreFields);
        // Each of these kinds must be turned down by the straight decoder.
        EXPECT_FALSE(decodedStraight(path));
        const QImage expected = qtsPicture(path);
        const std::atomic<bool> cancel{false};
        // Where Qt's reader also fails, the loader must fail with a reason; otherwise it must give
        // Qt's picture.
        if (expected.isNull()) {
            EXPECT_FALSE(loadFailure(path).isEmpty());
            continue;
        }
        EXPECT_TRUE(loadPicture(path, cancel)->image == expected);
    }
}

TEST_F(TiffFiles, ADamagedStripOrTileAnywhereFailsThePicture) {
    struct Case {
        const char* name;
        TiffKind kind;
        // Which strip or tile is turned to garbage, as a fraction of their count.
        double where;
    };
    const Case cases[] = {
        {"first strip",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_ADOBE_DEFLATE, {2000, 1100}, strips(64)},
         0},
        {"middle strip",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_ADOBE_DEFLATE, {2000, 1100}, strips(64)},
         0.5},
        {"last strip",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_ADOBE_DEFLATE, {2000, 1100}, strips(64)},
         0.99},
        {"middle tile",
         {PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_ADOBE_DEFLATE, {2100, 1030}, tiles(256, 256)},
         0.5},
        {"small picture's last strip",
         {PHOTOMETRIC_MINISWHITE, 8, COMPRESSION_ADOBE_DEFLATE, {300, 100}, strips(10)},
         0.99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("damaged.tif");
        writeTiff(path, c.kind);
        const std::vector<Strile> striles = strilesOf(path);
        ASSERT_FALSE(striles.empty());
        // The index is the fraction times the count, truncated. Example: 1100 rows in strips of 64
        // make 18 strips, so 0.5 picks strip 9 and 0.99 picks 17, the last; 100 rows in strips of
        // 10 make 10 strips, and 0.99 picks 9.
        const Strile damaged = striles[std::size_t(c.where * double(striles.size()))];
        QByteArray bytes = read(path);
        // The bytes are overwritten with a pattern that varies with position; the offsets and
        // counts in the directory are left as they were.
        for (qint64 i = damaged.offset; i < damaged.offset + damaged.bytes; ++i)
            bytes[i] = char(0x5A ^ (i & 0x3F));
        write("damaged.tif", bytes);
        // Only data was damaged, so the file still goes to the straight decoder and the failure
        // must come from it.
        ASSERT_TRUE(decodedStraight(path));
        const QString failure = loadFailure(path);
        EXPECT_TRUE(failure.startsWith("Image endommagée ou incomplète : "))
            << failure.toStdString();
    }
}

TEST_F(TiffFiles, AHeaderItsDataCannotFillIsRefusedBeforeAllocating) {
    // A real picture's directory, with strips whose data is far smaller or lies past the end.
    const auto hugeWithRawStrip = [](uint16_t compression, int bytes) {
        // A 30000 x 30000 RGB directory (30000*30000*3 bytes, about 2.7 GB) in one strip whose raw
        // data is only the given number of bytes.
        return [compression, bytes](const QString& path) {
            TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
            TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(30000));
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(30000));
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(30000));
            const std::vector<uchar> data(std::size_t(bytes), 0x80);
            // Written raw, with no compression applied, so the strip holds exactly this many bytes
            // under the chosen compression tag.
            TIFFWriteRawStrip(tiff, 0, const_cast<uchar*>(data.data()), bytes);
            TIFFClose(tiff);
        };
    };
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"LZW, 2 kB for 2.7 GB", hugeWithRawStrip(COMPRESSION_LZW, 2000), "trop peu de données"},
        {"Deflate, 2 kB for 2.7 GB", hugeWithRawStrip(COMPRESSION_ADOBE_DEFLATE, 2000),
         "trop peu de données"},
        {"uncompressed, 1 MB for 2.7 GB", hugeWithRawStrip(COMPRESSION_NONE, 1 << 20),
         "StripByteCounts"},
        {"last strip past the end of the file",
         [&](const QString& path) {
             writeTiff(path, {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {2000, 1100}, strips(64)});
             // Writes to the same path as make's argument; the last strip's count is grown by 1
             // MiB, so it runs past the end of the file.
             write("hostile.tif", withLastStripLonger(read(path), 1 << 20));
         },
         "s'arrête avant la fin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("hostile.tif");
        c.make(path);
        // Refused while the load is estimated, so no picture memory is reserved; the message must
        // name the reason.
        try {
            estimatedLoadBytes(path);
            ADD_FAILURE() << "the header was let through";
        } catch (const LoadError& error) {
            EXPECT_EQ(error.kind(), LoadError::Damaged);
            EXPECT_TRUE(error.message().contains(c.reason)) << error.message().toStdString();
        }
        // The full load fails with the damaged-picture prefix too.
        EXPECT_TRUE(loadFailure(path).startsWith("Image endommagée ou incomplète : "));
    }
}

// Rows come from the top whichever core decodes them: each time rows are told, all of them are
// final, and a cancel set while they are told ends the decode there.
TEST_F(TiffFiles, RowsAreToldFromTheTopAndACancelStopsThem) {
    struct Case {
        const char* name;
        TiffKind kind;
    };
    const Case cases[] = {
        {"strips", {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {2001, 1100}, strips(64)}},
        {"tiles", {PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_LZW, {2100, 1030}, tiles(128, 128)}},
        {"one strip", {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {500, 300}, strips(300)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("rows.tif");
        writeTiff(path, c.kind);
        const QImage expected = qtsPicture(path);
        const int height = c.kind.size.height();

        // Not const, since the second load sets it from inside its callback.
        std::atomic<bool> cancel{false};
        int lastRows = 0;
        int wrongRows = 0;
        bool shrank = false;
        loadPicture(path, cancel, [&](const Picture& filling, int rows) {
            // Counts told must never decrease.
            shrank = shrank || rows < lastRows;
            // The last row told, and one told before it, are already the file's.
            for (int row : {rows - 1, rows / 2})
                if (row >= 0 &&
                    std::memcmp(filling.image.constScanLine(row), expected.constScanLine(row),
                                std::size_t(expected.bytesPerLine())) != 0)
                    ++wrongRows;
            lastRows = rows;
        });
        EXPECT_FALSE(shrank);
        EXPECT_EQ(wrongRows, 0);
        EXPECT_EQ(lastRows, height);

        // The second load cancels once a third of the rows are told, for example at 366 or more of
        // 1100.
        int checks = 0;
        int checksAtCancel = 0;
        int rowsAtCancel = 0;
        lastRows = 0;
        try {
            loadPicture(path, cancel, [&](const Picture&, int rows) {
                ++checks;
                lastRows = rows;
                // !cancel makes this happen once; checks and rows are recorded at the moment it is
                // set.
                if (!cancel && rows >= height / 3) {
                    cancel = true;
                    checksAtCancel = checks;
                    rowsAtCancel = rows;
                }
            });
            ADD_FAILURE() << "the load went on to its end";
        } catch (const LoadError& error) {
            EXPECT_EQ(error.kind(), LoadError::Cancelled);
        }
        ASSERT_GT(checksAtCancel, 0);
        // One report may already be under way when the cancel is set, but no more than one.
        EXPECT_LE(checks, checksAtCancel + 1) << "the decoder went on after it saw the cancel";
        // On a busy machine the other threads may finish every band before the first tells its
        // rows: the cancel then comes with the last row, and no row after it may be told.
        if (rowsAtCancel < height)
            EXPECT_LT(lastRows, height);
        else
            EXPECT_EQ(checks, checksAtCancel);
    }
}

// A strip declared longer than the picture holds the picture's rows and no more: it costs what
// the picture's own rows cost, and opens as the same picture cut exactly.
TEST_F(TiffFiles, AStripDeclaringMoreRowsThanThePictureCostsOnlyThePicturesRows) {
    struct Case {
        const char* name;
        TiffKind kind;
        uint32_t declaredRows;
    };
    const Case cases[] = {
        {"rgb, LZW, 2^32 - 1 rows",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {1600, 1400}, {}},
         0xffffffffu},
        {"rgb, LZW, 100000 rows", {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {1600, 1400}, {}}, 100000},
        {"grey, uncompressed, 2^32 - 1 rows",
         {PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_NONE, {301, 203}, {}},
         0xffffffffu},
        {"1-bit, group 4 fax, 2^31 rows",
         {PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_CCITTFAX4, {333, 101}, {}},
         0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference declares exactly its rows in one strip; the other holds the same rows
        // under a larger declared count.
        TiffKind exact = c.kind;
        exact.cut = strips(c.kind.size.height());
        TiffKind declared = c.kind;
        declared.cut = oneStripDeclaring(c.kind.size.height(), c.declaredRows);
        const QString reference = dir.filePath("exact.tif");
        const QString path = dir.filePath("declared.tif");
        writeTiff(reference, exact);
        writeTiff(path, declared);
        ASSERT_TRUE(decodedStraight(path));
        // The declared count must not raise the estimate: both cost only the picture's own rows.
        EXPECT_EQ(estimatedLoadBytes(path), estimatedLoadBytes(reference));
        const std::atomic<bool> cancel{false};
        // An empty reason means the load succeeded.
        EXPECT_EQ(loadFailure(path), QString());
        EXPECT_TRUE(loadPicture(path, cancel)->image == loadPicture(reference, cancel)->image);
    }
}

// A scanner or an editor saving over the picture while it opens: the decode's threads read the
// file's directory again, and each must find the layout the picture was allocated for before it
// converts a row. On one core the only thread goes on with the directory read for the header,
// which keeps it inside the picture whatever bytes it meets: then only the sanitizers judge.
TEST_F(TiffFiles, AFileRewrittenBetweenHeaderAndDecodeFailsItsLoad) {
    struct Case {
        const char* name;
        TiffKind before;
        TiffKind after;
    };
    const TiffKind tiled = {
        PHOTOMETRIC_RGB, 8, COMPRESSION_ADOBE_DEFLATE, {2100, 1030}, tiles(256, 256)};
    const TiffKind striped = {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {2001, 1100}, strips(64)};
    const Case cases[] = {
        // Uncompressed, the first thread's tiles decode from wherever they now lie: only the
        // others can tell.
        {"other tiles, uncompressed",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_NONE, {2100, 1030}, tiles(256, 256)},
         {PHOTOMETRIC_RGB, 8, COMPRESSION_NONE, {2100, 1030}, tiles(128, 128)}},
        {"a narrower, taller picture in strips, uncompressed",
         {PHOTOMETRIC_RGB, 8, COMPRESSION_NONE, {2001, 1100}, strips(64)},
         {PHOTOMETRIC_RGB, 8, COMPRESSION_NONE, {1001, 2200}, strips(64)}},
        {"other tiles",
         tiled,
         {PHOTOMETRIC_RGB, 8, COMPRESSION_ADOBE_DEFLATE, {2100, 1030}, tiles(128, 128)}},
        {"a narrower picture in the same tiles",
         tiled,
         {PHOTOMETRIC_RGB, 8, COMPRESSION_ADOBE_DEFLATE, {1200, 1030}, tiles(256, 256)}},
        {"grey tiles for colour ones",
         tiled,
         {PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_ADOBE_DEFLATE, {2100, 1030}, tiles(256, 256)}},
        {"other strips", striped, {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {2001, 1100}, strips(16)}},
        {"a narrower picture in the same strips",
         striped,
         {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {1001, 1100}, strips(64)}},
        {"a taller picture in the same strips",
         striped,
         {PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, {2001, 2200}, strips(64)}},
        {"strips for tiles",
         tiled,
         {PHOTOMETRIC_RGB, 8, COMPRESSION_ADOBE_DEFLATE, {2100, 1030}, strips(64)}},
    };
    const std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("rewritten.tif");
        // The replacement file is written first and kept in memory, so it can be put over the
        // picture's path after its decoder exists.
        writeTiff(dir.filePath("after.tif"), c.after);
        const QByteArray after = read(dir.filePath("after.tif"));
        writeTiff(path, c.before);
        // The decoder is made while the file still holds the first layout, as after a header read.
        const OpenedFile opened(path);
        const std::unique_ptr<PictureDecoder> decoder = tiffDecoder(opened.file);
        ASSERT_TRUE(decoder);
        // Taken before the rewrite: only a decode split over threads must notice the change.
        const bool severalThreads = tiffThreadCount(opened.file) > 1;
        {
            QFile file(path); // truncated and written again: the same file, other bytes
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // A short write would leave a mix of both files, so the whole replacement must be
            // written.
            ASSERT_EQ(file.write(after), after.size());
        }
        try {
            // With several threads the decode must fail with the changed-file message; with one,
            // either outcome is accepted, and any error must be Damaged.
            decoder->decode(cancel, {});
            if (severalThreads)
                ADD_FAILURE() << "the rewritten file was decoded";
        } catch (const LoadError& error) {
            EXPECT_EQ(error.kind(), LoadError::Damaged) << error.message().toStdString();
            if (severalThreads) {
                EXPECT_TRUE(error.message().contains("l'image a changé pendant son ouverture"))
                    << error.message().toStdString();
            }
        }
    }
}

} // namespace
} // namespace quivel
