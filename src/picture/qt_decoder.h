#pragma once
// Every format but JPEG, TIFF, PNG and GIF through Qt's own readers, held to the same rule: a cut
// or damaged file is a failed open, never a picture with a black or grey part.

#include "picture/decoder.h"

namespace quivel {

// The program's pixel model for a picture one of Qt's readers gave: transparency premultiplied,
// grey pictures (1-bit ones with a grey palette included) one byte a pixel, the rest RGB32.
QImage::Format modelFor(const QImage& image);

// Reads the header at once; throws LoadError when the file is already refused.
std::unique_ptr<PictureDecoder> qtDecoder(const PictureFile& file);

} // namespace quivel
