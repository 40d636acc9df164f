#pragma once
// PNG through libpng, row by row into the picture, in the pixel model Qt's own reader gives the
// same file: 8-bit colour as RGB32, grey as Grayscale8, anything with transparency as
// ARGB32_Premultiplied, 16-bit samples reduced as Qt reduces them. No gamma is applied, as Qt does
// not by default. CRCs and the compressed data are checked during that single read; any fault is
// a failed open, never a picture with a missing part.

#include "picture/decoder.h"

namespace quivel {

bool isPng(const QByteArray& head);

// Reads the chunks up to the first image data at once (their headers first, so that none claims
// more than the file holds); throws LoadError when the file is already refused.
std::unique_ptr<PictureDecoder> pngDecoder(const PictureFile& file);

} // namespace quivel
