#include "picture/jpeg_decoder.h"

#include "picture/picture.h"
#include "support/coded_jpeg.h"
#include "support/forced_jpeg_bands.h"
#include "support/load_failure.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace quivel {
namespace {

// Random-looking pixels: a long file, which the top band has not read through by its header.
QImage noisePicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 4321;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, 0xff000000u | (state >> 8));
        }
    return image;
}

// Smooth pixels: a short file.
QImage gradientPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x + y) & 0xff));
    return image;
}

QByteArray cjpeg(const QImage& image, const QStringList& options) {
    const QString cjpeg = QStandardPaths::findExecutable("cjpeg");
    if (cjpeg.isEmpty())
        throw std::runtime_error(
            "cjpeg is missing: install libjpeg-turbo-progs (scripts/deps does)");
    QTemporaryDir dir;
    const QString source = dir.filePath("source.ppm");
    if (!image.save(source))
        throw std::runtime_error("cannot write the picture to encode");
    QProcess encode;
    encode.start(cjpeg, options + QStringList{"-quality", "85", source});
    if (!encode.waitForFinished(60000) || encode.exitCode() != 0)
        throw std::runtime_error("cjpeg failed");
    return encode.readAllStandardOutput();
}

// The file opened as the loader opens it, so that a test can run the decoder's steps one by one.
class OpenedJpeg {
  public:
    explicit OpenedJpeg(const QString& path) {
        file_.path = path;
        file_.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (file_.fd < 0)
            throw std::runtime_error("cannot open " + path.toStdString());
        struct stat status {};
        ::fstat(file_.fd, &status);
        file_.size = status.st_size;
        file_.head.resize(64);
        file_.head.resize(readFileAt(file_.fd, file_.head.data(), 0, 64));
    }
    ~OpenedJpeg() { ::close(file_.fd); }
    OpenedJpeg(const OpenedJpeg&) = delete;
    OpenedJpeg& operator=(const OpenedJpeg&) = delete;
    const PictureFile& get() const { return file_; }

  private:
    PictureFile file_;
};

// The bands read the file again when the decode starts, and take the geometry from what they read
// then. A file written over after its header was read (a scanner saving the same name) must fail
// the load, not have the bands write rows of its own size into the picture allocated for the
// first. The new file is padded to the old one's length, so that it cuts into bands as promised.
TEST(JpegDecoder, AFileWrittenOverBetweenItsHeaderAndItsBandsFailsTheLoad) {
    const QByteArray first = cjpeg(noisePicture(400, 352), {"-restart", "1"});
    struct Case {
        const char* what;
        QByteArray then;
    };
    const Case cases[] = {
        {"twice as wide", cjpeg(gradientPicture(800, 352), {"-restart", "1"})},
        // A marker every 2 rows of MCUs: as many intervals as the first file.
        {"twice as tall", cjpeg(gradientPicture(400, 704), {"-restart", "2"})},
        // Rows of MCUs half as tall, so a marker every 2 of them.
        {"grey", cjpeg(gradientPicture(400, 352), {"-grayscale", "-restart", "2"})},
        {"without subsampling",
         cjpeg(gradientPicture(400, 352), {"-sample", "1x1", "-restart", "2"})},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.jpg");
    for (const int bands : {2, 4}) {
        const testing::ForcedJpegBands forced(bands);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bands) + " bands, " + c.what);
            ASSERT_LE(c.then.size(), first.size());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(first);
            file.close();
            ASSERT_EQ(jpegBandCount(OpenedJpeg(path).get()), bands);
            const OpenedJpeg opened(path);
            const std::unique_ptr<PictureDecoder> decoder = jpegDecoder(opened.get());
            EXPECT_EQ(decoder->header().size, QSize(400, 352));

            // In place, as an editor saving over the file does.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.then + QByteArray(first.size() - c.then.size(), '\0'));
            file.close();
            const std::atomic<bool> cancel{false};
            try {
                decoder->decode(cancel, {});
                ADD_FAILURE() << "decoded";
            } catch (const LoadError& error) {
                EXPECT_EQ(error.kind(), LoadError::Changed);
                EXPECT_EQ(error.message(),
                          "Fichier illisible : l'image a changé pendant son ouverture.");
            }
        }
    }
}

// The file with comment segments after its start marker that make it `length` bytes long: the
// coded data moves to the end of whatever piece of the file that is.
QByteArray paddedTo(const QByteArray& jpeg, qint64 length) {
    qint64 padding = length - jpeg.size();
    QByteArray comments;
    while (padding > 0) {
        // A segment takes 4 bytes at the least; the one before the last leaves room for it.
        qint64 segment = std::min<qint64>(padding, 65537);
        if (padding - segment > 0 && padding - segment < 4)
            segment -= 4;
        const qint64 text = segment - 4;
        comments += QByteArray("\xFF\xFE", 2) + char((text + 2) >> 8) + char((text + 2) & 0xFF) +
                    QByteArray(text, 'q');
        padding -= segment;
    }
    return jpeg.left(2) + comments + jpeg.mid(2);
}

// The loader reads the file in pieces. The file's last byte at a piece's edge or just past it
// must decode as when it lies anywhere else, and a file cut there must fail as a file cut
// anywhere does, not end the picture at the piece it has.
TEST(JpegDecoder, AFileEndingAtTheEdgeOfAPieceReadDecodesWholeAndFailsWhenCutThere) {
    const QByteArray small = cjpeg(gradientPicture(64, 48), {});
    const QByteArray large = cjpeg(noisePicture(400, 352), {});
    const QByteArray restart = cjpeg(noisePicture(400, 352), {"-restart", "1"});
    const qint64 edge = JpegFirstPiece + JpegPiece;
    struct Case {
        const char* what;
        const QByteArray* jpeg;
        qint64 length; // once padded
        qint64 cutTo;  // bytes kept: the whole file when it is the length
        int bands;
    };
    const Case cases[] = {
        {"ends with the first piece", &small, JpegFirstPiece, JpegFirstPiece, 1},
        {"cut at the end of the first piece", &small, JpegFirstPiece + 100, JpegFirstPiece, 1},
        {"ends with the second piece", &large, edge, edge, 1},
        {"ends a byte into the third piece", &large, edge + 1, edge + 1, 1},
        {"cut at the end of the second piece", &large, edge + 100, edge, 1},
        {"cut a byte into the third piece", &large, edge + 100, edge + 1, 1},
        {"cut in the last piece", &large, edge, edge - 1, 1},
        {"cut inside the comments it skips", &large, edge, JpegFirstPiece + 100, 1},
        {"in bands, ends with the second piece", &restart, edge, edge, 2},
        {"in bands, cut at the end of the second piece", &restart, edge + 100, edge, 2},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::ForcedJpegBands forced(c.bands);
        const QString path = dir.filePath(QStringLiteral("scan.jpg"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray padded = paddedTo(*c.jpeg, c.length);
        ASSERT_EQ(padded.size(), c.length);
        file.write(padded.left(c.cutTo));
        file.close();
        if (c.cutTo < c.length) {
            EXPECT_EQ(loadFailure(path).toStdString(),
                      "Image endommagée ou incomplète : Premature end of JPEG file.");
            continue;
        }
        const std::atomic<bool> cancel{false};
        const std::shared_ptr<const Picture> picture = loadPicture(path, cancel);
        EXPECT_EQ(regionOf(*picture, picture->rect()), testing::libjpegRgb(path));
    }
}

// Bands below the top one tell their rows too, once every band above them is whole, from
// whichever thread decodes them: each row told is already the file's, and the rows only grow.
TEST(JpegDecoder, RowsToldWhileBandsDecodeAreTheFilesAndGrowFromTheTop) {
    struct Case {
        const char* what;
        QStringList options;
        bool grey;
    };
    const Case cases[] = {
        {"4:2:0, as planes", {"-restart", "1"}, false},
        {"4:2:2, as planes", {"-sample", "2x1", "-restart", "1"}, false},
        {"grey, as a raster", {"-grayscale", "-restart", "1"}, true},
        // Chroma halved down only: each band decodes an interval of its neighbours' too.
        {"4:4:0, as a raster", {"-sample", "1x2", "-restart", "1"}, false},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bands.jpg"));
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(cjpeg(noisePicture(803, 1203), c.options));
        file.close();
        QImage expected = testing::libjpegRgb(path);
        if (c.grey)
            expected = expected.convertToFormat(QImage::Format_Grayscale8);
        for (const int bands : {3, 8}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(bands) + " bands");
            const testing::ForcedJpegBands forced(bands);
            int told = 0;
            int wrongRows = 0;
            bool shrank = false;
            const std::atomic<bool> cancel{false};
            loadPicture(path, cancel, [&](const Picture& filling, int rows) {
                shrank = shrank || rows < told;
                for (int row = told; row < rows; ++row) {
                    const QRect line(0, row, expected.width(), 1);
                    if (regionOf(filling, line) != expected.copy(line))
                        ++wrongRows;
                }
                told = std::max(told, rows);
            });
            EXPECT_FALSE(shrank);
            EXPECT_EQ(wrongRows, 0);
            EXPECT_EQ(told, expected.height());
        }
    }
}

// Whatever the rows told set off may fail for want of memory, on whichever band's thread told
// them: the load fails with that reason, and the program goes on.
TEST(JpegDecoder, AFailureWhereBandsTellTheirRowsFailsTheLoad) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bands.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cjpeg(noisePicture(803, 1203), {"-restart", "1"}));
    file.close();
    for (const int bands : {2, 8}) {
        SCOPED_TRACE(std::to_string(bands) + " bands");
        const testing::ForcedJpegBands forced(bands);
        const std::atomic<bool> cancel{false};
        try {
            loadPicture(path, cancel, [](const Picture&, int rows) {
                if (rows > 1203 / 2)
                    throw std::bad_alloc();
            });
            ADD_FAILURE() << "loaded";
        } catch (const LoadError& error) {
            EXPECT_EQ(error.kind(), LoadError::OutOfMemory);
        }
    }
}

} // namespace
} // namespace quivel
