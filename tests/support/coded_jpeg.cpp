/*
 * Makes the JPEG fixtures for the layout tests and reads each one back in two ways. A fixed noise
 * picture is saved as PPM and encoded by cjpeg with the layout's options. layoutPicture then loads
 * the file through the program's loader with the layout's band count forced. rgbPicture builds the
 * reference from djpeg's RGB output plus reductions. Each tool is looked up on PATH at every call,
 * and a missing tool, timeout or nonzero exit throws std::runtime_error.
 */
#include "support/coded_jpeg.h"

#include "picture/reductions.h"
#include "support/forced_jpeg_bands.h"

#include <QProcess>
#include <QStandardPaths>
#include <atomic>
#include <stdexcept>

namespace quivel::testing {
namespace {

QImage noisePicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    quint32 state = 97531;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // A linear congruential step from a fixed seed, so every run encodes the same pixels;
            // state >> 8 keeps the top 24 bits as RGB and the alpha is forced opaque.
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, 0xff000000u | (state >> 8));
        }
    return image;
}

QString tool(const char* name) {
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        throw std::runtime_error(std::string(name) +
                                 " is missing: install libjpeg-turbo-progs (scripts/deps does)");
    return path;
}

} // namespace

const std::vector<JpegLayout>& jpegLayouts() {
    static const std::vector<JpegLayout> layouts = {
        {"4:2:0, odd sides", {1001, 603}, {"-sample", "2x2"}, 0},
        {"4:2:2, odd sides", {999, 517}, {"-sample", "2x1"}, 0},
        {"4:4:4", {601, 401}, {"-sample", "1x1"}, 0},
        {"4:2:0, even sides", {640, 480}, {"-sample", "2x2"}, 0},
        // Chroma 2 samples wide: libjpeg-turbo repeats them instead of filtering.
        {"4:2:0, 3 x 5", {3, 5}, {"-sample", "2x2"}, 0},
        {"4:2:2, 4 x 3", {4, 3}, {"-sample", "2x1"}, 0},
        {"4:2:0, 5 x 1", {5, 1}, {"-sample", "2x2"}, 0},
        {"4:2:0, 1 x 7", {1, 7}, {"-sample", "2x2"}, 0},
        {"4:2:0, restart markers, 3 bands", {1203, 611}, {"-sample", "2x2", "-restart", "1"}, 3},
        {"4:2:2, restart markers, 4 bands", {805, 293}, {"-sample", "2x1", "-restart", "2"}, 4},
        {"4:4:4, restart markers, 2 bands", {517, 333}, {"-sample", "1x1", "-restart", "3"}, 2},
        {"4:2:0, progressive", {777, 555}, {"-sample", "2x2", "-progressive"}, 0},
    };
    return layouts;
}

QString writeJpeg(const QDir& dir, const JpegLayout& layout) {
    const QString source = dir.filePath("source.ppm");
    if (!noisePicture(layout.size).save(source))
        throw std::runtime_error("cannot write the picture to encode");
    const QString path = dir.filePath("coded.jpg");
    QProcess encode;
    // cjpeg writes the JPEG to its standard output, which this sends straight into coded.jpg.
    encode.setStandardOutputFile(path);
    encode.start(tool("cjpeg"), layout.options + QStringList{"-quality", "85", source});
    // waitForFinished returns false on a 60 s timeout or a failed start, and either case counts as
    // failure.
    if (!encode.waitForFinished(60000) || encode.exitCode() != 0)
        throw std::runtime_error("cjpeg failed");
    return path;
}

QImage libjpegRgb(const QString& path) {
    QProcess decode;
    decode.start(tool("djpeg"), {"-pnm", path});
    if (!decode.waitForFinished(60000) || decode.exitCode() != 0)
        throw std::runtime_error("djpeg failed");
    // djpeg -pnm emits PPM, which is parsed here and converted so it compares directly with
    // Format_RGB32 pictures.
    return QImage::fromData(decode.readAllStandardOutput(), "PPM")
        .convertToFormat(QImage::Format_RGB32);
}

std::shared_ptr<const Picture> layoutPicture(const QString& path, const JpegLayout& layout) {
    // The guard lives until loadPicture returns, and its destructor restores forceJpegBands(0).
    const ForcedJpegBands forced(layout.bands);
    const std::atomic<bool> cancel{false};
    return loadPicture(path, cancel);
}

std::shared_ptr<const Picture> rgbPicture(const QString& path) {
    auto picture = std::make_shared<Picture>();
    picture->image = libjpegRgb(path);
    // Nothing ever sets this flag, so finish always builds every reduction.
    const std::atomic<bool> never{false};
    ReductionBuilder reductions(picture->image);
    picture->reductions = reductions.finish(never);
    return picture;
}

} // namespace quivel::testing
