#pragma once
// Walks through a picture file's structure before its decoder runs, for the formats whose readers
// hand back a cut or damaged picture as if it were whole: the file must hold every part it
// announces, in order, to its end marker. Each throws LoadError (Damaged or Cancelled).

#include "viewer/decoder.h"

#include <QByteArray>
#include <functional>

namespace quivel {

// Reads up to count bytes at offset; fewer only at the end of the file.
using ReadAt = std::function<qint64(char* into, qint64 offset, qint64 count)>;

// PNG: every chunk whole, its CRC right, IHDR first, IDAT present, IEND last. Also refuses a
// chunk that claims more bytes than the file holds before any reader allocates them.
void checkPngStructure(const ReadAt& read, qint64 fileSize, const std::atomic<bool>& cancel);

// GIF: every block whole up to the trailer, and every image's compressed data long enough for
// all the pixels of its frame.
void checkGifStructure(const ReadAt& read, qint64 fileSize, const std::atomic<bool>& cancel);

} // namespace quivel
