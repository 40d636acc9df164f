#include "picture/tiff_decoder.h"

#include "picture/tiff_messages.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <tiffio.h>
#include <vector>

namespace quivel {
namespace {

// One libtiff handle's view of the file: its own position, every read a pread, so that handles on
// several threads share the descriptor without sharing a file position.
struct Source {
    int fd = -1;
    qint64 size = 0;
    qint64 position = 0;
    const std::atomic<bool>* cancel = nullptr;
    bool readFailed = false;
    QStringList messages; // libtiff's errors and warnings
};

tmsize_t readAt(thandle_t handle, void* into, tmsize_t count) {
    Source& source = *static_cast<Source*>(handle);
    // A cancel ends the data rather than failing the read: libtiff mishandles a read's -1. The
    // decode looks at the cancel before it believes a failed strip.
    if (source.cancel && source.cancel->load(std::memory_order_relaxed))
        return 0;
    const qint64 got = readFileAt(source.fd, static_cast<char*>(into), source.position, count);
    if (got < 0) {
        source.readFailed = true;
        return 0;
    }
    source.position += got;
    return tmsize_t(got);
}

tmsize_t refuseWrite(thandle_t, void*, tmsize_t) {
    return 0;
}

toff_t seekTo(thandle_t handle, toff_t offset, int whence) {
    Source& source = *static_cast<Source*>(handle);
    const qint64 base = whence == SEEK_CUR ? source.position : whence == SEEK_END ? source.size : 0;
    // Offsets past any file are kept: the read there finds nothing, and libtiff says so.
    if (offset > toff_t(std::numeric_limits<qint64>::max() - base))
        return toff_t(-1);
    source.position = base + qint64(offset);
    return toff_t(source.position);
}

int closeNothing(thandle_t) {
    return 0;
}

toff_t sizeOf(thandle_t handle) {
    return toff_t(static_cast<Source*>(handle)->size);
}

int mapNothing(thandle_t, void**, toff_t*) {
    return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

int keepMessage(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    static_cast<Source*>(user)->messages << tiffMessageText(module, format, arguments);
    return 1; // handled: libtiff's process-wide handlers stay out of it
}

class Handle {
  public:
    Handle(const PictureFile& file, const std::atomic<bool>* cancel) {
        source_.fd = file.fd;
        source_.size = file.size;
        source_.cancel = cancel;
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options)
            throw std::bad_alloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, keepMessage, &source_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, keepMessage, &source_);
        tiff_ = TIFFClientOpenExt(QFile::encodeName(file.path).constData(), "rm", &source_, readAt,
                                  refuseWrite, seekTo, closeNothing, sizeOf, mapNothing,
                                  unmapNothing, options);
        TIFFOpenOptionsFree(options);
    }
    ~Handle() {
        if (tiff_)
            TIFFClose(tiff_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    TIFF* get() const { return tiff_; }
    Source& source() { return source_; }

  private:
    Source source_;
    TIFF* tiff_ = nullptr;
};

// How a file's samples become the picture's pixels.
enum class Samples { Rgb, Grey, InvertedGrey, Bits, InvertedBits };

template <typename T> T field(TIFF* tiff, ttag_t tag, T otherwise) {
    T value = otherwise;
    return TIFFGetFieldDefaulted(tiff, tag, &value) == 1 ? value : otherwise;
}

// The kinds Qt's reader gives as plain 8-bit samples: RGB straight, grey through an inverted
// table for MINISWHITE, 1-bit through a two-entry table. Nullopt for every other kind.
std::optional<Samples> samplesOf(TIFF* tiff) {
    const auto photometric = field<uint16_t>(tiff, TIFFTAG_PHOTOMETRIC, 0xffff);
    const auto bits = field<uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE, 0);
    const auto samples = field<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL, 0);
    const auto planar = field<uint16_t>(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const auto format = field<uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    const auto orientation = field<uint16_t>(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const auto compression = field<uint16_t>(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    uint16_t extraSamples = 0;
    uint16_t* extraKinds = nullptr;
    TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraSamples, &extraKinds);
    if ((planar != PLANARCONFIG_CONTIG && samples > 1) || format != SAMPLEFORMAT_UINT ||
        extraSamples != 0 || orientation != ORIENTATION_TOPLEFT ||
        !TIFFIsCODECConfigured(compression))
        return std::nullopt;
    const bool facsimile = compression == COMPRESSION_CCITTRLE ||
                           compression == COMPRESSION_CCITTFAX3 ||
                           compression == COMPRESSION_CCITTFAX4;
    const bool general = compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
                         compression == COMPRESSION_ADOBE_DEFLATE ||
                         compression == COMPRESSION_DEFLATE || compression == COMPRESSION_PACKBITS;
    const bool grey =
        photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool inverted = photometric == PHOTOMETRIC_MINISWHITE;
    if (photometric == PHOTOMETRIC_RGB && samples == 3 && bits == 8 && general)
        return Samples::Rgb;
    if (grey && samples == 1 && bits == 8 && general)
        return inverted ? Samples::InvertedGrey : Samples::Grey;
    if (grey && samples == 1 && bits == 1 && (general || facsimile))
        return inverted ? Samples::InvertedBits : Samples::Bits;
    return std::nullopt;
}

// The most bytes a strip of count coded bytes can decode to, or no bound.
qint64 mostDecodedBytes(uint16_t compression, qint64 count) {
    constexpr qint64 NoBound = std::numeric_limits<qint64>::max();
    constexpr qint64 Room = qint64(1) << 40; // clear of overflow below
    if (count > Room)
        return NoBound;
    switch (compression) {
    case COMPRESSION_NONE:
        return count;
    case COMPRESSION_PACKBITS: // two bytes repeat one up to 128 times
        return count * 64 + 128;
    case COMPRESSION_LZW: // a code of 9 bits at least names a string of 4096 bytes at most
        return (count * 8 / 9 + 1) * 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: // 258 bytes for each 2 bits of a longest match
        return count * 1032 + 1024;
    default: // a facsimile row of one colour takes a single bit
        return NoBound;
    }
}

// A row of the file's samples as the picture's pixels.
void convertRow(Samples samples, const uchar* in, uchar* out, int count) {
    switch (samples) {
    case Samples::Rgb: {
        auto* line = reinterpret_cast<QRgb*>(out);
        for (int x = 0; x < count; ++x, in += 3)
            line[x] = qRgb(in[0], in[1], in[2]);
        return;
    }
    case Samples::Grey:
        std::copy(in, in + count, out);
        return;
    case Samples::InvertedGrey:
        for (int x = 0; x < count; ++x)
            out[x] = uchar(255 - in[x]);
        return;
    case Samples::Bits:
    case Samples::InvertedBits: {
        const uchar flip = samples == Samples::InvertedBits ? 255 : 0;
        for (int x = 0; x < count; ++x)
            out[x] = uchar((in[x >> 3] >> (7 - (x & 7)) & 1 ? 255 : 0) ^ flip);
        return;
    }
    }
}

// How the picture is cut: bands of rows, each one strip or one row of tiles.
struct Layout {
    QSize size;
    Samples samples = Samples::Rgb;
    bool tiled = false;
    int bandRows = 0;
    int tileWidth = 0;
    int tileLength = 0;
    int bands = 0;
    // What libtiff hands over at a time: a row of a strip, or a whole tile of tileRowBytes rows.
    qint64 unitBytes = 0;
    qint64 tileRowBytes = 0;

    int rowsOf(int band) const { return std::min(bandRows, size.height() - band * bandRows); }
};

// The picture's layout as this handle reads the file's directory; nullopt for a kind this decoder
// leaves to Qt's reader. Rows per strip count only as far as the picture reaches: a strip
// declared longer holds no more.
std::optional<Layout> layoutOf(TIFF* tiff) {
    const std::optional<Samples> samples = samplesOf(tiff);
    const auto width = field<uint32_t>(tiff, TIFFTAG_IMAGEWIDTH, 0);
    const auto height = field<uint32_t>(tiff, TIFFTAG_IMAGELENGTH, 0);
    if (!samples || width == 0 || height == 0 || width > INT_MAX || height > INT_MAX)
        return std::nullopt;
    Layout layout;
    layout.size = QSize(int(width), int(height));
    layout.samples = *samples;
    layout.tiled = TIFFIsTiled(tiff);
    const auto rowsPerStrip = field<uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP, height);
    const auto tileWidth = field<uint32_t>(tiff, TIFFTAG_TILEWIDTH, 0);
    const auto tileLength = field<uint32_t>(tiff, TIFFTAG_TILELENGTH, 0);
    const uint32_t bandRows = std::min(layout.tiled ? tileLength : rowsPerStrip, height);
    if (bandRows == 0 ||
        (layout.tiled && (tileWidth == 0 || tileWidth > INT_MAX || tileLength > INT_MAX)))
        return std::nullopt;
    layout.bandRows = int(bandRows);
    layout.tileWidth = layout.tiled ? int(tileWidth) : 0;
    layout.tileLength = layout.tiled ? int(tileLength) : 0;
    layout.bands = int((height + bandRows - 1) / bandRows);
    // Not TIFFTileSize for strips: libtiff counts a strip picture's tile as a whole strip,
    // RowsPerStrip rows however few the picture has.
    layout.unitBytes =
        layout.tiled ? qint64(TIFFTileSize64(tiff)) : qint64(TIFFScanlineSize64(tiff));
    layout.tileRowBytes = layout.tiled ? qint64(TIFFTileRowSize64(tiff)) : 0;
    if (layout.unitBytes <= 0)
        return std::nullopt;
    return layout;
}

// Whether two reads of the directory cut the picture the same way, to the byte.
bool sameLayout(const Layout& a, const Layout& b) {
    return a.size == b.size && a.samples == b.samples && a.tiled == b.tiled &&
           a.bandRows == b.bandRows && a.tileWidth == b.tileWidth && a.tileLength == b.tileLength &&
           a.bands == b.bands && a.unitBytes == b.unitBytes && a.tileRowBytes == b.tileRowBytes;
}

constexpr int BatchRows = 16;

// The state the threads share while they decode one picture.
struct Work {
    const Layout& layout;
    const std::atomic<bool>& cancel;
    uchar* bits;
    qsizetype bytesPerLine;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> rowsDone; // of each band, final once published
    std::vector<QString> failures;          // of each band, written by the thread that took it
    std::atomic<bool> readFailed{false};
    std::mutex thrownLock;
    std::exception_ptr thrown; // the first exception a thread met

    Work(const Layout& layout, const std::atomic<bool>& cancel, uchar* bits, qsizetype bytesPerLine)
        : layout(layout), cancel(cancel), bits(bits), bytesPerLine(bytesPerLine),
          rowsDone(std::size_t(layout.bands)), failures(std::size_t(layout.bands)) {}
};

// The picture's rows [0, n) that are final: the bands done from the top, then the rows of the
// next band done so far. wholeBands, the bands known done, only grows.
int finishedRows(const Work& work, int& wholeBands) {
    const Layout& layout = work.layout;
    while (wholeBands < layout.bands && work.rowsDone[std::size_t(wholeBands)].load(
                                            std::memory_order_acquire) == layout.rowsOf(wholeBands))
        ++wholeBands;
    const int partial = wholeBands < layout.bands
                            ? work.rowsDone[std::size_t(wholeBands)].load(std::memory_order_acquire)
                            : 0;
    return std::min(wholeBands * layout.bandRows + partial, layout.size.height());
}

// One band into the picture; false, with the band's failure kept, when libtiff refused it.
bool decodeBand(Work& work, Handle& handle, int band, std::vector<uchar>& buffer,
                const std::function<void()>& batchDone) {
    const Layout& layout = work.layout;
    TIFF* tiff = handle.get();
    Source& source = handle.source();
    const int first = band * layout.bandRows;
    const int rows = layout.rowsOf(band);
    const int width = layout.size.width();
    const int pixelBytes = layout.samples == Samples::Rgb ? 4 : 1;
    const auto failed = [&](const QString& otherwise) {
        work.failures[std::size_t(band)] =
            source.messages.isEmpty() ? otherwise : source.messages.first();
        if (source.readFailed)
            work.readFailed = true;
        return false;
    };
    if (!layout.tiled) {
        for (int row = 0; row < rows; ++row) {
            if (work.cancel.load(std::memory_order_relaxed) || work.stop.load())
                return false;
            if (TIFFReadScanline(tiff, buffer.data(), uint32_t(first + row), 0) < 0 ||
                !source.messages.isEmpty())
                return failed(QStringLiteral("la bande %1 n'a pas pu être lue").arg(band));
            convertRow(layout.samples, buffer.data(),
                       work.bits + qsizetype(first + row) * work.bytesPerLine, width);
            work.rowsDone[std::size_t(band)].store(row + 1, std::memory_order_release);
            if (batchDone && (row + 1) % BatchRows == 0)
                batchDone();
        }
        return true;
    }
    for (int x = 0; x < width; x += layout.tileWidth) {
        if (work.cancel.load(std::memory_order_relaxed) || work.stop.load())
            return false;
        if (TIFFReadTile(tiff, buffer.data(), uint32_t(x), uint32_t(first), 0, 0) !=
                layout.unitBytes ||
            !source.messages.isEmpty())
            return failed(QStringLiteral("la tuile %1 de la bande %2 n'a pas pu être lue")
                              .arg(x / layout.tileWidth)
                              .arg(band));
        const int count = std::min(layout.tileWidth, width - x);
        for (int row = 0; row < rows; ++row)
            convertRow(layout.samples, buffer.data() + row * layout.tileRowBytes,
                       work.bits + qsizetype(first + row) * work.bytesPerLine + x * pixelBytes,
                       count);
    }
    work.rowsDone[std::size_t(band)].store(rows, std::memory_order_release);
    return true;
}

// Takes the next band from the top until none is left, or something stops the decode.
void decodeBands(Work& work, Handle& handle, const std::function<void()>& batchDone) {
    // libtiff fills the buffer, and the rows are converted out of it, by the layout the handle and
    // the picture were made for: a handle that reads another layout (the file rewritten since its
    // header was read) would have them reach past both.
    const std::optional<Layout> found = layoutOf(handle.get());
    if (!found || !sameLayout(*found, work.layout))
        failDamaged(QStringLiteral("l'image a changé pendant son ouverture"));
    std::vector<uchar> buffer(std::size_t(work.layout.unitBytes));
    handle.source().messages.clear(); // what it said of the directory was judged at the header
    for (;;) {
        const int band = work.next.fetch_add(1);
        if (band >= work.layout.bands)
            return;
        if (!decodeBand(work, handle, band, buffer, batchDone)) {
            work.stop = true;
            return;
        }
        if (batchDone)
            batchDone();
    }
}

class TiffDecoder final : public PictureDecoder {
  public:
    // handle: the one the header was read through; the decode's first thread goes on with it.
    TiffDecoder(const PictureFile& file, std::unique_ptr<Handle> handle, const Layout& layout)
        : file_(file), layout_(layout), handle_(std::move(handle)) {
        Handle& opened = *handle_;
        header_.size = layout.size;
        header_.grey = layout.samples != Samples::Rgb;
        if (layout.size.width() > MaxPictureSide || layout.size.height() > MaxPictureSide)
            return; // refused for its size by the caller, which says so better
        checkStriles(opened.get());
        // Each thread holds a handle with its codec's state, one strip's coded bytes and a row
        // or tile of samples.
        constexpr qint64 HandleBytes = qint64(1) << 20;
        header_.workingBytes = threadCount() * (HandleBytes + largestCount_ + layout.unitBytes);
    }

    PictureHeader header() const override { return header_; }

    int threadCount() const {
        constexpr qint64 WorthSplitting = qint64(2) << 20; // pixels
        if (qint64(layout_.size.width()) * layout_.size.height() < WorthSplitting)
            return 1;
        return std::clamp(int(std::thread::hardware_concurrency()), 1, layout_.bands);
    }

    QImage decode(const std::atomic<bool>& cancel, const RowsDecoded& rowsDecoded) override {
        QImage image = allocatePixels(header_.size, header_.grey ? QImage::Format_Grayscale8
                                                                 : QImage::Format_RGB32);
        // Taken before the first rows are told: the picture is not touched through QImage after.
        Work work(layout_, cancel, image.bits(), image.bytesPerLine());
        int told = 0;
        int wholeBands = 0;
        // Only this thread tells, at least a batch of rows at a time.
        const std::function<void()> tell = [&] {
            const int rows = finishedRows(work, wholeBands);
            if (rowsDecoded && !cancel.load() &&
                (rows >= told + BatchRows || (rows > told && rows == image.height())))
                rowsDecoded(image, told = rows);
        };
        // Nothing may leave a thread but through the work: the others must be joined first.
        const auto run = [&](const std::function<void()>& batchDone, Handle* opened) {
            try {
                std::unique_ptr<Handle> own;
                if (!opened) {
                    own = std::make_unique<Handle>(file_, &cancel);
                    if (!own->get())
                        failDamaged(QStringLiteral("le fichier n'a pas pu être relu"));
                    opened = own.get();
                }
                decodeBands(work, *opened, batchDone);
            } catch (...) {
                const std::lock_guard lock(work.thrownLock);
                if (!work.thrown)
                    work.thrown = std::current_exception();
                work.stop = true;
            }
        };
        std::vector<std::thread> others;
        for (int k = 1; k < threadCount(); ++k)
            others.emplace_back(run, nullptr, nullptr);
        handle_->source().cancel = &cancel;
        handle_->source().readFailed = false;
        run(tell, handle_.get());
        for (std::thread& other : others)
            other.join();
        if (cancel.load())
            failCancelled();
        if (work.thrown)
            std::rethrow_exception(work.thrown);
        if (work.readFailed)
            failLoad(LoadError::Unreadable,
                     QStringLiteral("Fichier illisible : la lecture du fichier a échoué."));
        for (const QString& failure : work.failures)
            if (!failure.isEmpty())
                failDamaged(failure);
        tell();
        return image;
    }

  private:
    // Every strip or tile lies inside the file, and its coded bytes can hold what it decodes to:
    // a tiny file that claims a huge picture is refused here, before the picture is allocated.
    void checkStriles(TIFF* tiff) {
        const uint32_t count = layout_.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        const auto compression = field<uint16_t>(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        const int tilesAcross =
            layout_.tiled ? (layout_.size.width() + layout_.tileWidth - 1) / layout_.tileWidth : 1;
        const qint64 needed = qint64(layout_.bands) * tilesAcross;
        if (count < needed)
            failDamaged(QStringLiteral("le fichier n'a pas les %1 bandes de l'image").arg(needed));
        qint64 total = 0;
        for (uint32_t i = 0; i < uint32_t(needed); ++i) {
            int error = 0;
            const uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, i, &error);
            const uint64_t bytes = error ? 0 : TIFFGetStrileByteCountWithErr(tiff, i, &error);
            if (error || bytes == 0)
                failDamaged(QStringLiteral("la bande %1 n'a pas de données").arg(i));
            if (offset > uint64_t(file_.size) || bytes > uint64_t(file_.size) - offset)
                failDamaged(QStringLiteral("le fichier s'arrête avant la fin de l'image"));
            total += qint64(bytes);
            largestCount_ = std::max(largestCount_, qint64(bytes));
            const qint64 decoded =
                layout_.tiled ? qint64(TIFFTileSize64(tiff))
                              : qint64(TIFFVStripSize64(tiff, uint32_t(layout_.rowsOf(int(i)))));
            if (decoded > mostDecodedBytes(compression, qint64(bytes)))
                failDamaged(
                    QStringLiteral("la bande %1 a trop peu de données pour ses pixels").arg(i));
        }
        if (total > file_.size)
            failDamaged(QStringLiteral("les bandes de l'image dépassent la taille du fichier"));
    }

    PictureFile file_;
    Layout layout_;
    std::unique_ptr<Handle> handle_;
    PictureHeader header_;
    qint64 largestCount_ = 0;
};

std::unique_ptr<TiffDecoder> openTiff(const PictureFile& file) {
    if (!isTiff(file.head))
        return nullptr;
    // On the heap: libtiff keeps the address of its source.
    auto handle = std::make_unique<Handle>(file, nullptr);
    TIFF* tiff = handle->get();
    if (!tiff)
        return nullptr;
    // Qt's reader meets the same words from the same directory, and fails the picture for them
    // once it has decoded it: they fail it here, before anything is allocated.
    for (const QString& message : handle->source().messages)
        if (tiffMessageSpeaksOfDamage(message))
            failDamaged(message);
    const std::optional<Layout> layout = layoutOf(tiff);
    if (!layout)
        return nullptr;
    return std::make_unique<TiffDecoder>(file, std::move(handle), *layout);
}

} // namespace

// The classic and the big TIFF, in either byte order.
bool isTiff(const QByteArray& head) {
    return head.startsWith(QByteArrayLiteral("II*\0")) ||
           head.startsWith(QByteArrayLiteral("MM\0*")) ||
           head.startsWith(QByteArrayLiteral("II+\0")) ||
           head.startsWith(QByteArrayLiteral("MM\0+"));
}

std::unique_ptr<PictureDecoder> tiffDecoder(const PictureFile& file) {
    return openTiff(file);
}

int tiffThreadCount(const PictureFile& file) {
    const std::unique_ptr<TiffDecoder> decoder = openTiff(file);
    return decoder ? decoder->threadCount() : 1;
}

} // namespace quivel
