#include "viewer/picture_box.h"

#include "viewer/marker_overlay.h"

#include <QChildEvent>
#include <QPalette>

namespace quivel {

PictureBox::PictureBox(QWidget* parent) : QFrame(parent), overlay_(new MarkerOverlay(this)) {
    // A plain backdrop where no picture is, not the windows' background picture.
    QPalette plain = palette();
    plain.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(plain);
    setAutoFillBackground(true);
    overlay_->setGeometry(contentsRect());
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    overlay_->setGeometry(contentsRect());
}

void PictureBox::childEvent(QChildEvent* event) {
    QFrame::childEvent(event);
    // Markers must stay above the picture whatever is added after them.
    if (event->type() == QEvent::ChildPolished && overlay_ && event->child() != overlay_)
        overlay_->raise();
}

} // namespace quivel
