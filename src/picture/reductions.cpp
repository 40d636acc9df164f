#include "picture/reductions.h"

#include "picture/decoder.h"
#include "picture/planar.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <chrono>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quivel {
namespace {

// Reductions stop once a level is this small on its longer side: smaller views sample it directly.
constexpr int SmallestReductionSide = 256;

int ceilShift(int value, int shift) {
    return int((qint64(value) + (qint64(1) << shift) - 1) >> shift);
}

// Sums of the even and of the odd bytes of up to 16 pixels, each channel in a 16-bit lane.
struct ChannelSums {
    quint32 even = 0;
    quint32 odd = 0;
    void add(quint32 pixel) {
        even += pixel & 0x00ff00ffu;
        odd += (pixel >> 8) & 0x00ff00ffu;
    }
    QRgb mean(quint32 count) const {
        const quint32 half = count / 2;
        const quint32 b = ((even & 0xffffu) + half) / count;
        const quint32 r = ((even >> 16) + half) / count;
        const quint32 g = ((odd & 0xffffu) + half) / count;
        const quint32 a = ((odd >> 16) + half) / count;
        return (a << 24) | (r << 16) | (g << 8) | b;
    }
};

struct GreySum {
    quint32 sum = 0;
    void add(quint8 pixel) { sum += pixel; }
    quint8 mean(quint32 count) const { return quint8((sum + count / 2) / count); }
};

template <typename Pixel> struct SumOf;
template <> struct SumOf<QRgb> { using Type = ChannelSums; };
template <> struct SumOf<quint8> { using Type = GreySum; };

template <int Factor, typename Pixel> Pixel wholeBlockMean(const Pixel* const* lines, int left) {
    typename SumOf<Pixel>::Type sums;
    for (int r = 0; r < Factor; ++r)
        for (int c = 0; c < Factor; ++c)
            sums.add(lines[r][left + c]);
    return sums.mean(Factor * Factor);
}

#ifdef __SSE2__
// The first reduction reads the whole picture: four pixels of a row at a time, their channels
// widened to 16 bits. Rounds like ChannelSums::mean.
template <> QRgb wholeBlockMean<4, QRgb>(const QRgb* const* lines, int left) {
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

// A level written by several threads at once: its rows are reached through the raw pointer,
// since QImage::scanLine() would detach and count on every call.
struct TargetRows {
    uchar* bits;
    qsizetype bytesPerLine;
    int width;
};

// Means of Factor x Factor blocks; the blocks at the right and bottom edges hold fewer pixels.
template <int Factor, typename Pixel>
void shrinkRows(const QImage& source, TargetRows target, int firstRow, int endRow) {
    const int sourceWidth = source.width();
    const int fullBlocks = sourceWidth / Factor;
    for (int y = firstRow; y < endRow; ++y) {
        const int top = y * Factor;
        const int rows = std::min(Factor, source.height() - top);
        const Pixel* lines[Factor];
        for (int r = 0; r < rows; ++r)
            lines[r] = reinterpret_cast<const Pixel*>(source.constScanLine(top + r));
        Pixel* out = reinterpret_cast<Pixel*>(target.bits + y * target.bytesPerLine);
        int x = 0;
        if (rows == Factor)
            for (; x < fullBlocks; ++x)
                out[x] = wholeBlockMean<Factor, Pixel>(lines, x * Factor);
        for (; x < target.width; ++x) {
            const int columns = std::min(Factor, sourceWidth - x * Factor);
            typename SumOf<Pixel>::Type sums;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c)
                    sums.add(lines[r][x * Factor + c]);
            out[x] = sums.mean(quint32(rows * columns));
        }
    }
}

template <int Factor>
void shrinkBand(const QImage& source, TargetRows target, int firstRow, int endRow) {
    if (source.format() == QImage::Format_Grayscale8)
        shrinkRows<Factor, quint8>(source, target, firstRow, endRow);
    else
        shrinkRows<Factor, QRgb>(source, target, firstRow, endRow);
}

// Rows [first, end) of a level; a long range, such as a whole picture decoded at once, is spread
// over the cores in bands.
template <int Factor> void shrinkRange(const QImage& source, QImage& level, int first, int end) {
    const TargetRows target{level.bits(), level.bytesPerLine(), level.width()};
    constexpr int BandRows = 32;
    if (end - first <= 2 * BandRows) {
        shrinkBand<Factor>(source, target, first, end);
        return;
    }
    std::vector<int> bands;
    for (int row = first; row < end; row += BandRows)
        bands.push_back(row);
    QtConcurrent::blockingMap(bands, [&](int band) {
        shrinkBand<Factor>(source, target, band, std::min(band + BandRows, end));
    });
}

// The first level's rows [first, end) from planes: their picture rows converted a few at a time,
// then shrunk as a raster's would be.
void shrinkPlanarBand(const PlanarYCbCr& planes, TargetRows target, int first, int end) {
    constexpr int StripRows = 4; // level rows a strip
    const int width = planes.size.width();
    thread_local std::vector<QRgb> strip;
    strip.resize(std::size_t(width) * StripRows * 4);
    for (int row = first; row < end; row += StripRows) {
        const int top = row * 4;
        const int rows = std::min(StripRows * 4, planes.size.height() - top);
        for (int r = 0; r < rows; ++r)
            planarRowToRgb32(planes, top + r, 0, width, strip.data() + std::size_t(r) * width);
        const QImage source(reinterpret_cast<const uchar*>(strip.data()), width, rows, width * 4,
                            QImage::Format_RGB32);
        const TargetRows shifted{target.bits + row * target.bytesPerLine, target.bytesPerLine,
                                 target.width};
        shrinkRows<4, QRgb>(source, shifted, 0, std::min(StripRows, end - row));
    }
}

void shrinkPlanarRange(const PlanarYCbCr& planes, QImage& level, int first, int end) {
    const TargetRows target{level.bits(), level.bytesPerLine(), level.width()};
    constexpr int BandRows = 32;
    if (end - first <= 2 * BandRows) {
        shrinkPlanarBand(planes, target, first, end);
        return;
    }
    std::vector<int> bands;
    for (int row = first; row < end; row += BandRows)
        bands.push_back(row);
    QtConcurrent::blockingMap(bands, [&](int band) {
        shrinkPlanarBand(planes, target, band, std::min(band + BandRows, end));
    });
}

} // namespace

std::vector<QSize> reductionSizes(QSize size) {
    std::vector<QSize> sizes;
    QSize level = size;
    for (int shift = FirstReductionShift;
         std::max(level.width(), level.height()) > SmallestReductionSide; ++shift) {
        level = QSize(ceilShift(size.width(), shift), ceilShift(size.height(), shift));
        sizes.push_back(level);
    }
    return sizes;
}

ReductionBuilder::ReductionBuilder(const QImage& picture)
    : ReductionBuilder(picture, nullptr, picture.size(), picture.format()) {}

ReductionBuilder::ReductionBuilder(std::shared_ptr<const PlanarYCbCr> planes)
    : ReductionBuilder(QImage(), planes, planes->size, QImage::Format_RGB32) {}

ReductionBuilder::ReductionBuilder(const QImage& picture, std::shared_ptr<const PlanarYCbCr> planes,
                                   QSize size, QImage::Format format)
    : picture_(picture), planes_(std::move(planes)), size_(size) {
    static_assert(FirstReductionShift == 2, "the first level shrinks by 4");
    for (QSize levelSize : reductionSizes(size)) {
        levels_.push_back(allocatePixels(levelSize, format));
    }
    levelRowsDone_.assign(levels_.size(), 0);
    if (levels_.empty())
        finished_ = true;
    else
        thread_ = std::thread([this] { work(); });
}

ReductionBuilder::~ReductionBuilder() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ReductionBuilder::rowsDecoded(int rows) {
    // Waking the builder's thread costs the decoding thread tens of microseconds, more than a few
    // rows are worth: it is woken a block of rows at a time, and for the last ones.
    constexpr int WakeRows = 128;
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        pictureRows_.store(rows, std::memory_order_release);
        wake = rows >= size_.height() || rows - rowsWoken_ >= WakeRows;
        if (wake)
            rowsWoken_ = rows;
    }
    if (wake)
        wake_.notify_one();
}

bool ReductionBuilder::advance() {
    bool progressed = false;
    const QImage* source = &picture_;
    int sourceRows = pictureRows_.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        const int factor = i == 0 ? 4 : 2;
        const int height = levels_[i].height();
        const int sourceHeight = i == 0 ? size_.height() : source->height();
        // A level row needs every source row of its block.
        const int ready = sourceRows >= sourceHeight ? height : sourceRows / factor;
        if (ready > levelRowsDone_[i]) {
            if (i == 0 && planes_)
                shrinkPlanarRange(*planes_, levels_[i], levelRowsDone_[i], ready);
            else if (factor == 4)
                shrinkRange<4>(*source, levels_[i], levelRowsDone_[i], ready);
            else
                shrinkRange<2>(*source, levels_[i], levelRowsDone_[i], ready);
            levelRowsDone_[i] = ready;
            progressed = true;
        }
        source = &levels_[i];
        sourceRows = levelRowsDone_[i];
    }
    return progressed;
}

void ReductionBuilder::work() {
    for (;;) {
        const int seen = pictureRows_.load(std::memory_order_acquire);
        advance();
        if (levelRowsDone_.back() == levels_.back().height()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                finished_ = true;
            }
            done_.notify_all();
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || pictureRows_.load() != seen; });
        if (stop_)
            return;
    }
}

std::vector<QImage> ReductionBuilder::finish(const std::atomic<bool>& cancel) {
    rowsDecoded(size_.height());
    std::unique_lock<std::mutex> lock(mutex_);
    while (!finished_) {
        if (cancel.load())
            failCancelled(); // the destructor stops the thread
        done_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return levels_;
}

} // namespace quivel
