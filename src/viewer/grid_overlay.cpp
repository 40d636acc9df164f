#include "viewer/grid_overlay.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <cmath>

namespace quivel {
namespace {

constexpr int LabelMargin = 3;
// Longer than any view: a line beyond it is a mistake, not something to walk pixel by pixel.
constexpr double MaxLinePixels = 100000;

} // namespace

std::vector<QPoint> linePixels(const QLineF& line) {
    std::vector<QPoint> pixels;
    const bool steep = std::abs(line.dy()) >= std::abs(line.dx());
    QPointF from = line.p1(), to = line.p2();
    const auto along = [&](QPointF p) { return steep ? p.y() : p.x(); };
    const auto across = [&](QPointF p) { return steep ? p.x() : p.y(); };
    if (along(from) > along(to))
        std::swap(from, to);
    const double span = along(to) - along(from);
    if (!(span > 0) || span > MaxLinePixels)
        return pixels;
    const double first = std::ceil(along(from) - 0.5), last = std::floor(along(to) - 0.5);
    for (double k = first; k <= last; ++k) {
        const double t = (k + 0.5 - along(from)) / span;
        const double other = std::floor(across(from) + t * (across(to) - across(from)));
        pixels.push_back(steep ? QPoint(int(other), int(k)) : QPoint(int(k), int(other)));
    }
    return pixels;
}

void drawGrid(QPainter& painter, const std::vector<GridLineShape>& lines) {
    if (lines.empty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    std::vector<QPoint> line, halo;
    for (const auto& l : lines) {
        const auto pixels = linePixels(l.line);
        line.insert(line.end(), pixels.begin(), pixels.end());
        // One pixel each side across the line's run keeps the halo as crisp as the line.
        const QPoint side =
            std::abs(l.line.dy()) >= std::abs(l.line.dx()) ? QPoint(1, 0) : QPoint(0, 1);
        for (const QPoint p : pixels) {
            halo.push_back(p - side);
            halo.push_back(p + side);
        }
    }
    painter.setPen(QPen(GridHaloColour, 1));
    painter.drawPoints(halo.data(), int(halo.size()));
    painter.setPen(QPen(GridLineColour, 1));
    painter.drawPoints(line.data(), int(line.size()));

    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QFontMetrics metrics(painter.font());
    for (const auto& l : lines) {
        if (l.label.isEmpty())
            continue;
        QRectF box = metrics.boundingRect(l.label).adjusted(-2, 0, 2, 0);
        box.moveTopLeft(l.labelAt);
        // Beside the line, inside the view: right of a line from the top, above one from the left.
        if (l.edge == GridLineShape::LabelEdge::Top)
            box.translate(LabelMargin, LabelMargin);
        else
            box.translate(LabelMargin, -box.height() - LabelMargin);
        // Kept inside the view: below a line at its top, left of a line at its right.
        const QRect view = painter.viewport();
        if (box.top() < view.top())
            box.moveTop(l.labelAt.y() + LabelMargin);
        if (box.right() > view.right())
            box.moveRight(l.labelAt.x() - LabelMargin);
        painter.fillRect(box, GridHaloColour);
        painter.setPen(GridLabelColour);
        painter.drawText(box, Qt::AlignCenter, l.label);
    }
    painter.restore();
}

GridOverlay::GridOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void GridOverlay::setLines(std::vector<GridLineShape> lines) {
    lines_ = std::move(lines);
    update();
}

void GridOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    drawGrid(painter, lines_);
}

} // namespace quivel
