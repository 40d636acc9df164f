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

QPointF onLoupe(QPointF picturePoint, QPoint centre) {
    // The loupe's frame is one pixel; its first cell shows pixel centre - Radius, which covers
    // half a pixel on each side of its centre.
    const auto along = [](double p, int c) {
        return 1.0 + (p - (c - Loupe::Radius) + 0.5) * Loupe::Magnification;
    };
    return {along(picturePoint.x(), centre.x()), along(picturePoint.y(), centre.y())};
}

void Loupe::showAt(const Picture& picture, QPoint pixel, QPoint pointer, QRect area,
                   const std::optional<LoupeCrossing>& crossing) {
    // A crossing may lie a few pixels from the pointer: the loupe centres on it.
    pixel_ = crossing ? crossing->point.toPoint() : pixel;
    crossing_ = crossing;
    // A copy of a few hundred pixels whatever the picture's size; zeros outside it.
    const int cells = 2 * Radius + 1;
    const QRect around(pixel_.x() - Radius, pixel_.y() - Radius, cells, cells);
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
    if (crossing_) {
        painter.save();
        painter.setClipRect(cells);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(LineColour, 1));
        for (const QLineF& line : crossing_->lines)
            painter.drawLine(QLineF(onLoupe(line.p1(), pixel_), onLoupe(line.p2(), pixel_)));
        // Two rings, so the point shows on a dark picture and on a light one.
        const QPointF point = onLoupe(crossing_->point, pixel_);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawEllipse(point, 4.0, 4.0);
        painter.setPen(QPen(PointColour, 1));
        painter.drawEllipse(point, 3.0, 3.0);
        painter.restore();
    } else {
        // Two rings, so the outline shows on a dark picture and on a light one.
        const QRect picked(1 + Radius * Magnification, 1 + Radius * Magnification, Magnification,
                           Magnification);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(picked.adjusted(-1, -1, 0, 0));
        painter.setPen(QPen(Qt::red, 1));
        painter.drawRect(picked.adjusted(0, 0, -1, -1));
    }
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace quivel
