/*
 * Checks the residual overlay's geometry and painting. residualArrow runs from a predicted point
 * by the residual times a magnification and classes it by the residual's length. residualFactor
 * picks a magnification from the largest residual and the zoom, and residualScaleBar turns that
 * factor into a round, labelled bar. drawResiduals paints arrows and bar into an image, checked by
 * the hue along each shaft.
 */
#include "viewer/residual_overlay.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace quivel {
namespace {

TEST(ResidualArrow, RunsFromThePredictionByTheMagnifiedResidualInItsSizesColour) {
    struct Case {
        std::optional<QPointF> residual;
        double magnification;
        QPointF to;
        ResidualSize size;
    };
    const QPointF from(100, 50);
    // The arrow's end is from plus residual × magnification, e.g. (100 + 0.3 × 100, 50 − 0.1 ×
    // 100) = (130, 40). Lengths 0.316 and 0.49 are Small, 0.5 and 1.118 Medium, 1.5 and 15 Large,
    // so exactly half a pixel is already Medium. With no residual the arrow has zero length and is
    // NotFound.
    const Case cases[] = {
        {QPointF(0.3, -0.1), 100, {130, 40}, ResidualSize::Small},
        {QPointF(0.49, 0), 10, {104.9, 50}, ResidualSize::Small},
        {QPointF(0.3, 0.4), 10, {103, 54}, ResidualSize::Medium}, // exactly half a pixel
        {QPointF(-1, 0.5), 20, {80, 60}, ResidualSize::Medium},
        {QPointF(0, 1.5), 4, {100, 56}, ResidualSize::Large},
        {QPointF(-12, 9), 2, {76, 68}, ResidualSize::Large},
        {std::nullopt, 50, {100, 50}, ResidualSize::NotFound},
    };
    for (const auto& c : cases) {
        const ResidualArrow arrow = residualArrow(from, c.residual, c.magnification, false);
        EXPECT_EQ(arrow.from, from);
        // The ends are compared within 1e-9, since products such as 0.49 × 10 are not exact in
        // floating point.
        EXPECT_NEAR(arrow.to.x(), c.to.x(), 1e-9);
        EXPECT_NEAR(arrow.to.y(), c.to.y(), 1e-9);
        EXPECT_EQ(arrow.size, c.size);
        EXPECT_FALSE(arrow.rejected);
    }
    EXPECT_TRUE(residualArrow(from, QPointF(5, 5), 1, true).rejected);
    EXPECT_EQ(residualColour(ResidualSize::Small), QColor(0, 170, 0));
    EXPECT_EQ(residualColour(ResidualSize::Large), QColor(220, 0, 0));
}

TEST(ResidualScale, DrawsTheLargestArrowAboutFortyPixelsAndABarThatReadsRound) {
    struct Case {
        double largest;
        double zoom;
        double factor;
        double barPixels;
        const char* label;
    };
    // In these cases the largest residual is drawn at most 40 pixels long: 0.4 × 1 × 100 = 40, 3 ×
    // 0.5 × 20 = 30, and 0.05 × 1.61 × 200 ≈ 16.1. A 100-pixel residual, or none at all, keeps
    // factor 1.
    const Case cases[] = {
        {0.4, 1, 100, 0.5, "0,5 pixel (flèches × 100)"},
        {3, 0.5, 20, 5, "5 pixels (flèches × 20)"},
        {0.05, std::pow(1.1, 5), 200, 0.1, "0,1 pixel (flèches × 200)"},
        {100, 1, 1, 50, "50 pixels (flèches × 1)"},
        {0, 1, 1, 50, "50 pixels (flèches × 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const double factor = residualFactor(c.largest, c.zoom);
        EXPECT_DOUBLE_EQ(factor, c.factor);
        // The 16 to 40 pixel band holds only when the factor enlarges; at factor 1 the 100-pixel
        // case lies above it.
        if (c.largest > 0 && factor > 1) {
            EXPECT_LE(c.largest * c.zoom * factor, 40 * (1 + 1e-9));
            EXPECT_GE(c.largest * c.zoom * factor, 16 * (1 - 1e-9));
        }
        const ResidualScaleBar bar = residualScaleBar({10, 200}, factor, c.zoom);
        // The bar's drawn length is pixels × factor × zoom: 0.5 × 100 = 50, 5 × 20 × 0.5 = 50, 0.1
        // × 200 × 1.61 ≈ 32.2. All fall within 30 to 75, and the labels use a decimal comma with
        // "pixel" singular below one.
        EXPECT_NEAR(bar.pixels, c.barPixels, 1e-12);
        EXPECT_NEAR(bar.bar.length(), bar.pixels * factor * c.zoom, 1e-9);
        EXPECT_GE(bar.bar.length(), 30);
        EXPECT_LE(bar.bar.length(), 75);
        EXPECT_EQ(bar.label, QString::fromUtf8(c.label));
    }
}

TEST(ResidualOverlay, PaintsEachArrowInItsColourAlongItsShaft) {
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The first arrow runs from (20, 20) by 0.2 × 200 = 40 to (60, 20) and is Small. The second
    // runs from (20, 60) by 3 × 20 = 60 to (80, 60) and is Large and rejected.
    const std::vector<ResidualArrow> arrows = {
        residualArrow({20, 20}, QPointF(0.2, 0), 200, false),
        residualArrow({20, 60}, QPointF(3, 0), 20, true),
    };
    {
        QPainter painter(&image);
        drawResiduals(painter, arrows, residualScaleBar({120, 90}, 20, 1));
    }
    // Smoothed edges blend with the white, which keeps the hue.
    const auto hueAt = [&](int x, int y) { return image.pixelColor(x, y).hsvHue(); };
    EXPECT_NEAR(hueAt(40, 20), residualColour(ResidualSize::Small).hsvHue(), 3);
    EXPECT_GT(image.pixelColor(40, 20).hsvSaturation(), 100);
    EXPECT_NEAR(hueAt(50, 60), residualColour(ResidualSize::Large).hsvHue(), 3);
    EXPECT_GT(image.pixelColor(50, 60).hsvSaturation(), 100);
    EXPECT_EQ(image.pixelColor(40, 40), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(100, 20), QColor(Qt::white));
}

} // namespace
} // namespace quivel
