#pragma once
// Faults in the pages of a fresh picture buffer on another core while a decoder fills it from the
// top, so that the decoder writes into mapped memory instead of stopping at each of the 190 000
// pages of a 16000 x 12000 picture. Populating leaves the contents alone: racing the decoder is
// harmless.

#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quivel {

class PageFaulter {
  public:
    struct Span {
        const void* start;
        std::size_t bytes;
    };

    explicit PageFaulter(const QImage& image)
        : PageFaulter({Span{image.constBits(), std::size_t(image.sizeInBytes())}}) {}

    // Spans filled side by side from their tops, as the planes of a picture are: they are faulted
    // in at the same pace, each a share of its own length at every step.
    explicit PageFaulter(std::initializer_list<Span> spans) {
#ifdef MADV_POPULATE_WRITE
        constexpr std::size_t Worthwhile = std::size_t(64) << 20;
        const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        std::vector<Range> ranges;
        std::size_t total = 0;
        for (const Span& span : spans) {
            const auto start = reinterpret_cast<std::uintptr_t>(span.start);
            ranges.push_back({start & ~(page - 1), start + span.bytes});
            total += span.bytes;
        }
        // Huge pages are not asked for: they made the load slower on the machines measured.
        if (total < Worthwhile)
            return;
        constexpr std::size_t Chunk = std::size_t(8) << 20;
        const std::size_t steps = (total + Chunk - 1) / Chunk;
        thread_ = std::thread([this, ranges, steps, page] {
            for (std::size_t step = 0; step < steps && !stop_.load(); ++step)
                for (const Range& range : ranges) {
                    const std::uintptr_t length = range.end - range.first;
                    const std::uintptr_t from = (range.first + length * step / steps) & ~(page - 1);
                    const std::uintptr_t to =
                        step + 1 == steps
                            ? range.end
                            : (range.first + length * (step + 1) / steps) & ~(page - 1);
                    if (to > from &&
                        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0)
                        return;
                }
        });
#else
        (void)spans;
#endif
    }
    PageFaulter(const PageFaulter&) = delete;
    PageFaulter& operator=(const PageFaulter&) = delete;
    ~PageFaulter() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

  private:
    struct Range {
        std::uintptr_t first; // page-aligned
        std::uintptr_t end;
    };

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace quivel
