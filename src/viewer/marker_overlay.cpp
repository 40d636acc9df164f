/*
 * A layer over the picture that draws each marker it is given as a red circle with its two arms;
 * setMarkers replaces the whole list and asks for a repaint.
 */
#include "viewer/marker_overlay.h"

#include <QPainter>
#include <QPen>

namespace quivel {

MarkerOverlay::MarkerOverlay(QWidget* parent) : QWidget(parent) {
    // Clicks and pointer moves pass through to the picture beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void MarkerOverlay::setMarkers(std::vector<MarkerShape> markers) {
    markers_ = std::move(markers);
    update();
}

void MarkerOverlay::paintEvent(QPaintEvent* /*event*/) {
    if (markers_.empty())
        return;
    QPainter painter(this);
    QPen pen(QColor(255, 0, 0));
    pen.setWidth(1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const auto& m : markers_) {
        painter.drawEllipse(m.centre, m.radius, m.radius);
        painter.drawLine(m.horizontalArm);
        painter.drawLine(m.verticalArm);
    }
}

} // namespace quivel
