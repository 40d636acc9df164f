#include "viewer/image_control.h"

#include "core/runtime.h"
#include "viewer/picture_drawing.h"
#include "viewer/view_rules.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace quivel {
namespace {

int buttonCode(Qt::MouseButtons buttons) {
    int code = 0;
    if (buttons & Qt::LeftButton)
        code |= 1;
    if (buttons & Qt::RightButton)
        code |= 2;
    if (buttons & Qt::MiddleButton)
        code |= 4;
    return code;
}

int shiftCode(Qt::KeyboardModifiers modifiers) {
    int code = 0;
    if (modifiers & Qt::ShiftModifier)
        code |= 1;
    if (modifiers & Qt::ControlModifier)
        code |= 2;
    if (modifiers & Qt::AltModifier)
        code |= 4;
    return code;
}

} // namespace

ImageControl::ImageControl(QWidget* parent)
    : QWidget(parent), drawn_(std::make_unique<DrawnView>()) {
    setMouseTracking(true);
}

ImageControl::~ImageControl() = default;

void paintNotLoaded(QPainter& painter, const QRect& area) {
    painter.fillRect(area, QColor(0xd4, 0xd4, 0xd4));
    painter.setBrushOrigin(0, 0);
    painter.fillRect(area, QBrush(QColor(0xa8, 0xa8, 0xa8), Qt::BDiagPattern));
}

void ImageControl::setPicture(std::shared_ptr<const Picture> picture, int readyRows) {
    picture_ = std::move(picture);
    readyRows_ = readyRows;
    coarseRows_ = 0;
    coarsePass_ = 0;
    // A picture may come back at an address another had: nothing drawn before is trusted.
    drawn_->clear();
    update();
}

void ImageControl::setReadyRows(int readyRows) {
    const int before = firstPendingRow();
    const int finalBefore = displayedRowOf(readyRows_);
    const bool wereCoarse = coarseRows_ > readyRows_;
    readyRows_ = readyRows;
    const int after = firstPendingRow();
    if (after > before)
        update(0, before, width(), after - before);
    const int finalAfter = displayedRowOf(readyRows_);
    if (wereCoarse && finalAfter > finalBefore) {
        // Rows drawn coarse now hold their own pixels: what was kept of them is stale.
        drawn_->clear();
        update(0, finalBefore, width(), finalAfter - finalBefore);
    }
}

void ImageControl::setCoarseRows(int rows, int pass) {
    if (rows == coarseRows_ && pass == coarsePass_)
        return;
    const int before = firstPendingRow();
    const bool refined = pass != coarsePass_;
    coarseRows_ = rows;
    coarsePass_ = pass;
    const int after = firstPendingRow();
    if (refined) {
        // Every coarse pixel drawn may have changed with the new pass.
        drawn_->clear();
        const int top = displayedRowOf(readyRows_);
        update(0, top, width(), std::max(after, before) - top);
    } else if (after > before) {
        update(0, before, width(), after - before);
    }
}

int ImageControl::displayedRowOf(int pictureRow) const {
    if (!picture_)
        return height();
    const int natural = picture_->size().height();
    return firstDisplayedRowShowing(std::clamp(pictureRow, 0, natural), natural, height());
}

int ImageControl::firstPendingRow() const {
    return displayedRowOf(std::max(readyRows_, coarseRows_));
}

void ImageControl::paintEvent(QPaintEvent* event) {
    if (!picture_)
        return;
    QRect region = event->rect().intersected(rect());
    // The viewport's frame is not ours to paint over when the picture is scrolled under it.
    if (auto* frame = qobject_cast<QFrame*>(parentWidget()))
        region &= frame->contentsRect().translated(-pos());
    if (region.isEmpty())
        return;
    QPainter painter(this);
    painter.setClipRect(region);
    const int pending = firstPendingRow();
    const QRect ready = region & QRect(0, 0, width(), pending);
    if (!ready.isEmpty())
        drawPictureRegion(painter, *picture_, size(), ready, drawn_.get());
    const QRect notLoaded = region & QRect(0, pending, width(), height() - pending);
    if (!notLoaded.isEmpty())
        paintNotLoaded(painter, notLoaded);
}

// The event's own position was rounded to whole pixels from the exact position in the window, which
// on a scaled display is not the device pixel under the pointer: the rounding is undone.
QPointF ImageControl::pointerAt(const QMouseEvent& event) const {
    const QPointF scene = event.scenePosition();
    const QPointF exact = event.position() + (scene - QPointF(scene.toPoint()));
    const QPointF origin = mapTo(window(), QPointF(0, 0));
    const double ratio = devicePixelRatioF();
    return {devicePixelCentre(exact.x(), origin.x(), ratio),
            devicePixelCentre(exact.y(), origin.y(), ratio)};
}

void ImageControl::mousePressEvent(QMouseEvent* event) {
    const QPointF p = pointerAt(*event);
    emit mouseDown(buttonCode(event->button()), shiftCode(event->modifiers()), pixelsToTwips(p.x()),
                   pixelsToTwips(p.y()));
}

void ImageControl::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = pointerAt(*event);
    emit mouseMove(buttonCode(event->buttons()), shiftCode(event->modifiers()),
                   pixelsToTwips(p.x()), pixelsToTwips(p.y()));
}

} // namespace quivel
