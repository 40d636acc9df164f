#pragma once
// libtiff's messages, which both TIFF paths (our own decoder and Qt's TIFF reader) catch and judge
// alike.

#include <QString>
#include <cstdarg>

namespace quivel {

// One of libtiff's messages as both TIFF paths word it, "module : text".
QString tiffMessageText(const char* module, const char* format, va_list arguments);

// Whether one of libtiff's messages says the pixels are not all there; messages about metadata
// (unknown tags, for one) leave them whole.
bool tiffMessageSpeaksOfDamage(const QString& message);

} // namespace quivel
