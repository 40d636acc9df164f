#pragma once
// The opened picture and the two things done with it: decoding it off the user-interface thread,
// and drawing the part of it a view shows at any displayed size.

#include "viewer/decoder.h"
#include "viewer/reductions.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace quivel {

struct Picture {
    // The file's own pixel grid (no EXIF rotation), in the file's own pixel model:
    // Format_Grayscale8 for a grey picture, else Format_RGB32 or Format_ARGB32_Premultiplied.
    QImage image;
    // reductions[i] is image shrunk by 2^(reductionShift + i) on both axes, in image's format
    // (see reductions.h).
    std::vector<QImage> reductions;
    int reductionShift = FirstReductionShift;

    QSize size() const { return image.size(); }
};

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
// many of its rows are final. Throws LoadError.
std::shared_ptr<const Picture> loadPicture(const QString& path, const std::atomic<bool>& cancel,
                                           const RowsDecoded& rowsDecoded = {});

// Picture column (or row) that displayed column x shows when natural columns are displayed on
// displayed ones (displayed > 0): floor(x * natural / displayed).
int sourceIndex(int x, int natural, int displayed);

// The part region of the picture scaled to displayed, nearest-neighbour, in the pixel format of the
// picture (a grey picture in Format_RGB32). Reduced views sample the smallest reduction still at
// least as large as the view.
QImage renderRegion(const Picture& picture, QSize displayed, const QRect& region);

// The part of a view last drawn, kept so that painting it again (an expose, a marker or the loupe
// moving over it, the window coming back to the front) costs a plain copy.
class DrawnView {
  public:
    // Nothing drawn before is used again (its pixels are, as the next drawing's buffer).
    void clear() { picture_ = nullptr; }

  private:
    friend void drawPictureRegion(QPainter&, const Picture&, QSize, const QRect&, DrawnView*);
    const Picture* picture_ = nullptr;
    qint64 imageKey_ = 0;
    QSize displayed_;
    QRect rect_;
    QImage image_;
};

// Draws renderRegion(picture, displayed, region) 1:1 at region.topLeft(); the cost follows the
// region's area, never the picture's size. With a DrawnView, a region inside the one drawn last
// at the same displayed size is copied from it.
void drawPictureRegion(QPainter& painter, const Picture& picture, QSize displayed,
                       const QRect& region, DrawnView* drawn = nullptr);

} // namespace quivel
