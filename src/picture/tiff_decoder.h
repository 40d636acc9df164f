#pragma once
// TIFF pictures in independent strips or tiles through libtiff itself, straight into the picture's
// pixels, the strips shared out over every core from the top down.

#include "picture/decoder.h"

namespace quivel {

bool isTiff(const QByteArray& head);

// Null when the file is a TIFF of a kind this decoder does not give exactly as Qt's reader does:
// the caller then reads it through Qt. Throws LoadError when the header is already refused.
std::unique_ptr<PictureDecoder> tiffDecoder(const PictureFile& file);

// How many threads the picture decodes on.
int tiffThreadCount(const PictureFile& file);

} // namespace quivel
