#include "viewer/picture_drawing.h"

#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quivel {
namespace {

struct Level {
    const QImage* image; // null for the picture's own planes
    int shift;
};

// The smallest reduction whose scale 2^-shift is still at least displayed / natural on both axes.
Level levelFor(const Picture& picture, QSize displayed) {
    const QSize natural = picture.size();
    Level level{picture.planes ? nullptr : &picture.image, 0};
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
    if (count <= 0)
        return indexes;
    // sourceIndex(first + i, ...) stepped along without a division for each: the quotient and
    // remainder of (first + i) * natural / displayed, first >= 0 as regions lie in the picture.
    qint64 index = qint64(first) * natural / displayed;
    qint64 remainder = qint64(first) * natural % displayed;
    const qint64 step = natural / displayed;
    const qint64 stepRemainder = natural % displayed;
    for (int i = 0; i < count; ++i) {
        indexes[i] = std::min(int(index >> shift), levelSize - 1);
        index += step;
        remainder += stepRemainder;
        if (remainder >= displayed) {
            ++index;
            remainder -= displayed;
        }
    }
    return indexes;
}

// A source column repeated over displayed columns side by side, as an enlarged view shows it.
struct Run {
    int column;
    int length;
};

// Asks the processor for bytes of a row it will read next, in other pages than the row it reads
// now.
void prefetchRow(const uchar* first, int bytes) {
    constexpr int Line = 64;
    for (int i = 0; i < bytes + Line; i += Line)
        __builtin_prefetch(first + std::min(i, bytes - 1));
}

// Which pixel of which level each pixel of a region shows.
struct Sampling {
    const QImage* source;
    const PlanarYCbCr* planes; // the source when it is the picture's own planes
    std::vector<int> columns;
    std::vector<int> rows;
    // Set when some column repeats: the columns as runs, and the longest run's length.
    std::vector<Run> runs;
    int longestRun = 1;

    Sampling(const Picture& picture, QSize displayed, const QRect& region) {
        const Level level = levelFor(picture, displayed);
        source = level.image;
        planes = source ? nullptr : picture.planes.get();
        const QSize natural = picture.size();
        const QSize sourceSize = source ? source->size() : natural;
        columns = sampledIndexes(region.x(), region.width(), natural.width(), displayed.width(),
                                 level.shift, sourceSize.width());
        rows = sampledIndexes(region.y(), region.height(), natural.height(), displayed.height(),
                              level.shift, sourceSize.height());
        if (!columns.empty() && columns.back() - columns.front() + 1 < int(columns.size())) {
            for (const int column : columns)
                if (!runs.empty() && runs.back().column == column)
                    ++runs.back().length;
                else
                    runs.push_back({column, 1});
            for (const Run& run : runs)
                longestRun = std::max(longestRun, run.length);
        }
    }

    // The format of what fill() writes: grey is widened to 32-bit RGB, so that drawing it costs
    // what drawing colour does.
    QImage::Format outputFormat() const {
        return !source || source->format() == QImage::Format_Grayscale8 ? QImage::Format_RGB32
                                                                        : source->format();
    }

    // The first row after y, before end, that shows another source row than y, or end.
    int nextSourceRow(int y, int end) const {
        return int(std::find_if(rows.begin() + y + 1, rows.begin() + end,
                                [&](int row) { return row != rows[y]; }) -
                   rows.begin());
    }

    // The region's row out of from (a source row, indexed by source column).
    void gather(const QRgb* from, QRgb* line) const {
        const int width = int(columns.size());
        if (!runs.empty()) {
            fillRuns(from, line, line + width);
            return;
        }
        // Reduced: no two displayed columns share a source column.
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            const QRgb a = from[columns[x]];
            const QRgb b = from[columns[x + 1]];
            const QRgb c = from[columns[x + 2]];
            const QRgb d = from[columns[x + 3]];
            line[x] = a;
            line[x + 1] = b;
            line[x + 2] = c;
            line[x + 3] = d;
        }
        for (; x < width; ++x)
            line[x] = from[columns[x]];
    }

    // Each run written as a whole block of Block pixels, the next run starting over the block's
    // surplus, so that no branch depends on a run's length; the last runs, whose block would pass
    // the row's end, one pixel at a time.
    template <int Block>
    static const Run* fillBlocks(const Run* run, const Run* last, const QRgb* from, QRgb*& line,
                                 const QRgb* end) {
        for (; run != last && end - line >= Block; ++run) {
            const QRgb pixel = from[run->column];
            for (int i = 0; i < Block; ++i)
                line[i] = pixel;
            line += run->length;
        }
        return run;
    }

    void fillRuns(const QRgb* from, QRgb* line, const QRgb* end) const {
        const Run* run = runs.data();
        const Run* const last = run + runs.size();
        if (longestRun <= 4)
            run = fillBlocks<4>(run, last, from, line, end);
        else if (longestRun <= 8)
            run = fillBlocks<8>(run, last, from, line, end);
        for (; run != last; ++run)
            line = std::fill_n(line, run->length, from[run->column]);
    }

    // Planes are converted only over the columns the region samples, row by row.
    void fillFromPlanes(int first, int end, uchar* out, qsizetype bytesPerLine) const {
        const int width = int(columns.size());
        const std::size_t rowBytes = std::size_t(width) * 4;
        const int span = columns.back() - columns.front() + 1;
        const bool contiguous = span == width;
        thread_local std::vector<QRgb> converted;
        if (!contiguous)
            converted.resize(std::size_t(span));
        for (int y = first; y < end; ++y, out += bytesPerLine) {
            if (y > first && rows[y] == rows[y - 1]) {
                std::memcpy(out, out - bytesPerLine, rowBytes);
                continue;
            }
            // The next row sampled lies in other pages of the planes, which the processor does
            // not fetch ahead by itself: ask for it while this one converts.
            const int next = nextSourceRow(y, end);
            if (next < end)
                prefetchPlanarRow(*planes, rows[next], columns.front(), span);
            QRgb* line = reinterpret_cast<QRgb*>(out);
            if (contiguous) {
                planarRowToRgb32(*planes, rows[y], columns.front(), width, line);
                continue;
            }
            planarRowToRgb32(*planes, rows[y], columns.front(), span, converted.data());
            gather(converted.data() - columns.front(), line);
        }
    }

    // Region rows [first, end) into out, one line per row.
    void fill(int first, int end, uchar* out, qsizetype bytesPerLine) const {
        if (planes) {
            fillFromPlanes(first, end, out, bytesPerLine);
            return;
        }
        const int width = int(columns.size());
        const std::size_t rowBytes = std::size_t(width) * 4;
        const bool grey = source->format() == QImage::Format_Grayscale8;
        const bool contiguous = !grey && columns.back() - columns.front() == width - 1;
        for (int y = first; y < end; ++y, out += bytesPerLine) {
            // Enlarged views repeat source rows: copy the row just drawn.
            if (y > first && rows[y] == rows[y - 1]) {
                std::memcpy(out, out - bytesPerLine, rowBytes);
                continue;
            }
            QRgb* line = reinterpret_cast<QRgb*>(out);
            if (grey) {
                const uchar* sourceLine = source->constScanLine(rows[y]);
                for (int x = 0; x < width; ++x)
                    line[x] = 0xff000000u | (0x010101u * sourceLine[columns[x]]);
                continue;
            }
            const int next = nextSourceRow(y, end);
            if (next < end)
                prefetchRow(source->constScanLine(rows[next]) + columns.front() * 4,
                            (columns.back() - columns.front() + 1) * 4);
            const QRgb* sourceLine = reinterpret_cast<const QRgb*>(source->constScanLine(rows[y]));
            if (contiguous) {
                std::memcpy(out, sourceLine + columns.front(), rowBytes);
                continue;
            }
            gather(sourceLine, line);
        }
    }
};

// Which pixels the picture holds: another key, other pixels.
qint64 pixelsKey(const Picture& picture) {
    return picture.planes ? qint64(reinterpret_cast<quintptr>(picture.planes.get()))
                          : picture.image.cacheKey();
}

// Rows that fit the cache together: each strip is drawn while its pixels are still there.
int stripRowsFor(int width) {
    return std::max(1, (256 << 10) / (width * 4));
}

// Into the same pixels as last time when the view kept its size: no fresh memory to fault in at
// each repaint.
void reuseOrAllocate(QImage& image, QSize size, QImage::Format format) {
    if (image.size() != size || image.format() != format)
        image = allocatePixels(size, format);
}

// A second core for fresh drawings of large views: one thread, started at the first such drawing
// and kept, that takes strips to fill while the painting thread fills and draws others.
class StripHelper {
  public:
    ~StripHelper() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // Runs job on the helper thread unless another drawing has it (then false); a true start must
    // be followed by finish().
    bool tryStart(std::function<void()> job) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock() || job_ || running_)
            return false;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return false;
            }
        }
        job_ = std::move(job);
        running_ = true;
        wake_.notify_all();
        return true;
    }

    // Waits until the job started last has ended; returns what it threw, if anything.
    std::exception_ptr finish() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return !running_; });
        return std::exchange(failure_, nullptr);
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return quit_ || job_; });
            if (quit_)
                return;
            const std::function<void()> job = std::exchange(job_, nullptr);
            lock.unlock();
            std::exception_ptr failure;
            try {
                job();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            running_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<void()> job_;
    bool running_ = false;
    bool quit_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

// Below this many pixels waking the helper costs about what it saves.
constexpr qint64 SharedDrawingPixels = 256 * 1024;

// Renders region into image, drawing it strip by strip as it goes; a large region is filled on
// two cores. Each strip is filled by one thread only, into its own rows of image, and the painting
// thread draws a strip the helper filled only once the helper has said so.
void drawFresh(QPainter& painter, const Picture& picture, QSize displayed, const QRect& region,
               QImage& image) {
    const Sampling sampling(picture, displayed, region);
    reuseOrAllocate(image, region.size(), sampling.outputFormat());
    const int stripRows = stripRowsFor(region.width());
    const int strips = (region.height() + stripRows - 1) / stripRows;
    const qsizetype bytesPerLine = image.bytesPerLine();
    uchar* const bits = image.bits();
    const auto fillStrip = [&](int strip) {
        const int first = strip * stripRows;
        const int end = std::min(first + stripRows, region.height());
        sampling.fill(first, end, bits + first * bytesPerLine, bytesPerLine);
    };
    const auto drawStrip = [&](int strip) {
        const int first = strip * stripRows;
        const int rows = std::min(stripRows, region.height() - first);
        painter.drawImage(region.topLeft() + QPoint(0, first), image,
                          QRect(0, first, region.width(), rows));
    };
    static StripHelper helper;
    std::atomic<int> nextStrip{0};
    const std::unique_ptr<std::atomic<bool>[]> filledByHelper(new std::atomic<bool>[strips]());
    const bool shared =
        qint64(region.width()) * region.height() >= SharedDrawingPixels && helper.tryStart([&] {
            for (int strip; (strip = nextStrip.fetch_add(1)) < strips;) {
                fillStrip(strip);
                filledByHelper[strip].store(true, std::memory_order_release);
            }
        });
    std::vector<char> drawnStrips(std::size_t(strips), 0);
    const auto drawWhatTheHelperFilled = [&] {
        for (int strip = 0; strip < strips; ++strip)
            if (!drawnStrips[strip] && filledByHelper[strip].load(std::memory_order_acquire)) {
                drawStrip(strip);
                drawnStrips[strip] = 1;
            }
    };
    try {
        for (int strip; (strip = nextStrip.fetch_add(1)) < strips;) {
            fillStrip(strip);
            drawStrip(strip);
            drawnStrips[strip] = 1;
            if (shared)
                drawWhatTheHelperFilled();
        }
    } catch (...) {
        // The helper works on this frame's sampling and image: it must be done before they go.
        if (shared) {
            nextStrip = strips;
            helper.finish();
        }
        throw;
    }
    if (shared) {
        if (const std::exception_ptr failure = helper.finish())
            std::rethrow_exception(failure);
        drawWhatTheHelperFilled();
    }
}

// value modulo period, in [0, period).
int wrapped(int value, int period) {
    const int remainder = value % period;
    return remainder < 0 ? remainder + period : remainder;
}

} // namespace

int sourceIndex(int x, int natural, int displayed) {
    return int(qint64(x) * natural / displayed);
}

// After a scroll the pixels both views show stay where they are; only what comes into view is
// sampled, over the pixels that left it.
void DrawnView::scrollTo(const Picture& picture, QSize displayed, const QRect& visible) {
    for (const QRect& exposed : QRegion(visible).subtracted(rect_))
        forEachPiece(exposed, [&](const QRect& piece, QPoint at) {
            const Sampling sampling(picture, displayed, piece);
            sampling.fill(0, piece.height(), image_.scanLine(at.y()) + at.x() * 4,
                          image_.bytesPerLine());
        });
}

void DrawnView::forEachPiece(const QRect& rect,
                             const std::function<void(const QRect&, QPoint)>& f) const {
    const int width = image_.width();
    const int height = image_.height();
    const QPoint at(wrapped(rect.x() - phase_.x(), width), wrapped(rect.y() - phase_.y(), height));
    const int leftWidth = std::min(rect.width(), width - at.x());
    const int topHeight = std::min(rect.height(), height - at.y());
    for (const bool right : {false, true})
        for (const bool below : {false, true}) {
            const QRect piece(rect.x() + (right ? leftWidth : 0),
                              rect.y() + (below ? topHeight : 0),
                              right ? rect.width() - leftWidth : leftWidth,
                              below ? rect.height() - topHeight : topHeight);
            if (!piece.isEmpty())
                f(piece, QPoint(right ? 0 : at.x(), below ? 0 : at.y()));
        }
}

QImage renderRegion(const Picture& picture, QSize displayed, const QRect& region) {
    const QRect visible = region & QRect(QPoint(0, 0), displayed);
    if (visible.isEmpty() || picture.isNull())
        return QImage();
    const Sampling sampling(picture, displayed, visible);
    QImage out = allocatePixels(visible.size(), sampling.outputFormat());
    sampling.fill(0, visible.height(), out.bits(), out.bytesPerLine());
    return out;
}

void drawPictureRegion(QPainter& painter, const Picture& picture, QSize displayed,
                       const QRect& region, DrawnView* drawn) {
    const QRect visible = region & QRect(QPoint(0, 0), displayed);
    if (visible.isEmpty() || picture.isNull())
        return;
    // At natural size a colour raster is itself the region image: draw straight from it.
    if (displayed == picture.size() && !picture.planes &&
        picture.image.format() != QImage::Format_Grayscale8) {
        painter.drawImage(visible.topLeft(), picture.image, visible);
        return;
    }
    if (drawn) {
        const bool same = drawn->picture_ == &picture && drawn->imageKey_ == pixelsKey(picture) &&
                          drawn->displayed_ == displayed;
        const QRect kept = same ? drawn->rect_ & visible : QRect();
        // The kept pixels serve any view no larger than them that shares some.
        const QSize room = drawn->image_.size();
        if (kept.isEmpty() || visible.width() > room.width() || visible.height() > room.height()) {
            drawFresh(painter, picture, displayed, visible, drawn->image_);
            drawn->picture_ = &picture;
            drawn->imageKey_ = pixelsKey(picture);
            drawn->displayed_ = displayed;
            drawn->rect_ = visible;
            drawn->phase_ = visible.topLeft();
            return;
        }
        if (kept != visible) {
            drawn->scrollTo(picture, displayed, visible);
            drawn->rect_ = visible;
        }
        drawn->forEachPiece(visible, [&](const QRect& piece, QPoint at) {
            painter.drawImage(piece.topLeft(), drawn->image_, QRect(at, piece.size()));
        });
        return;
    }
    // In strips small enough to stay in the cache between sampling and drawing, through a
    // buffer kept from one repaint to the next.
    const Sampling sampling(picture, displayed, visible);
    const int width = visible.width();
    const int stripRows = stripRowsFor(width);
    thread_local std::vector<QRgb> buffer;
    buffer.resize(std::max(buffer.size(), std::size_t(width) * std::size_t(stripRows)));
    uchar* const bits = reinterpret_cast<uchar*>(buffer.data());
    for (int first = 0; first < visible.height(); first += stripRows) {
        const int rows = std::min(stripRows, visible.height() - first);
        sampling.fill(first, first + rows, bits, width * 4);
        painter.drawImage(visible.topLeft() + QPoint(0, first),
                          QImage(bits, width, rows, width * 4, sampling.outputFormat()));
    }
}

} // namespace quivel
