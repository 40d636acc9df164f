#include "viewer/loupe.h"

#include "picture/picture.h"
#include "viewer/navigation_rules.h"

#include <QPainter>
#include <cstring>

namespace quivel {

Loupe::Loupe(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(Side, Side);
    hide();
}

void Loupe::showAt(const Picture& picture, QPoint pixel, QPoint pointer, QRect area) {
    pixel_ = pixel;
    // A copy of a few hundred pixels whatever the picture's size; zeros outside it.
    const int cells = 2 * Radius + 1;
    const QRect around(pixel.x() - Radius, pixel.y() - Radius, cells, cells);
    const QImage inside = regionOf(picture, around);
    QImage patch(cells, cells, inside.isNull() ? QImage::Format_RGB32 : inside.format());
    patch.fill(0);
    const QPoint at = (around & picture.rect()).topLeft() - around.topLeft();
    const qsizetype rowBytes = qsizetype(inside.width()) * inside.depth() / 8;
    for (int y = 0; y < inside.height(); ++y)
        std::memcpy(patch.scanLine(at.y() + y) + at.x() * inside.depth() / 8,
                    inside.constScanLine(y), std::size_t(rowBytes));
    patch_ = patch.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
