#pragma once
// Where the red circle-and-cross that shows a control point lies on the picture, and its size.

#include "viewer/marker_shape.h"

#include <QPoint>
#include <QPointF>
#include <QSize>

namespace quivel {

constexpr double MarkerRadius = 20;    // grows and shrinks with the zoom
constexpr double MarkerArmLength = 30; // half-length of each arm; does not follow the zoom

// The marker of picture pixel (px, py), in viewport pixels: centred on that pixel as it is
// displayed, moved by the scroll offset.
MarkerShape markerShape(QPointF pixel, double zoomFactor, QSize natural, QSize displayed,
                        QPoint scroll);

} // namespace quivel
