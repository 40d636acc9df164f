/*
 * Checks that three control points describe a scanned map: pixels square within a few percent (4.9
 * % passes, 5.1 % does not) and axes nearly perpendicular (1.5° off passes, 2.5° does not). When
 * one typed coordinate breaks this, the check names the point and the value that would fit.
 * scanned builds points on a north-up grid, turned rotates and shears them, and typed overwrites a
 * single coordinate. pixelsNotScanned judges the affine terms through the points, while
 * pixelShapeOf and looksScanned are also tested on terms directly.
 */
#include "georef/pixel_check.h"
#include "georef/world_file_steps.h"

#include <QString>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace quivel {
namespace {

// Pixels (100, 100), (1100, 100) and (100, 800) of a north-up scan with 2 m pixels.
ControlPoints scanned(double columnStep = 2, double rowStep = 2) {
    // Pixel (100, 100) sits at (601250, 2403750). Point 2 is 1000 columns right, so X grows by
    // 1000 × columnStep. Point 3 is 700 rows down, so Y falls by 700 × rowStep.
    return {{{100, 100, 601250, 2403750},
             {1100, 100, 601250 + 1000 * columnStep, 2403750},
             {100, 800, 601250, 2403750 - 700 * rowStep}}};
}

// The same pixels on a map turned by degrees, its axes sheared by shear degrees.
ControlPoints turned(double degrees, double shear = 0) {
    // Point 2 moves 2000 m (1000 px × 2 m) along angle a. Point 3 moves 1400 m (700 px × 2 m)
    // square to that, turned a further shear degrees. With shear 2.5 the axes meet at 87.5°, as
    // the expected message says.
    const double a = degrees * std::numbers::pi / 180,
                 s = (degrees + shear) * std::numbers::pi / 180;
    ControlPoints points = scanned();
    points[1].groundX = 601250 + 2000 * std::cos(a);
    points[1].groundY = 2403750 + 2000 * std::sin(a);
    points[2].groundX = 601250 + 1400 * std::sin(s);
    points[2].groundY = 2403750 - 1400 * std::cos(s);
    return points;
}

// Replaces one coordinate of the point with the given 0-based index, to stand for a mistyped
// entry.
ControlPoints typed(ControlPoints points, int point, bool isY, double value) {
    (isY ? points[std::size_t(point)].groundY : points[std::size_t(point)].groundX) = value;
    return points;
}

TEST(PixelCheck, AScanPassesAndAMistypedCoordinateIsNamed) {
    struct Case {
        const char* what;
        ControlPoints points;
        const char* named; // nullptr: no question
        int point;         // to correct; -1 when the case does not show which
    };
    const Case cases[] = {
        {"square pixels", scanned(), nullptr, -1},
        {"1 % shrinkage along the rows", scanned(2, 2.02), nullptr, -1},
        {"1 % stretch along the columns", scanned(1.98, 2), nullptr, -1},
        {"4.9 % between the sizes", scanned(2.098, 2), nullptr, -1},
        {"turned 30 degrees", turned(30), nullptr, -1},
        {"axes 1.5 degrees off", turned(10, 1.5), nullptr, -1},
        {"5.1 % between the sizes", scanned(2.102, 2),
         "Les pixels de l'image seraient de 2,102 m en largeur et 2 m en hauteur :", -1},
        {"axes 2.5 degrees off", turned(10, 2.5), "sur des axes à 87,5° l'un de l'autre", -1},
        // Two digits swapped in each of the six coordinates.
        {"X of point 1", typed(scanned(), 0, false, 602150),
         "Le X du point 1 semble mal saisi : avec 601\u202f250 au lieu de 602\u202f150", 0},
        {"Y of point 1", typed(scanned(), 0, true, 2407350),
         "Le Y du point 1 semble mal saisi : avec 2\u202f403\u202f750 au lieu de "
         "2\u202f407\u202f350",
         0},
        {"X of point 2", typed(scanned(), 1, false, 602350),
         "Le X du point 2 semble mal saisi : avec 603\u202f250 au lieu de 602\u202f350", 1},
        {"Y of point 2", typed(scanned(), 1, true, 2407350),
         "Le Y du point 2 semble mal saisi : avec 2\u202f403\u202f750 au lieu de "
         "2\u202f407\u202f350",
         1},
        {"X of point 3", typed(scanned(), 2, false, 602150),
         "Le X du point 3 semble mal saisi : avec 601\u202f250 au lieu de 602\u202f150", 2},
        {"Y of point 3", typed(scanned(), 2, true, 2403250),
         "Le Y du point 3 semble mal saisi : avec 2\u202f402\u202f350 au lieu de "
         "2\u202f403\u202f250",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Checked on the transform through the points, which every typed coordinate enters.
        const auto problem = pixelsNotScanned(c.points, affineThrough(c.points));
        ASSERT_EQ(problem.has_value(), c.named != nullptr)
            << (problem ? problem->text.toStdString() : "");
        if (!problem)
            continue;
        EXPECT_TRUE(problem->text.contains(QString::fromUtf8(c.named)))
            << problem->text.toStdString();
        if (c.point >= 0) {
            // The messages count points from 1 while problem->point counts from 0.
            EXPECT_EQ(problem->point, c.point);
        }
    }
}

// Point 2's X typed 620 500 for 602 500 with north-up terms, which read only that X of point 2:
// nothing else catches it.
TEST(PixelCheck, ASwappedDigitInTheNorthUpTermsIsCaught) {
    // Point 2's 20500 m over 2500 columns makes 8.2 m pixels across, against 2000 m over 2000 rows
    // down. With 602 500 typed, the same columns give 1 m, square.
    const ControlPoints points = {
        {{100, 100, 600000, 2400000}, {2600, 100, 620500, 2400000}, {100, 2100, 600000, 2398000}}};
    // C is pixel 0's centre: 600000 − 100 × 8.2 = 599180, and F = 2400000 + 100 × 1. These terms
    // therefore pass through all three points, and misfit finds nothing.
    const WorldFileTerms northUp = {8.2, 0, 0, -1, 600000 - 820, 2400100};
    ASSERT_FALSE(misfit(points, northUp));
    const auto problem = pixelsNotScanned(points, northUp);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->text, "Les pixels de l'image seraient de 8,2 m en largeur et 1 m en hauteur "
                             ": une carte scannée a des pixels carrés.\nLe X du point 2 semble mal "
                             "saisi : avec 602\u202f500 au lieu de 620\u202f500, les pixels "
                             "seraient carrés.");
    EXPECT_EQ(problem->point, 1);
}

TEST(PixelCheck, ShapeOfTheTerms) {
    struct Case {
        WorldFileTerms terms;
        double width, height, axes;
        bool scanned;
    };
    // The width is the length of (A, D), the height that of (B, E), and the axes the angle between
    // them. For {3, 4, 0, −5}: |(3, 4)| = 5, |(0, −5)| = 5, and cos = −20 / 25 = −0.8. A 6 %
    // difference, or a zero width, does not look scanned.
    const Case cases[] = {
        {{2.5, 0, 0, -2.5, 0, 0}, 2.5, 2.5, 90, true},
        {{0, 2, 2, 0, 0, 0}, 2, 2, 90, true},           // a quarter turn
        {{-2.5, 0, 0, -2.5, 0, 0}, 2.5, 2.5, 90, true}, // mirrored: another question's business
        {{3, 4, 0, -5, 0, 0}, 5, 5, std::acos(-0.8) * 180 / std::numbers::pi, false},
        {{1, 0, 0, -1.06, 0, 0}, 1, 1.06, 90, false},
        {{0, 0, 0, -1, 0, 0}, 0, 1, 90, false},
    };
    for (const auto& c : cases) {
        const PixelShape shape = pixelShapeOf(c.terms);
        EXPECT_DOUBLE_EQ(shape.width, c.width);
        EXPECT_DOUBLE_EQ(shape.height, c.height);
        // With a zero width the angle is undefined, so it is not compared.
        if (c.width > 0) {
            EXPECT_NEAR(shape.axesDegrees, c.axes, 1e-9);
        }
        EXPECT_EQ(looksScanned(shape), c.scanned) << c.width << " x " << c.height;
    }
}

} // namespace
} // namespace quivel
