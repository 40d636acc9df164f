#pragma once
// Every format but JPEG through Qt's own readers, held to the same rule: a cut or damaged file is a
// failed open, never a picture with a black or grey part.

#include "viewer/decoder.h"

#include <cstdarg>

namespace quivel {

// One of libtiff's messages as both TIFF paths word it, "module : text".
QString tiffMessageText(const char* module, const char* format, va_list arguments);

// Whether one of libtiff's messages says the pixels are not all there; messages about metadata
// (unknown tags, for one) leave them whole.
bool tiffMessageSpeaksOfDamage(const QString& message);

// Reads the header at once (after the file's structure has been checked, for the formats that
// need it); throws LoadError when the file is already refused.
std::unique_ptr<PictureDecoder> qtDecoder(const PictureFile& file, const std::atomic<bool>& cancel);

} // namespace quivel
