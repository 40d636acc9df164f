#pragma once
// JPEG through libjpeg-turbo itself, straight into the picture's pixels.

#include "viewer/decoder.h"

namespace quivel {

bool isJpeg(const QByteArray& head);
// Reads the header at once; throws LoadError when it is already refused.
std::unique_ptr<PictureDecoder> jpegDecoder(const PictureFile& file);

// How many bands the file decodes in at once: one, unless its restart markers allow more.
int jpegBandCount(const PictureFile& file);

} // namespace quivel
