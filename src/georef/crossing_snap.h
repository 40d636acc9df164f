#pragma once
// Where two printed lines cross near a click, to a fraction of a pixel: the grid crossings, ticks
// and corner marks a map carries, found from the pixels alone.
//
// Coordinates follow the pixel-centre convention: pixel (i, j) covers i - 0.5 .. i + 0.5 and its
// centre is (i, j), so a one-pixel line drawn on column 30 lies at x = 30 and a two-pixel line on
// columns 30 and 31 lies at x = 30.5.

#include <QImage>
#include <QPointF>
#include <QRect>
#include <optional>

namespace quivel {

struct Picture;

// A straight line through point (for a snap's lines, the crossing), along the unit vector
// direction.
struct FittedLine {
    QPointF point;
    QPointF direction;
};

struct CrossingSnap {
    QPointF point;
    FittedLine lines[2];
    // For each line: how many profiles across it agreed, and the root mean square of their
    // distances to the fitted line (pixels).
    int profilesUsed[2] = {0, 0};
    double misfit[2] = {0.0, 0.0};
    // The lines' ink against the paper, in levels of the channel that shows them best.
    double contrast = 0.0;
};

// Side of the square read around a click: room for the lines on both sides of any crossing the
// radius allows.
inline constexpr int SnapWindowSide = 49;

// The crossing of two printed lines within radius of click in window (full resolution; read as
// it is in Format_RGB32, ARGB32, ARGB32_Premultiplied or Grayscale8, converted from any other
// format), both in the window's pixel coordinates;
// nothing when the window does not clearly show one: a single line, text, blank paper, faint ink,
// or profiles that do not line up. Same pixels in, same point out; time does not depend on the
// window beyond SnapWindowSide.
std::optional<CrossingSnap> snapToCrossing(const QImage& window, QPointF click, double radius);

// The same on a whole picture of which only the rows above rowsReady are decoded: reads a window
// of SnapWindowSide around click, clipped at the picture's edges, and answers in picture
// coordinates. Nothing when the window would need a row not yet decoded.
std::optional<CrossingSnap> snapInPicture(const QImage& picture, int rowsReady, QPointF click,
                                          double radius);
std::optional<CrossingSnap> snapInPicture(const Picture& picture, int rowsReady, QPointF click,
                                          double radius);

// The rectangle of pixels a snap at click reads, before clipping at the picture's edges.
QRect snapWindowAround(QPointF click);

} // namespace quivel
