#pragma once
// What the loupe draws over its pixels when a click would take a crossing rather than a pixel, in
// picture pixels: the two printed lines as fitted, and the point where they cross.

#include <QLineF>
#include <QPointF>

namespace quivel {

struct LoupeCrossing {
    QLineF lines[2];
    QPointF point;
};

} // namespace quivel
