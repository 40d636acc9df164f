#pragma once
// Faults in the pages of a fresh picture buffer on another core while a decoder fills it from the
// top, so that the decoder writes into mapped memory instead of stopping at each of the 190 000
// pages of a 16000 x 12000 picture. Populating leaves the contents alone: racing the decoder is
// harmless.

#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace quivel {

class PageFaulter {
  public:
    explicit PageFaulter(const QImage& image) {
#ifdef MADV_POPULATE_WRITE
        constexpr qsizetype Worthwhile = qsizetype(64) << 20;
        if (image.sizeInBytes() < Worthwhile)
            return;
        const long page = sysconf(_SC_PAGESIZE);
        const auto first =
            reinterpret_cast<std::uintptr_t>(image.constBits()) & ~std::uintptr_t(page - 1);
        const auto end = reinterpret_cast<std::uintptr_t>(image.constBits()) +
                         std::uintptr_t(image.sizeInBytes());
        thread_ = std::thread([this, first, end] {
            constexpr std::uintptr_t Chunk = std::uintptr_t(8) << 20;
            for (std::uintptr_t at = first; at < end && !stop_.load(); at += Chunk)
                if (madvise(reinterpret_cast<void*>(at), std::min(Chunk, end - at),
                            MADV_POPULATE_WRITE) != 0)
                    break;
        });
#else
        (void)image;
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
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace quivel
