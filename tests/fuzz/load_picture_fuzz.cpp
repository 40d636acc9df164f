// Arbitrary bytes through the loader the open command uses. The loader reads a file, so each
// input is written to one first, named as a picture of its kind would be.

#include "core/runtime.h"
#include "picture/jpeg_decoder.h"
#include "picture/picture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const char* suffixOf(const std::uint8_t* data, std::size_t size) {
    struct Magic {
        const char* bytes;
        std::size_t length;
        const char* suffix;
    };
    static const Magic magics[] = {
        {"\xff\xd8", 2, ".jpg"}, {"\x89PNG", 4, ".png"}, {"GIF8", 4, ".gif"},
        {"BM", 2, ".bmp"},       {"II*\0", 4, ".tif"},   {"MM\0*", 4, ".tif"},
    };
    for (const Magic& m : magics)
        if (size >= m.length && std::memcmp(data, m.bytes, m.length) == 0)
            return m.suffix;
    return ".jpg";
}

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // A few bytes may rightly ask for gigabytes (a GIF's frame on a 32767-pixel screen): the
    // loader refuses what the memory cannot hold, and here that is the fuzzer's cap, not the
    // machine's.
    quivel::limitAvailableMemory(qint64(1) << 30);
    return scratch().isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QFile file(scratch().filePath(QStringLiteral("input") + QLatin1String(suffixOf(data, size))));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        qFatal("cannot write the fuzz input to %s", qPrintable(file.fileName()));
    file.close();
    // Small inputs reach the JPEG band cutter too, in 1 to 4 bands.
    quivel::forceJpegBands(int(size % 4) + 1);
    // Every refusal is a RuntimeError; anything else escaping is a fault the fuzzer reports.
    const std::atomic<bool> cancel{false};
    try {
        // Heard as the window hears them: an interlaced PNG is then decoded showing its passes.
        quivel::loadPicture(
            file.fileName(), cancel, [](const quivel::Picture&, int) {},
            [](const quivel::Picture&, int, int) {});
    } catch (const quivel::RuntimeError&) {
    }
    file.remove();
    return 0;
}
