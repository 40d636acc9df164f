/*
 * Loads a picture file into memory and samples it for display at any zoom. Loading opens the path
 * as a regular file and gets a decoder from its first bytes. It checks the announced size and the
 * free memory before decoding, then builds reductions on all cores: the first has a quarter of the
 * picture's sides, each next one half of the previous one's. Drawing picks the smallest reduction
 * still holding at least one pixel per displayed pixel, maps displayed rows and columns to its
 * pixels by index, and copies them into strips or an image.
 */
#include "viewer/picture.h"

#include "ui/runtime.h"

#include <QFile>
#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quivel {
namespace {

// Reductions stop once a level is this small on its longer side: smaller views sample it directly.
constexpr int SmallestReductionSide = 256;

std::optional<qint64> availableMemory() {
    // Reads the MemAvailable line, given in KiB, and returns bytes. A missing file, a missing line
    // or a number that does not parse gives nullopt.
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    while (!meminfo.atEnd()) {
        const QByteArray line = meminfo.readLine();
        if (line.startsWith("MemAvailable:")) {
            bool ok = false;
            const qint64 kib =
                line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok); // "123456 kB"
            if (ok)
                return kib * 1024;
        }
    }
    return std::nullopt;
}

int ceilShift(int value, int shift) {
    // value divided by 2^shift, rounded up, in 64 bits so the added bias cannot overflow:
    // ceilShift(1001, 2) = (1001 + 3) >> 2 = 251.
    return int((qint64(value) + (qint64(1) << shift) - 1) >> shift);
}

// Each level comes from the original size with a growing shift, not from halving the previous
// level, so rounding never builds up. The loop tests the level just added, so the last level is
// the first at or below SmallestReductionSide. Example: 2000x1000 with first shift 2 gives
// 500x250, then 250x125, then stops. A picture whose sides are all 256 or less gets no levels.
std::vector<QSize> reductionSizes(QSize size, int firstShift) {
    std::vector<QSize> sizes;
    QSize level = size;
    for (int shift = firstShift; std::max(level.width(), level.height()) > SmallestReductionSide;
         ++shift) {
        level = QSize(ceilShift(size.width(), shift), ceilShift(size.height(), shift));
        sizes.push_back(level);
    }
    return sizes;
}

// Four bytes per pixel for the picture and every reduction: 2000x1000 costs 8,000,000 + 500,000 +
// 125,000 bytes.
qint64 pictureBytes(QSize size) {
    qint64 bytes = qint64(size.width()) * size.height() * 4;
    for (QSize level : reductionSizes(size, FirstReductionShift))
        bytes += qint64(level.width()) * level.height() * 4;
    return bytes;
}

// Refuses what the free memory cannot hold: the kernel would rather kill the program later than
// refuse the allocation now.
void reserveMemory(qint64 bytes) {
    const std::optional<qint64> available = availableMemory();
    // Without a readable figure the load goes ahead. The message gives the request as its whole
    // MiB plus one, and the free memory in whole MiB.
    if (available && bytes > *available)
        failLoad(LoadError::OutOfMemory,
                 QStringLiteral("Mémoire insuffisante : l'image demande %1 Mo, %2 Mo sont libres.")
                     .arg((bytes >> 20) + 1)
                     .arg(*available >> 20));
}

void checkSides(QSize size) {
    // The upper bound is tested first, so a side that is too long is reported even when the other
    // side is zero.
    if (size.width() > MaxPictureSide || size.height() > MaxPictureSide)
        failLoad(LoadError::TooLarge,
                 QStringLiteral("Image trop grande : %1 × %2 pixels, au plus %3 de côté.")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(MaxPictureSide));
    if (size.width() <= 0 || size.height() <= 0)
        failLoad(LoadError::NotAPicture,
                 QStringLiteral("Fichier illisible : l'image annonce une taille nulle."));
}

// The file, if it is one: a named pipe or a device would block the reader or never end, so only a
// regular file is opened, and without waiting for a writer.
class OpenedFile {
  public:
    explicit OpenedFile(const QString& path) {
        file_.path = path;
        // O_NONBLOCK keeps open from waiting on a pipe with no writer. Once fstat shows a regular
        // file, the flag is cleared, so reads block as usual.
        file_.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (file_.fd < 0)
            failLoad(LoadError::Unreadable, QStringLiteral("Fichier illisible : %1.")
                                                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        struct stat status {};
        if (::fstat(file_.fd, &status) != 0 || !S_ISREG(status.st_mode))
            failLoad(LoadError::Unreadable,
                     QStringLiteral("Fichier illisible : ce n'est pas un fichier ordinaire."));
        ::fcntl(file_.fd, F_SETFL, ::fcntl(file_.fd, F_GETFL) & ~O_NONBLOCK);
        file_.size = status.st_size;
        file_.head.resize(64);
        // pread at offset 0 leaves the file position at the start. A failed or zero-length read
        // leaves head empty, and the file is refused.
        const ssize_t got = ::pread(file_.fd, file_.head.data(), 64, 0);
        file_.head.resize(got > 0 ? got : 0);
        if (file_.head.isEmpty())
            failLoad(LoadError::NotAPicture, QStringLiteral("Fichier illisible : il est vide."));
    }
    ~OpenedFile() {
        if (file_.fd >= 0)
            ::close(file_.fd);
    }
    // Copying is deleted, so only one object owns and closes the descriptor.
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    const PictureFile& get() const { return file_; }

  private:
    PictureFile file_;
};

qint64 loadBytes(const PictureHeader& header) {
    // Includes the decoder's own working memory on top of the picture and all its reductions.
    return pictureBytes(header.size) + header.workingBytes;
}

QImage allocatePixels(QSize size, QImage::Format format) {
    QImage image(size, format);
    // A null QImage after construction means its pixels were not allocated. Throwing bad_alloc
    // lets loadPicture's handler report this as out of memory.
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

// Sums of the even and of the odd bytes of up to 16 pixels, each channel in a 16-bit lane.
struct ChannelSums {
    // Two channels share each word: even holds blue in the low 16 bits and red in the high 16
    // bits, odd holds green and alpha. Sixteen pixels of at most 255 reach 4080 per lane, so one
    // lane never carries into the next.
    quint32 even = 0;
    quint32 odd = 0;
    void add(quint32 pixel) {
        even += pixel & 0x00ff00ffu;
        odd += (pixel >> 8) & 0x00ff00ffu;
    }
    QRgb mean(quint32 count) const {
        // Adding half the count rounds to the nearest value: blue values 10, 10 and 11 give (31 +
        // 1) / 3 = 10.
        const quint32 half = count / 2;
        const quint32 b = ((even & 0xffffu) + half) / count;
        const quint32 r = ((even >> 16) + half) / count;
        const quint32 g = ((odd & 0xffffu) + half) / count;
        const quint32 a = ((odd >> 16) + half) / count;
        return (a << 24) | (r << 16) | (g << 8) | b;
    }
};

// A level being written by several threads at once: its rows are reached through the raw
// pointer, since QImage::scanLine() would detach and count on every call.
struct PixelRows {
    uchar* bits;
    qsizetype bytesPerLine;
    // y is widened to qsizetype in the product, so offsets in large levels do not overflow int.
    QRgb* line(int y) const { return reinterpret_cast<QRgb*>(bits + y * bytesPerLine); }
};

template <int Factor> QRgb wholeBlockMean(const QRgb* const* lines, int left) {
    ChannelSums sums;
    for (int r = 0; r < Factor; ++r)
        for (int c = 0; c < Factor; ++c)
            sums.add(lines[r][left + c]);
    return sums.mean(Factor * Factor);
}

#ifdef __SSE2__
// The first reduction reads the whole picture: four pixels of a row at a time, their channels
// widened to 16 bits. Rounds like ChannelSums::mean.
template <> QRgb wholeBlockMean<4>(const QRgb* const* lines, int left) {
    // Each 16-byte row of four pixels is widened into two halves and added. Folding the upper 8
    // bytes onto the lower leaves one sum per channel, +8 then >>4 divides by 16 with rounding,
    // and the pack turns the sums back into bytes.
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    for (int r = 0; r < 4; ++r) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[r] + left));
        sums = _mm_add_epi16(sums, _mm_unpacklo_epi8(four, zero));
        sums = _mm_add_epi16(sums, _mm_unpackhi_epi8(four, zero));
    }
    sums = _mm_add_epi16(sums, _mm_srli_si128(sums, 8));
    sums = _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(8)), 4);
    return QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(sums, sums)));
}
#endif

// Means of Factor x Factor blocks, channel by channel; the blocks at the right and bottom edges
// hold fewer pixels.
template <int Factor>
void shrinkRows(const QImage& source, PixelRows target, int targetWidth, int firstRow, int endRow) {
    // Only whole blocks in full rows take the fixed-size path. Example: width 10 with Factor 4 has
    // blocks 0 and 1 whole, and block 2 averages 2 columns over rows*2 pixels in the loop below.
    const int sourceWidth = source.width();
    const int fullBlocks = sourceWidth / Factor;
    for (int y = firstRow; y < endRow; ++y) {
        const int top = y * Factor;
        // A bottom block takes only the rows left: with height 10 and y 2, top is 8 and rows is 2.
        const int rows = std::min(Factor, source.height() - top);
        const QRgb* lines[Factor];
        for (int r = 0; r < rows; ++r)
            lines[r] = reinterpret_cast<const QRgb*>(source.constScanLine(top + r));
        QRgb* out = target.line(y);
        int x = 0;
        if (rows == Factor)
            for (; x < fullBlocks; ++x)
                out[x] = wholeBlockMean<Factor>(lines, x * Factor);
        for (; x < targetWidth; ++x) {
            const int columns = std::min(Factor, sourceWidth - x * Factor);
            ChannelSums sums;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    sums.add(lines[r][x * Factor + c]);
            out[x] = sums.mean(quint32(rows * columns));
        }
    }
}

// One level from the one before it (Factor 4 from the picture, 2 from a level), in row bands
// spread over the cores.
template <int Factor>
QImage shrink(const QImage& source, QSize size, const std::atomic<bool>& cancel) {
    // Bands of 32 target rows are independent, so each thread writes only its own rows through
    // PixelRows. Cancelled bands are skipped, while blockingMap still returns only after every
    // band.
    QImage target = allocatePixels(size, source.format());
    const PixelRows rows{target.bits(), target.bytesPerLine()};
    constexpr int BandRows = 32;
    std::vector<int> bands;
    for (int row = 0; row < size.height(); row += BandRows)
        bands.push_back(row);
    QtConcurrent::blockingMap(bands, [&](int first) {
        if (!cancel.load(std::memory_order_relaxed))
            shrinkRows<Factor>(source, rows, size.width(), first,
                               std::min(first + BandRows, size.height()));
    });
    return target;
}

std::vector<QImage> buildReductions(const QImage& image, const std::atomic<bool>& cancel) {
    // The first level comes from the picture by 4, and each later one from the level before it by
    // 2, matching the shifts reductionSizes gives. A cancel seen between levels ends through
    // failCancelled.
    static_assert(FirstReductionShift == 2, "the first level shrinks by 4");
    std::vector<QImage> levels;
    for (QSize size : reductionSizes(image.size(), FirstReductionShift)) {
        levels.push_back(levels.empty() ? shrink<4>(image, size, cancel)
                                        : shrink<2>(levels.back(), size, cancel));
        if (cancel.load())
            failCancelled();
    }
    return levels;
}

struct Level {
    const QImage* image;
    int shift;
};

// The smallest reduction whose scale 2^-shift is still at least displayed / natural on both axes.
Level levelFor(const Picture& picture, QSize displayed) {
    const QSize natural = picture.size();
    Level level{&picture.image, 0};
    for (std::size_t i = 0; i < picture.reductions.size(); ++i) {
        const int shift = picture.reductionShift + int(i);
        if ((qint64(displayed.width()) << shift) > natural.width() ||
            (qint64(displayed.height()) << shift) > natural.height())
            break;
        level = {&picture.reductions[i], shift};
    }
    return level;
}

std::vector<int> sampledIndexes(int first, int count, int natural, int displayed, int shift,
                                int levelSize) {
    std::vector<int> indexes(std::size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        indexes[i] = std::min(sourceIndex(first + i, natural, displayed) >> shift, levelSize - 1);
    return indexes;
}

// Which pixel of which level each pixel of a region shows.
struct Sampling {
    const QImage* source;
    std::vector<int> columns;
    std::vector<int> rows;

    // The index tables are built once per region, so fill only looks them up.
    Sampling(const Picture& picture, QSize displayed, const QRect& region) {
        const Level level = levelFor(picture, displayed);
        source = level.image;
        const QSize natural = picture.size();
        columns = sampledIndexes(region.x(), region.width(), natural.width(), displayed.width(),
                                 level.shift, source->width());
        rows = sampledIndexes(region.y(), region.height(), natural.height(), displayed.height(),
                              level.shift, source->height());
    }

    // Region rows [first, end) into out, one line per row.
    void fill(int first, int end, uchar* out, qsizetype bytesPerLine) const {
        const int width = int(columns.size());
        const std::size_t rowBytes = std::size_t(width) * 4;
        // Consecutive source columns, as at 1:1 with the chosen level, make each row a single
        // memcpy; other rows are gathered pixel by pixel.
        const bool contiguous = columns.back() - columns.front() == width - 1;
        for (int y = first; y < end; ++y, out += bytesPerLine) {
            // Enlarged views repeat source rows: copy the row just drawn.
            if (y > first && rows[y] == rows[y - 1]) {
                std::memcpy(out, out - bytesPerLine, rowBytes);
                continue;
            }
            const QRgb* sourceLine = reinterpret_cast<const QRgb*>(source->constScanLine(rows[y]));
            if (contiguous) {
                std::memcpy(out, sourceLine + columns.front(), rowBytes);
                continue;
            }
            QRgb* line = reinterpret_cast<QRgb*>(out);
            for (int x = 0; x < width; ++x)
                line[x] = sourceLine[columns[x]];
        }
    }
};

} // namespace

QSize readHeaderSize(const QString& path) {
    // Only the header is read; the size is not checked here.
    const OpenedFile file(path);
    const std::atomic<bool> never{false};
    return decoderFor(file.get(), never)->header().size;
}

qint64 estimatedLoadBytes(const QString& path) {
    // The sides are checked but the free memory is not. The result is what reserveMemory would be
    // asked to hold.
    const OpenedFile file(path);
    const std::atomic<bool> never{false};
    const PictureHeader header = decoderFor(file.get(), never)->header();
    checkSides(header.size);
    return loadBytes(header);
}

std::shared_ptr<const Picture> loadPicture(const QString& path, const std::atomic<bool>& cancel,
                                           const DecodeProgress& progress) {
    // Sides are checked before memory, and memory before decoding, so a picture that cannot fit is
    // refused before any pixels are allocated. A bad_alloc from any step, reductions included,
    // becomes an out-of-memory failure.
    try {
        const OpenedFile file(path);
        const std::unique_ptr<PictureDecoder> decoder = decoderFor(file.get(), cancel);
        const PictureHeader header = decoder->header();
        checkSides(header.size);
        reserveMemory(loadBytes(header));
        auto picture = std::make_shared<Picture>();
        picture->image = decoder->decode(cancel, progress);
        if (cancel.load())
            failCancelled();
        picture->reductions = buildReductions(picture->image, cancel);
        return picture;
    } catch (const std::bad_alloc&) {
        failLoad(LoadError::OutOfMemory,
                 QStringLiteral("Mémoire insuffisante : l'image n'a pas pu être chargée."));
    }
}

int sourceIndex(int x, int natural, int displayed) {
    // Lower picture index for displayed index x, in 64 bits: natural 1000 shown at 3000 maps x
    // 2999 to 2999000 / 3000 = 999.
    return int(qint64(x) * natural / displayed);
}

QImage renderRegion(const Picture& picture, QSize displayed, const QRect& region) {
    // The region is clipped to the displayed picture first. An empty clip or a picture without
    // pixels gives a null image.
    const QRect visible = region & QRect(QPoint(0, 0), displayed);
    if (visible.isEmpty() || picture.image.isNull())
        return QImage();
    const Sampling sampling(picture, displayed, visible);
    QImage out = allocatePixels(visible.size(), sampling.source->format());
    sampling.fill(0, visible.height(), out.bits(), out.bytesPerLine());
    return out;
}

void drawPictureRegion(QPainter& painter, const Picture& picture, QSize displayed,
                       const QRect& region) {
    const QRect visible = region & QRect(QPoint(0, 0), displayed);
    if (visible.isEmpty() || picture.image.isNull())
        return;
    // At natural size the picture itself is the region image: draw straight from it.
    if (displayed == picture.size()) {
        painter.drawImage(visible.topLeft(), picture.image, visible);
        return;
    }
    // In strips small enough to stay in the cache between sampling and drawing, through a
    // buffer kept from one repaint to the next.
    const Sampling sampling(picture, displayed, visible);
    const int width = visible.width();
    // About 256 KiB of output per strip: a 1000-pixel-wide view gets 65 rows, and a view wider
    // than 65536 pixels still gets one row.
    const int stripRows = std::max(1, (256 << 10) / (width * 4));
    thread_local std::vector<QRgb> buffer;
    // The buffer is thread_local and only ever grows, so each painting thread keeps one buffer
    // sized for its largest strip so far.
    buffer.resize(std::max(buffer.size(), std::size_t(width) * std::size_t(stripRows)));
    uchar* const bits = reinterpret_cast<uchar*>(buffer.data());
    for (int first = 0; first < visible.height(); first += stripRows) {
        const int rows = std::min(stripRows, visible.height() - first);
        sampling.fill(first, first + rows, bits, width * 4);
        // The QImage wraps the buffer's bits for this strip's rows, with width*4 as its line
        // stride.
        painter.drawImage(visible.topLeft() + QPoint(0, first),
                          QImage(bits, width, rows, width * 4, sampling.source->format()));
    }
}

} // namespace quivel
