/*
 * Turns wheel, key and mouse events on the window, viewport, picture control and both bars into
 * scrolling, dragging or zoom requests, by filtering those events before they arrive. All movement
 * goes through the bars' values via scrollBy, and step sizes come from wheelScrollPixels applied
 * to the visible area. Ctrl+wheel zooming is handed to the zoomAtPointer callback. A drag records
 * the screen position and bar values at its press, so each move sets the bars from that start
 * rather than adding up.
 */
#include "viewer/navigator.h"

#include "viewer/image_control.h"
#include "viewer/navigation_rules.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace quivel {

Navigator::Navigator(QWidget* window, QWidget* viewport, ImageControl* image,
                     QScrollBar* horizontal, QScrollBar* vertical)
    : QObject(window), viewport_(viewport), image_(image), horizontal_(horizontal),
      vertical_(vertical) {
    // The Navigator's QObject parent is the window, so it goes with it. A filter on each of these
    // five objects lets it see their events first.
    for (QObject* watched : {static_cast<QObject*>(window), static_cast<QObject*>(viewport),
                             static_cast<QObject*>(image), static_cast<QObject*>(horizontal),
                             static_cast<QObject*>(vertical)})
        watched->installEventFilter(this);
}

// Starts from the viewport's inside, clipped to its parent's rectangle moved into viewport
// coordinates. The right and bottom edges are then pulled in to one pixel before each visible bar.
// Example: viewport at x 0 and a vertical bar at x 780 give a right edge of at most 779.
QRect Navigator::visibleArea() const {
    const QPoint at = viewport_->pos();
    QRect area = viewport_->contentsRect() & viewport_->parentWidget()->rect().translated(-at);
    if (vertical_->isVisible())
        area.setRight(std::min(area.right(), vertical_->x() - at.x() - 1));
    if (horizontal_->isVisible())
        area.setBottom(std::min(area.bottom(), horizontal_->y() - at.y() - 1));
    return area;
}

// A hidden bar means its axis does not scroll. The bar keeps the new value within its range, so a
// page step past the end stops at the end.
void Navigator::scrollBy(QScrollBar* bar, int pixels) {
    if (bar->isVisible())
        bar->setValue(bar->value() + pixels);
}

// Returns true only for wheel events and the keys handled below, which the watched object then
// never receives. Mouse presses, moves and releases always pass on.
bool Navigator::eventFilter(QObject* watched, QEvent* event) {
    // While the picture control is disabled, every gesture here is off.
    if (!image_->isEnabled())
        return false;
    switch (event->type()) {
    case QEvent::Wheel:
        return wheel(watched, static_cast<QWheelEvent*>(event));
    case QEvent::KeyPress:
        return key(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        // The left button pans only when leftButtonPans is set and returns true.
        const bool pans = press->button() == Qt::MiddleButton ||
                          (press->button() == Qt::LeftButton && leftButtonPans && leftButtonPans());
        // Only presses on the picture control start a drag. The bar values saved here are the base
        // that every move subtracts from.
        if (watched == image_ && pans) {
            dragging_ = true;
            dragStart_ = press->globalPosition();
            scrollAtStart_ = QPoint(horizontal_->value(), vertical_->value());
            image_->setCursor(Qt::ClosedHandCursor);
        }
        break; // the picture still hears the press: a pick needs it
    }
    case QEvent::MouseMove:
        if (watched == image_ && dragging_) {
            // Measured on the screen: the picture moves under the pointer while it is dragged.
            const QPointF moved = static_cast<QMouseEvent*>(event)->globalPosition() - dragStart_;
            if (horizontal_->isVisible())
                horizontal_->setValue(scrollAtStart_.x() - qRound(moved.x()));
            if (vertical_->isVisible())
                vertical_->setValue(scrollAtStart_.y() - qRound(moved.y()));
        }
        break;
    case QEvent::MouseButtonRelease:
        // The release ends the drag and restores the cursor, and is still passed on.
        if (watched == image_ && dragging_) {
            dragging_ = false;
            image_->unsetCursor();
        }
        break;
    default:
        break;
    }
    return false;
}

bool Navigator::wheel(QObject* watched, QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const bool overBar = watched == horizontal_ || watched == vertical_;
    if ((event->modifiers() & Qt::ControlModifier) && !overBar) {
        // A notch is 120; touchpads send smaller parts of it, which add up to whole steps.
        wheelRemainder_ += (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
        // trunc leaves the signed fraction in wheelRemainder_: three parts of +0.4 give no step,
        // no step, then one step with 0.2 kept.
        const int steps = static_cast<int>(std::trunc(wheelRemainder_));
        wheelRemainder_ -= steps;
        // Without a zoomAtPointer callback the steps are dropped, but the event is still consumed.
        if (steps != 0 && zoomAtPointer) {
            const QPointF pointer =
                image_->mapFrom(static_cast<QWidget*>(watched), event->position());
            zoomAtPointer(steps, pointer);
        }
        return true;
    }
    // Over a bar the wheel moves that bar, by the same step as over the picture.
    const bool sideways = overBar ? watched == horizontal_
                                  : (event->modifiers() & Qt::ShiftModifier) ||
                                        std::abs(delta.x()) > std::abs(delta.y());
    // The horizontal delta is used when there is no vertical one, or when scrolling sideways with
    // one. With Shift and only a vertical delta, that delta moves the horizontal bar.
    const double notches =
        (delta.y() == 0 || (sideways && delta.x() != 0) ? delta.x() : delta.y()) / 120.0;
    const QSize view = viewSize();
    // Negated, so a positive delta moves the bar toward its start.
    if (sideways)
        scrollBy(horizontal_, -wheelScrollPixels(notches, view.width()));
    else
        scrollBy(vertical_, -wheelScrollPixels(notches, view.height()));
    return true;
}

bool Navigator::key(QKeyEvent* event) {
    const QSize view = viewSize();
    // Arrows move by one wheel notch's distance and page keys by the whole visible height. Other
    // keys return false and reach their target.
    const int stepX = wheelScrollPixels(1, view.width());
    const int stepY = wheelScrollPixels(1, view.height());
    switch (event->key()) {
    case Qt::Key_Left:
        scrollBy(horizontal_, -stepX);
        return true;
    case Qt::Key_Right:
        scrollBy(horizontal_, stepX);
        return true;
    case Qt::Key_Up:
        scrollBy(vertical_, -stepY);
        return true;
    case Qt::Key_Down:
        scrollBy(vertical_, stepY);
        return true;
    case Qt::Key_PageUp:
        scrollBy(vertical_, -view.height());
        return true;
    case Qt::Key_PageDown:
        scrollBy(vertical_, view.height());
        return true;
    case Qt::Key_Home:
        // Home and End set both bars through scrollBy, so a hidden bar stays where it is.
        scrollBy(horizontal_, -horizontal_->value());
        scrollBy(vertical_, -vertical_->value());
        return true;
    case Qt::Key_End:
        scrollBy(horizontal_, horizontal_->maximum() - horizontal_->value());
        scrollBy(vertical_, vertical_->maximum() - vertical_->value());
        return true;
    default:
        return false;
    }
}

} // namespace quivel
