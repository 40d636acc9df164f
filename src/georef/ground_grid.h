#pragma once
// The lines of round ground coordinates over the part of the picture a view shows, placed through
// the picture's world file (rotation terms included), so that a wrong point or zone shows across
// the whole sheet.

#include "georef/worldfile.h"
#include "viewer/grid_shape.h"

#include <QLineF>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

namespace quivel {

// Ground to picture: the inverse of the world file's affine, or nothing when it has none (the
// terms squash the picture onto a line, or are not finite).
std::optional<QPointF> pictureAt(const WorldFileTerms& terms, QPointF ground);
// Picture pixel (column, row; a pixel's index is its centre) to ground.
QPointF groundAt(const WorldFileTerms& terms, QPointF pixel);

// The round step (1, 2 or 5 × 10^n ground units) that makes a ground range `span` wide hold 4 to 12
// lines, as near 7 as the series allows. Nothing for a span that is not positive and finite.
std::optional<double> roundGridStep(double span);

struct GroundGridLine {
    enum class Axis { X, Y };
    Axis axis;      // X: a line of constant ground X (north-south on a north-up map); Y: constant Y
    double ground;  // the line's round coordinate
    QLineF picture; // the part of the line in the shown rectangle, in picture pixels
    QPointF edge;   // where the label goes: the end at the top for an X line, at the left for a Y
    QString label;  // the coordinate in the French notation, with no more decimals than the step
};

struct GroundGrid {
    double stepX = 0; // equal unless no one step gives both directions 4 to 12 lines
    double stepY = 0;
    std::vector<GroundGridLine> lines; // X lines west to east, then Y lines south to north
};

// The grid over `shown`, the part of the picture a view shows in picture pixels (pixel centre
// convention: pixel 0 covers -0.5 to 0.5). Nothing when the terms have no inverse or the rectangle
// is empty.
std::optional<GroundGrid> groundGrid(const WorldFileTerms& terms, const QRectF& shown);

// A ground coordinate as the labels write it: French notation, `decimals` decimals.
QString groundLabel(double value, int decimals);

// The grid as the viewer draws it over a viewport of size `view` that shows the picture (`natural`
// pixels) at `displayed` pixels scrolled by `scroll`: only over the picture, never past it. Empty
// when the terms have no inverse.
std::vector<GridLineShape> gridShapes(const WorldFileTerms& terms, QSize natural, QSize displayed,
                                      QPoint scroll, QSize view);

} // namespace quivel
