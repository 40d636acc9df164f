#pragma once
// GIF: the first frame decoded row by row onto its logical screen, in the pixel model Qt's own
// reader gives: RGB32, or ARGB32_Premultiplied when a graphic control extension before the frame
// declares a transparent colour. The screen around a smaller frame takes the background colour,
// or stays transparent. Every block of the file is checked up to its trailer, and every frame's
// compressed data must be valid and give all its pixels: a cut or damaged file is a failed open.

#include "picture/decoder.h"

namespace quivel {

bool isGif(const QByteArray& head);

// Reads the blocks up to the first frame's image data at once; throws LoadError when the file is
// already refused.
std::unique_ptr<PictureDecoder> gifDecoder(const PictureFile& file,
                                           const std::atomic<bool>& cancel);

} // namespace quivel
