#pragma once
// The point a click takes during a capture: the centre of the pixel under the pointer, or the
// crossing of the printed lines near it when the picture clearly shows one.

#include "georef/crossing_snap.h"
#include "viewer/loupe_shape.h"

#include <QPoint>
#include <QPointF>
#include <QString>
#include <optional>

namespace quivel {

struct ClickedPixel {
    QPoint pixel;          // under the pointer
    QPointF at;            // the point stored: pixel's centre, or the crossing to a fraction
    bool crossing = false; // at is a crossing's

    static ClickedPixel centreOf(QPoint pixel) { return {pixel, QPointF(pixel), false}; }
};

// Within 8 picture pixels of the pointer at zoom 1 and above; reduced, within the same 8 pixels
// of the screen, so that the reach the hand feels stays the same.
inline constexpr double SnapReachOnScreen = 8.0;
double snapRadius(double zoom);

// The crossing a click on pixel would take, seen at zoom, in the rows of picture decoded so far.
std::optional<CrossingSnap> crossingNear(const Picture& picture, int rowsReady, QPoint pixel,
                                         double zoom);
ClickedPixel clickedPixel(QPoint pixel, const std::optional<CrossingSnap>& snap);

// The coordinate dialog's line about the point: "Pixel : colonne 150, ligne 75" for a pixel,
// "Pixel : colonne 1234,47 ; ligne 567,02 (croisement)" for a crossing.
QString pixelLine(const ClickedPixel& clicked);

// What the loupe draws of a snap, in picture pixels: both fitted lines, reach long on each side
// of the crossing, and the crossing.
LoupeCrossing loupeCrossing(const CrossingSnap& snap, double reach);

} // namespace quivel
