#pragma once
// The reduced copies of a picture that zoomed-out views sample: shrunk by 4, 8, 16… on both axes,
// each pixel the mean of the block it covers, channel by channel. Built while the picture's rows
// arrive, so they are ready with its last row.

#include <QImage>
#include <QSize>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quivel {

struct PlanarYCbCr;

// The first reduction is a quarter of the picture: a half-size level would cost a quarter of the
// picture's memory again, for views the full picture serves as well.
constexpr int FirstReductionShift = 2;

// Sides of each level (rounded up), down to the first whose longer side is at most 256 pixels.
std::vector<QSize> reductionSizes(QSize size);

class ReductionBuilder {
  public:
    // picture: Format_Grayscale8, Format_RGB32 or Format_ARGB32_Premultiplied; the levels take its
    // format. Its rows are read as rowsDecoded() says they are final; the builder keeps a shallow
    // copy, so the decoder must write through a pointer it took before.
    explicit ReductionBuilder(const QImage& picture);
    // The same from a picture's planes, the levels in Format_RGB32: those its RGB would give.
    explicit ReductionBuilder(std::shared_ptr<const PlanarYCbCr> planes);
    ~ReductionBuilder();
    ReductionBuilder(const ReductionBuilder&) = delete;
    ReductionBuilder& operator=(const ReductionBuilder&) = delete;

    // Rows [0, rows) of the picture are final. Returns at once: the levels grow on a thread of
    // the builder's own.
    void rowsDecoded(int rows);
    // Waits for every level (all rows must have been given); the levels, smallest scale last.
    // Throws LoadError::Cancelled when cancel is set first.
    std::vector<QImage> finish(const std::atomic<bool>& cancel);

  private:
    ReductionBuilder(const QImage& picture, std::shared_ptr<const PlanarYCbCr> planes, QSize size,
                     QImage::Format format);
    void work();
    bool advance(); // one round over the levels; false once nothing is left to do

    QImage picture_;
    std::shared_ptr<const PlanarYCbCr> planes_;
    QSize size_;
    std::vector<QImage> levels_;
    std::vector<int> levelRowsDone_;
    std::atomic<int> pictureRows_{0};
    int rowsWoken_ = 0; // the picture rows the builder's thread was last woken for
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::thread thread_;
};

} // namespace quivel
