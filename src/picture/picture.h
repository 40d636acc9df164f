#pragma once
// The opened picture and how it is made from a file: the checks before decoding (kind, size, free
// memory), then the decoding itself, meant for a thread other than the user interface's.

#include "picture/decoder.h"
#include "picture/planar.h"
#include "picture/reductions.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace quivel {

struct Picture {
    // The file's own pixel grid (no EXIF rotation), in the file's own pixel model:
    // Format_Grayscale8 for a grey picture, else Format_RGB32 or Format_ARGB32_Premultiplied.
    // Null for a colour JPEG, which keeps its coded planes instead: read its pixels through
    // regionOf.
    QImage image;
    std::shared_ptr<const PlanarYCbCr> planes;
    // reductions[i] is the picture shrunk by 2^(reductionShift + i) on both axes, in image's
    // format (Format_RGB32 for planes; see reductions.h).
    std::vector<QImage> reductions;
    int reductionShift = FirstReductionShift;

    QSize size() const { return planes ? planes->size : image.size(); }
    QRect rect() const { return QRect(QPoint(0, 0), size()); }
    bool isNull() const { return !planes && image.isNull(); }
    // The memory its pixels take, reductions apart.
    qint64 sizeInBytes() const { return planes ? planes->sizeInBytes() : image.sizeInBytes(); }
};

// The pixels of rect at full resolution, clipped to the picture: Format_RGB32 or
// Format_Grayscale8 (or the picture's ARGB format), whatever the picture holds them in.
QImage regionOf(const Picture& picture, const QRect& rect);

// Told, on the decoding thread, the picture being filled, of which rows [0, rowsDone) are final.
using PictureRowsDecoded = std::function<void(const Picture& filling, int rowsDone)>;

// Told, on the decoding thread, rows of the picture being filled shown before they are final:
// rows [0, rows) hold a coarse likeness of their pixels (an interlaced file's earlier passes),
// which each pass refines (pass counts them from 1) until rowsDecoded tells them final.
using PictureCoarseRows = std::function<void(const Picture& filling, int rows, int pass)>;

// Size written in the file's header, without decoding a pixel.
QSize readHeaderSize(const QString& path);

// Memory the load of this file takes at its peak, counted from its header before any pixel is
// decoded; the load refuses a file whose count the free memory cannot hold. Throws LoadError like
// loadPicture for a header it refuses.
qint64 estimatedLoadBytes(const QString& path);

// The bytes the kernel says a program may still take without swapping, from the text of
// /proc/meminfo ("MemAvailable:  123456 kB"); nullopt when the text does not say.
std::optional<qint64> availableMemoryIn(const QByteArray& meminfo);

// This machine's available memory as the load counts it: /proc/meminfo's, under the limit set by
// limitAvailableMemory; nullopt when neither says.
std::optional<qint64> availableMemory();

// Makes the load count at most this much memory as available, as on a smaller machine; nullopt
// lifts the limit. For tests and benchmarks.
void limitAvailableMemory(std::optional<qint64> bytes);

// How many bands of rows the file is decoded in side by side (a JPEG with restart markers at
// the start of its rows, or a large TIFF in several strips or tiles, on a machine with several
// cores), else 1.
int decodingBands(const QString& path);

// Decodes the picture and builds its reductions; meant for a worker thread. Refuses, before
// decoding, what is not a regular file, a picture over MaxPictureSide on a side, a header the file
// is far too small for, and a picture the free memory cannot hold; then any corrupt or missing
// data. Setting cancel ends the load within a fraction of a second. rowsDecoded hears, on the
// decoding thread, each time the decoder looks whether to stop, the picture being filled and how
// many of its rows are final; coarseRows, rows shown before they are final. Throws LoadError.
std::shared_ptr<const Picture> loadPicture(const QString& path, const std::atomic<bool>& cancel,
                                           const PictureRowsDecoded& rowsDecoded = {},
                                           const PictureCoarseRows& coarseRows = {});

} // namespace quivel
