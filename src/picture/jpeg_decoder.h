#pragma once
// JPEG through libjpeg-turbo itself, straight into the picture's pixels.

#include "picture/decoder.h"

namespace quivel {

bool isJpeg(const QByteArray& head);

// The file is read in pieces of these many bytes: a small first one, often all a header needs,
// then large ones.
constexpr qint64 JpegFirstPiece = qint64(64) << 10;
constexpr qint64 JpegPiece = qint64(1) << 20;

// Reads the header at once; throws LoadError when it is already refused.
std::unique_ptr<PictureDecoder> jpegDecoder(const PictureFile& file);

// How many bands the file is cut into, shared out among the cores: one, unless its restart
// markers allow more.
int jpegBandCount(const PictureFile& file);
// Cuts every file whose restart markers allow it into this many bands (fewer when it has fewer
// intervals), whatever its size and the machine's cores, so that tests reach the band path with
// small files; 1 decodes every file whole, 0 goes back to the machine's own choice.
void forceJpegBands(int count);

} // namespace quivel
