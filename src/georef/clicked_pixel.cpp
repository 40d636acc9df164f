/*
 * Turns a click during a capture into the point to store. crossingNear asks snapInPicture for a
 * crossing within a reach that depends on the zoom. clickedPixel keeps that crossing, or falls
 * back to the pixel's centre. pixelLine prints the result for the coordinate dialog, and
 * loupeCrossing gives the loupe the two fitted lines drawn around the crossing.
 */
#include "georef/clicked_pixel.h"

#include <QLocale>

namespace quivel {

// Zoom 0.5 gives 8 / 0.5 = 16 picture pixels, which show as 8 on screen. A zoom of zero, a
// negative zoom or NaN fails zoom > 0 and keeps 8, so the division never runs on them.
double snapRadius(double zoom) {
    return zoom >= 1.0 || !(zoom > 0.0) ? SnapReachOnScreen : SnapReachOnScreen / zoom;
}

std::optional<CrossingSnap> crossingNear(const Picture& picture, int rowsReady, QPoint pixel,
                                         double zoom) {
    return snapInPicture(picture, rowsReady, QPointF(pixel), snapRadius(zoom));
}

ClickedPixel clickedPixel(QPoint pixel, const std::optional<CrossingSnap>& snap) {
    if (!snap)
        return ClickedPixel::centreOf(pixel);
    return {pixel, snap->point, true};
}

QString pixelLine(const ClickedPixel& clicked) {
    // A plain pixel prints as whole numbers; a crossing prints with two decimals and a comma, as
    // French writes them.
    if (!clicked.crossing)
        return QStringLiteral("Pixel : colonne %1, ligne %2")
            .arg(qRound(clicked.at.x()))
            .arg(qRound(clicked.at.y()));
    // A column number reads as one word: no blank between its thousands.
    QLocale french(QLocale::French, QLocale::France);
    french.setNumberOptions(QLocale::OmitGroupSeparator);
    return QStringLiteral("Pixel : colonne %1 ; ligne %2 (croisement)")
        .arg(french.toString(clicked.at.x(), 'f', 2), french.toString(clicked.at.y(), 'f', 2));
}

LoupeCrossing loupeCrossing(const CrossingSnap& snap, double reach) {
    LoupeCrossing shapes;
    shapes.point = snap.point;
    // Each fitted line runs reach times its direction on both sides of its own point, so the drawn
    // segment is twice that long.
    for (int i = 0; i < 2; ++i) {
        const QPointF along = snap.lines[i].direction * reach;
        shapes.lines[i] = QLineF(snap.lines[i].point - along, snap.lines[i].point + along);
    }
    return shapes;
}

} // namespace quivel
