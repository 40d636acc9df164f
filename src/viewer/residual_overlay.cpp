/*
 * Works out and draws the residual layer. Each residual is sorted into a size class and colour,
 * and turned into an arrow magnified by factor times zoom. residualFactor picks the round factor,
 * and residualScaleBar draws a bar for the same factor and zoom, so the arrows and the bar must be
 * built from one factor. drawResiduals paints arrows and bar with a saved and restored painter.
 * ResidualOverlay stores the last arrows and bar it was given and repaints them.
 */
#include "viewer/residual_overlay.h"

#include <QLocale>
#include <QPainter>
#include <QPen>
#include <cmath>

namespace quivel {
namespace {

constexpr double ArrowLength = 40;
constexpr double ShortestBar = 30;
constexpr double HeadLength = 5;
constexpr double CrossArm = 4;

// The smallest of 1, 2, 5 × 10^n at or above value.
double roundUp(double value) {
    // Value must be positive. For 0.37 the decade is 0.1: 0.1 and 0.2 fall short, so 0.5 is
    // returned. The 1e-12 margin lets a value that is already 1, 2 or 5 × 10^n match itself
    // despite rounding in pow and log10.
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * decade >= value * (1 - 1e-12))
            return m * decade;
    return 10 * decade;
}

// The largest of 1, 2, 5 × 10^n at or below value.
double roundDown(double value) {
    // For 37 the decade is 10: 50 is too large, so 20 is returned.
    const double decade = std::pow(10.0, std::floor(std::log10(value)));
    for (const double m : {5.0, 2.0, 1.0})
        if (m * decade <= value * (1 + 1e-12))
            return m * decade;
    return decade;
}

QString french(double value) {
    return QLocale(QLocale::French, QLocale::France).toString(value, 'g', 6);
}

} // namespace

ResidualSize residualSize(std::optional<QPointF> residual) {
    if (!residual)
        return ResidualSize::NotFound;
    const double length = std::hypot(residual->x(), residual->y());
    // The class is set by the length of the residual: 0.3 px is Small, 1.0 px Medium, 2 px Large.
    if (length < SmallResidualPixels)
        return ResidualSize::Small;
    return length < MediumResidualPixels ? ResidualSize::Medium : ResidualSize::Large;
}

QColor residualColour(ResidualSize size) {
    switch (size) {
    case ResidualSize::Small:
        return {0, 170, 0};
    case ResidualSize::Medium:
        return {255, 140, 0};
    case ResidualSize::Large:
        return {220, 0, 0};
    case ResidualSize::NotFound:
        break;
    }
    return {128, 128, 128};
}

ResidualArrow residualArrow(QPointF from, std::optional<QPointF> residual, double magnification,
                            bool rejected) {
    // A residual that was not found gives a zero-length arrow at the predicted place.
    return {from, residual ? from + *residual * magnification : from, residualSize(residual),
            rejected};
}

double residualFactor(double largestPixels, double zoom) {
    // Zero, negative, NaN or infinite input gives factor 1. A largest residual of 0.2 px at zoom 1
    // gives 40 / 0.2 = 200, so factor 200. One of 100 px gives 0.4, rounded down to 0.2, then
    // raised to 1.
    if (!(largestPixels > 0) || !(zoom > 0) || !std::isfinite(largestPixels * zoom))
        return 1;
    return std::max(1.0, roundDown(ArrowLength / (largestPixels * zoom)));
}

ResidualScaleBar residualScaleBar(QPointF at, double factor, double zoom) {
    const double perPixel = factor * zoom; // viewport pixels per pixel of residual
    // With factor 200 and zoom 1, 30 / 200 = 0.15 rounds up to 0.2 px, so the bar is 40 viewport
    // pixels long and the label reads "0,2 pixel (flèches × 200)". Rounding up at most multiplies
    // by 2.5, which keeps the bar under 75 px.
    const double pixels = roundUp(ShortestBar / perPixel);
    const QString unit = pixels < 2 ? QStringLiteral("pixel") : QStringLiteral("pixels");
    return {QLineF(at, at + QPointF(pixels * perPixel, 0)), pixels,
            QStringLiteral("%1 %2 (flèches × %3)").arg(french(pixels), unit, french(factor))};
}

void drawResiduals(QPainter& painter, const std::vector<ResidualArrow>& arrows,
                   const std::optional<ResidualScaleBar>& scale) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& a : arrows) {
        // Large residuals get a thicker pen so they stand out.
        QPen pen(residualColour(a.size), a.size == ResidualSize::Large ? 2 : 1.5);
        painter.setPen(pen);
        // A crossing that was not found has no arrow, only a circle at its predicted place.
        if (a.size == ResidualSize::NotFound) {
            painter.drawEllipse(a.from, CrossArm, CrossArm);
            continue;
        }
        const QLineF shaft(a.from, a.to);
        painter.drawLine(shaft);
        // The head is left off shafts no longer than it. The two barbs are the unit vector
        // pointing back from the tip, turned by ±25° and stretched to HeadLength.
        if (shaft.length() > HeadLength) {
            const QLineF back = QLineF(a.to, a.from).unitVector();
            for (const double turn : {25.0, -25.0}) {
                QLineF head = back;
                head.setAngle(back.angle() + turn);
                head.setLength(HeadLength);
                painter.drawLine(head);
            }
        }
        // Rejected crossings get an X over the arrow's tip.
        if (a.rejected) {
            const QPointF d(CrossArm, CrossArm), e(CrossArm, -CrossArm);
            painter.drawLine(QLineF(a.to - d, a.to + d));
            painter.drawLine(QLineF(a.to - e, a.to + e));
        }
    }
    if (scale) {
        painter.setPen(QPen(Qt::black, 2));
        painter.drawLine(scale->bar);
        // The label sits 6 px above the bar's left end.
        painter.drawText(scale->bar.p1() + QPointF(0, -6), scale->label);
    }
    painter.restore();
}

ResidualOverlay::ResidualOverlay(QWidget* parent) : QWidget(parent) {
    // The layer takes no mouse input or focus and paints no background, so the picture shows
    // through it and clicks reach the widget below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void ResidualOverlay::setResiduals(std::vector<ResidualArrow> arrows,
                                   std::optional<ResidualScaleBar> scale) {
    arrows_ = std::move(arrows);
    scale_ = std::move(scale);
    update();
}

void ResidualOverlay::paintEvent(QPaintEvent* /*event*/) {
    // Nothing is painted when there are no arrows, even if a scale bar is set.
    if (arrows_.empty())
        return;
    QPainter painter(this);
    drawResiduals(painter, arrows_, scale_);
}

} // namespace quivel
