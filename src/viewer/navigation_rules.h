#pragma once
// The arithmetic of moving about a picture: where the bars go so that a zoom keeps the pixel under
// the pointer, which zoom step fits the whole picture, how far a wheel notch or a key scrolls,
// and where the loupe stands beside the pointer.

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace quivel {

// Bar values after the displayed picture went from oldDisplayed to newDisplayed, such that the
// picture pixel under the pointer stays under it. pointer is in client pixels from the view's
// corner; scroll is the bars' values before. When one displayed pixel covers several picture
// pixels an exact answer may not exist: the nearest offset is given.
QPoint scrollKeepingPointer(QPointF pointer, QPoint scroll, QSize natural, QSize oldDisplayed,
                            QSize newDisplayed);

// The number of ZoomStep steps from natural size (negative: reductions) of the largest zoom whose
// displayed picture fits inside view and inside the displayable range.
int fitZoomSteps(QSize natural, QSize view);

// The zoom factor k steps away from 1.0, taken as the zoom commands take it: one multiplication
// or division by ZoomStep per step, so that it equals what k menu steps give.
double zoomAfterSteps(int steps);

// How far one wheel notch moves the picture: a fixed fraction of the view's extent on that axis.
constexpr int WheelFractionOfView = 8;
int wheelScrollPixels(double notches, int viewExtent);

// Why a zoom step is refused, for the status line; empty when the size is allowed.
QString zoomRefusal(QSize natural, double zoom);

// Where a loupe of loupeSize stands beside pointer inside area: below right of the pointer when it
// fits there, else mirrored to the left and/or above; it never covers the pointer's own pixel.
QPoint loupePosition(QPoint pointer, QSize loupeSize, QRect area, int gap);

} // namespace quivel
