#pragma once
// A line of the ground grid drawn over the picture, in viewport pixels, with its label. The view
// knows only where the line runs, not which coordinate it stands for.

#include <QLineF>
#include <QPointF>
#include <QString>

namespace quivel {

struct GridLineShape {
    enum class LabelEdge { Top, Left };
    QLineF line;     // already clipped to the part of the picture the view shows
    QPointF labelAt; // the end of the line on the view's edge where the label goes
    LabelEdge edge;  // Top for lines that run down the view, Left for lines that run across
    QString label;
};

} // namespace quivel
