#pragma once
// Test pictures for the benchmarks: JPEG scans of a made-up map, with paper grain, contour lines,
// rivers, roads and lettering, so that they hold as much detail as a real scan.

#include <QSize>
#include <QString>

namespace quivel::bench {

// The path of a size map picture in dir, drawn and saved on first use.
QString mapPicture(const QString& dir, QSize size);

// The same picture re-encoded by libjpeg-turbo's own tools (djpeg | cjpeg with options), made on
// first use: e.g. {"-restart", "1"} or {"-grayscale"}. suffix names the variant's file.
QString reencodedPicture(const QString& source, const QString& suffix, const QStringList& djpeg,
                         const QStringList& cjpeg);

// The same picture as a TIFF of 8-bit RGB in LZW-coded strips of stripRows rows, made on first use.
QString tiffPicture(const QString& source, int stripRows);

} // namespace quivel::bench
