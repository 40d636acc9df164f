#pragma once
// Every format but JPEG, TIFF, PNG and GIF through Qt's own readers, held to the same rule: a cut
// or damaged file is a failed open, never a picture with a black or grey part.

#include "picture/decoder.h"

namespace quivel {

// Reads the header at once; throws LoadError when the file is already refused.
std::unique_ptr<PictureDecoder> qtDecoder(const PictureFile& file);

} // namespace quivel
