#pragma once
// Walks through a picture file's structure before its decoder runs, for the format whose reader
// hands back a cut or damaged picture as if it were whole: the file must hold every part it
// announces, in order, to its end marker. Each throws LoadError (Damaged or Cancelled).

#include "picture/decoder.h"

namespace quivel {

// GIF: every block whole up to the trailer, and every image's compressed data long enough for
// all the pixels of its frame. Returns the size of the picture the first frame is drawn on: the
// logical screen, as GIF viewers show it, with a side the screen gives as 0 reaching as far as
// the frame does.
QSize checkGifStructure(const PictureFile& file, const std::atomic<bool>& cancel);

} // namespace quivel
