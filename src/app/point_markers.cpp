/*
 * Keeps a record of which markers the capture shows (how many stored points, and any point just
 * clicked) and turns that record into shapes on the viewport's overlay. Every change to the
 * record, and every refresh after the view moves, rebuilds the whole shape list from the current
 * zoom, natural size, displayed size and scroll values.
 */
#include "app/point_markers.h"

#include "georef/markers.h"
#include "viewer/image_control.h"
#include "viewer/marker_overlay.h"
#include "viewer/picture_box.h"

#include <QScrollBar>
#include <vector>

namespace quivel {

PointMarkers::PointMarkers(const ViewState& view, const Variables& vars, const ImageControl& image,
                           PictureBox& viewport, const QScrollBar& hBar, const QScrollBar& vBar)
    : view_(view), vars_(vars), image_(image), viewport_(viewport), hBar_(hBar), vBar_(vBar) {}

void PointMarkers::showStored(int count) {
    shown_.stored = count;
    refresh();
}

void PointMarkers::showClicked(QPointF pixel) {
    shown_.clicked = pixel;
    refresh();
}

void PointMarkers::forgetClicked() {
    shown_.clicked.reset();
    refresh();
}

void PointMarkers::show(const Shown& shown) {
    shown_ = shown;
    refresh();
}

void PointMarkers::refresh() {
    std::vector<MarkerShape> shapes;
    // With no picture open and nothing clicked, the list stays empty, so setMarkers clears
    // whatever the overlay showed.
    if (view_.ImageOpen || shown_.clicked) {
        const QPoint scroll(hBar_.value(), vBar_.value());
        const QSize displayed = image_.size();
        const auto add = [&](QPointF pixel) {
            shapes.push_back(
                markerShape(pixel, view_.ZoomFactor, view_.naturalSize(), displayed, scroll));
        };
        // At most three stored points are drawn, whatever count is.
        for (int i = 0; i < shown_.stored && i < 3; ++i)
            add(QPointF(vars_.PixelX[i], vars_.PixelY[i]));
        if (shown_.clicked)
            add(*shown_.clicked);
    }
    viewport_.overlay()->setMarkers(std::move(shapes));
}

} // namespace quivel
