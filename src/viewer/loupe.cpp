#include "viewer/loupe.h"

#include "picture/picture.h"
#include "viewer/navigation_rules.h"

#include <QPainter>

namespace quivel {

Loupe::Loupe(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(Side, Side);
    hide();
}

void Loupe::showAt(const Picture& picture, QPoint pixel, QPoint pointer, QRect area) {
    pixel_ = pixel;
    // A copy of a few hundred pixels whatever the picture's size; outside it copy() gives zeros.
    const int cells = 2 * Radius + 1;
    patch_ = picture.image.copy(pixel.x() - Radius, pixel.y() - Radius, cells, cells)
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    move(loupePosition(pointer, size(), area, Gap));
    raise();
    show();
    update();
}

void Loupe::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    const QRect cells(1, 1, width() - 2, height() - 2);
    painter.drawImage(cells, patch_); // nearest neighbour: no smoothing asked for
    painter.setPen(QColor(0, 0, 0, 60));
    for (int i = 1; i <= 2 * Radius; ++i) {
        const int at = 1 + i * Magnification;
        painter.drawLine(at, 1, at, height() - 2);
        painter.drawLine(1, at, width() - 2, at);
    }
    // Two rings, so the outline shows on a dark picture and on a light one.
    const QRect picked(1 + Radius * Magnification, 1 + Radius * Magnification, Magnification,
                       Magnification);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(picked.adjusted(-1, -1, 0, 0));
    painter.setPen(QPen(Qt::red, 1));
    painter.drawRect(picked.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace quivel
