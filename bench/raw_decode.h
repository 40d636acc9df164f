#pragma once
// libjpeg-turbo's own raw decode of a JPEG into its planes, as any program would call it: the
// floor under Quivel's open of a colour JPEG on one core.

#include <QString>

namespace quivel::bench {

// Seconds to decode the file's planes (jpeg_read_raw_data through libjpeg's file source, into
// freshly allocated planes); negative when the file is not a JPEG whose planes can be read so.
double rawDecodeSeconds(const QString& path);

} // namespace quivel::bench
