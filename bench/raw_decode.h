#pragma once
// libjpeg-turbo's own raw decode of a JPEG into its planes, with nothing else to do: the file
// already in memory, the planes already faulted in. The floor under Quivel's open of a colour JPEG
// on one core.

#include <QString>

namespace quivel::bench {

// Seconds to decode the file's planes (jpeg_read_raw_data from memory, into planes faulted in
// beforehand); negative when the file is not a JPEG whose planes can be read so.
double rawDecodeSeconds(const QString& path);

} // namespace quivel::bench
