#include "georef/markers.h"

#include "viewer/view_rules.h"

namespace quivel {

MarkerShape markerShape(QPointF pixel, double zoomFactor, QSize natural, QSize displayed,
                        QPoint scroll) {
    const double x =
        displayedPixelCentre(pixel.x(), displayed.width(), natural.width()) - scroll.x();
    const double y =
        displayedPixelCentre(pixel.y(), displayed.height(), natural.height()) - scroll.y();
    MarkerShape shape;
    shape.centre = QPointF(x, y);
    shape.radius = MarkerRadius * zoomFactor;
    shape.horizontalArm = QLineF(x - MarkerArmLength, y, x + MarkerArmLength, y);
    shape.verticalArm = QLineF(x, y - MarkerArmLength, x, y + MarkerArmLength);
    return shape;
}

} // namespace quivel
