/*
 * Keeps the image control's displayed size, the viewport, the two scroll bars and the corner
 * square in step with the shared ViewState and Variables. showOpened, showAt and restore each
 * resize the image control, call arrange to rebuild geometry and bar ranges, and only then set the
 * bar values, so a value is checked against the new range rather than the old. moveImage places
 * the picture at the frame border minus the bar values. zoomTo works out its scroll target from
 * the size before the change.
 */
#include "app/view_area.h"

#include "picture/picture.h"
#include "viewer/image_control.h"
#include "viewer/navigation_rules.h"
#include "viewer/picture_box.h"
#include "viewer/view_rules.h"

#include <QApplication>
#include <QPalette>
#include <QScrollBar>

namespace quivel {
namespace {

// The horizontal bar's height and the vertical bar's width, in pixels; the corner square is this
// size on each side, and computeViewLayout takes it off the client area when a bar is needed.
constexpr int BarThickness = 17;

} // namespace

ViewArea::ViewArea(ViewState& view, Variables& vars, QWidget& client, PictureBox& viewport,
                   ImageControl& image, QScrollBar& hBar, QScrollBar& vBar)
    : view_(view), vars_(vars), client_(client), viewport_(viewport), image_(image), hBar_(hBar),
      vBar_(vBar), corner_(new QWidget(&client)) {
    // The square between the two bars hides the picture as the bars do.
    corner_->setObjectName(QStringLiteral("corner"));
    // The corner takes the application's window colour so that it reads as background.
    QPalette cornerPalette = corner_->palette();
    cornerPalette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    corner_->setPalette(cornerPalette);
    corner_->setAutoFillBackground(true);
    corner_->hide();
    // The bars are raised over the viewport so that they cover the picture rather than sit under
    // it.
    hBar_.raise();
    vBar_.raise();
}

ViewArea::Saved ViewArea::saved() const {
    return {
        .view = view_, .picture = image_.picture(), .displayed = image_.size(), .scroll = scroll()};
}

void ViewArea::restore(const Saved& saved) {
    image_.resize(saved.displayed);
    image_.setPicture(saved.picture);
    view_ = saved.view;
    arrange();
    // The scroll is set after arrange, so the saved values are checked against the restored
    // ranges.
    hBar_.setValue(saved.scroll.x());
    vBar_.setValue(saved.scroll.y());
}

void ViewArea::showOpened(std::shared_ptr<const Picture> picture, int readyRows) {
    image_.resize(picture->size());
    image_.setPicture(std::move(picture), readyRows);
    // toInt16 throws OverflowError for a picture over 32767 pixels on a side.
    vars_.ImageWidth = toInt16(image_.width());
    vars_.ImageHeight = toInt16(image_.height());
    view_.BaseWidth = vars_.ImageWidth;
    view_.BaseHeight = vars_.ImageHeight;
    // Zoom is 1 because the picture is shown at its natural size.
    view_.ZoomFactor = 1.0;
    hBar_.setValue(0);
    vBar_.setValue(0);
    arrange();
    image_.update();
}

void ViewArea::arrange() {
    const QSize client = client_.size();
    if (client.isEmpty())
        return; // minimised: nothing to lay out
    const int border = viewport_.frameWidth();
    const QSize displayed(vars_.ImageWidth, vars_.ImageHeight);
    const ViewLayout layout = computeViewLayout(client, displayed, BarThickness, border);

    // The viewport spans the whole picture plus the frame on each side, not just the client area;
    // with an 800x600 picture and a frame of 2 it is 804x604 at the origin.
    viewport_.setGeometry(0, 0, image_.width() + 2 * border, image_.height() + 2 * border);
    // Until a picture is open the window shows its background, not an empty viewport.
    viewport_.setVisible(image_.picture() != nullptr);
    vars_.PointerScaleX = TwipsPerPixel;
    vars_.PointerScaleY = TwipsPerPixel;

    // When both bars show, each stops short of the other; with a client area 1000 wide and the
    // vertical bar visible, the horizontal bar is 983 wide and the vertical bar starts at x = 983.
    const int hBarWidth = client.width() - (layout.vBarVisible ? BarThickness : 0);
    const int vBarHeight = client.height() - (layout.hBarVisible ? BarThickness : 0);
    hBar_.setGeometry(0, client.height() - BarThickness, hBarWidth, BarThickness);
    vBar_.setGeometry(client.width() - BarThickness, 0, BarThickness, vBarHeight);
    hBar_.setVisible(layout.hBarVisible);
    vBar_.setVisible(layout.vBarVisible);
    corner_->setGeometry(client.width() - BarThickness, client.height() - BarThickness,
                         BarThickness, BarThickness);
    corner_->setVisible(layout.hBarVisible && layout.vBarVisible);
    corner_->raise();
    // Narrowing a range clamps the bar's value, which moves the picture through its Change.
    hBar_.setMaximum(layout.hMax);
    vBar_.setMaximum(layout.vMax);
    // Also covers a layout in which no bar value changes.
    moveImage();
}

void ViewArea::moveImage() {
    const int border = viewport_.frameWidth();
    // With a frame of 2, an hBar of 150 and a vBar of 40, the image sits at (-148, -38).
    image_.move(border - hBar_.value(), border - vBar_.value());
}

QPoint ViewArea::scroll() const {
    return QPoint(hBar_.value(), vBar_.value());
}

QSize ViewArea::viewFor(QSize displayed) const {
    return computeViewLayout(client_.size(), displayed, BarThickness, viewport_.frameWidth()).view;
}

void ViewArea::showAt(QSize displayed, QPoint target) {
    image_.resize(displayed);
    vars_.ImageWidth = toInt16(image_.width());
    vars_.ImageHeight = toInt16(image_.height());
    arrange();
    hBar_.setValue(target.x());
    vBar_.setValue(target.y());
    image_.update();
}

std::optional<QString> ViewArea::zoomTo(double zoom, std::optional<QPointF> pointer) {
    const QSize natural = view_.naturalSize();
    const std::optional<QSize> size = zoomedSize(natural, zoom);
    // A refused zoom returns before anything changes, so ZoomFactor and the scroll stay as they
    // were.
    if (!size)
        return zoomRefusal(natural, zoom);
    const QSize before = image_.size();
    // The target is computed from the size before the zoom, while scroll() still matches it.
    const QPoint target = pointer ? scrollKeepingPointer(*pointer, scroll(), natural, before, *size)
                                  : recentredScroll(scroll(), viewFor(before), before, *size);
    view_.ZoomFactor = zoom;
    showAt(*size, target);
    return std::nullopt;
}

double ViewArea::fittingZoom() const {
    // Without bars the view is the client area inside the frame.
    return zoomAfterSteps(fitZoomSteps(view_.naturalSize(), viewFor(QSize(1, 1))));
}

} // namespace quivel
