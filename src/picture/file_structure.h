#pragma once
// Walks through a picture file's structure, for the format whose every part must be there, in
// order, to its end marker. Each throws LoadError (Damaged or Cancelled).

#include "picture/decoder.h"

#include <vector>

namespace quivel {

// Sequential reads through a window of the file, so a long file costs one buffer. A cancel is
// seen each time the window moves on.
class FileReader {
  public:
    FileReader(const PictureFile& file, const std::atomic<bool>& cancel)
        : fd_(file.fd), size_(file.size), cancel_(&cancel) {}

    void watch(const std::atomic<bool>& cancel) { cancel_ = &cancel; }
    qint64 position() const { return position_; }
    qint64 left() const { return size_ - position_; }

    // Throws, naming what was being read ("d'une image GIF"), when the file ends first.
    void take(char* into, qint64 count, const char* what);
    quint8 byte(const char* what) {
        if (used_ < buffered_) {
            ++position_;
            return quint8(buffer_[std::size_t(used_++)]);
        }
        char value;
        take(&value, 1, what);
        return quint8(value);
    }
    // Passes over count bytes, handing each piece to use.
    template <typename Use> void pass(qint64 count, const char* what, Use use) {
        char piece[4096];
        while (count > 0) {
            const qint64 part = std::min<qint64>(count, sizeof piece);
            take(piece, part, what);
            use(piece, part);
            count -= part;
        }
    }

  private:
    void refill();

    int fd_;
    qint64 size_;
    const std::atomic<bool>* cancel_;
    std::vector<char> buffer_;
    qint64 buffered_ = 0;
    qint64 used_ = 0;
    qint64 position_ = 0;
};

// GIF, from just after an image's data: every block whole up to the trailer, and every later
// image's compressed data valid and long enough for all the pixels of its frame.
void checkGifBlocksToTrailer(FileReader& file);

} // namespace quivel
