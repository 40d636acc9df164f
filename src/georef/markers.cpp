#include "georef/markers.h"

#include "viewer/view_rules.h"

#include <cmath>

namespace quivel {

MarkerShape markerShape(QPointF pixel, double zoomFactor, QSize natural, QSize displayed,
                        QPoint scroll) {
    // A crossing's fraction of a pixel shows once the picture is enlarged; a whole pixel's marker
    // stays on the pixel's displayed centre.
    const auto displayedAt = [](double p, int shown, int full) {
        const double whole = std::round(p);
        const double scale = full > 0 ? double(shown) / full : 0.0;
        return displayedPixelCentre(whole, shown, full) + (p - whole) * scale;
    };
    const double x = displayedAt(pixel.x(), displayed.width(), natural.width()) - scroll.x();
    const double y = displayedAt(pixel.y(), displayed.height(), natural.height()) - scroll.y();
    MarkerShape shape;
    shape.centre = QPointF(x, y);
    shape.radius = MarkerRadius * zoomFactor;
    shape.horizontalArm = QLineF(x - MarkerArmLength, y, x + MarkerArmLength, y);
    shape.verticalArm = QLineF(x, y - MarkerArmLength, x, y + MarkerArmLength);
    return shape;
}

} // namespace quivel
