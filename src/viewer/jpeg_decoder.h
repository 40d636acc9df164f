#pragma once
// JPEG through libjpeg-turbo itself, straight into the picture's pixels.

#include "viewer/decoder.h"

namespace quivel {

bool isJpeg(const QByteArray& head);
// Reads the header at once; throws LoadError when it is already refused.
std::unique_ptr<PictureDecoder> jpegDecoder(const PictureFile& file);

} // namespace quivel
