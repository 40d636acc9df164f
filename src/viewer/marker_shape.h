#pragma once
// A mark drawn over the picture: a circle with a cross, in viewport pixels. The view knows only its
// shape, not what it marks.

#include <QLineF>
#include <QPointF>

namespace quivel {

struct MarkerShape {
    QPointF centre;
    double radius = 0;
    QLineF horizontalArm;
    QLineF verticalArm;
};

} // namespace quivel
