/*
 * Checks the three-point affine fit behind the world file. Ground points are built from known
 * terms with through, and affineThrough must give those terms back bit for bit, or raise an
 * AffineError whose message says why the points fix no plane. checkNorthUpFit is held to how far
 * points 2 and 3 stray from given north-up terms, in ground units, in pixels and as an angle.
 * exceedsTolerance is held to its cutoff of two pixels.
 */
#include "georef/affine.h"

#include <QString>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quivel {
namespace {

// Ground = (A·col + B·row + C, D·col + E·row + F) at the three pixels: every case is exact.
ControlPoints through(const WorldFileTerms& t, const double (&pixels)[3][2]) {
    ControlPoints points{};
    for (int i = 0; i < 3; ++i) {
        const double col = pixels[i][0], row = pixels[i][1];
        // Each point is pixel column, pixel row, ground X, ground Y; in the north-up case pixel
        // (100, 0) gives X = 2.5·100 + 600000 = 600250 and Y = 2400000.
        points[i] = {col, row, t.A * col + t.B * row + t.C, t.D * col + t.E * row + t.F};
    }
    return points;
}

TEST(AffineThrough, RecoversTheTransformOfThreePointsExactly) {
    struct Case {
        const char* what;
        WorldFileTerms terms; // A, D, B, E, C, F
        double pixels[3][2];
    };
    const Case cases[] = {
        {"north-up", {2.5, 0, 0, -2.5, 600000, 2400000}, {{0, 0}, {100, 0}, {0, 100}}},
        {"north-up, points away from the corner",
         {0.5, 0, 0, -0.25, 812.25, 640.5},
         {{10, 20}, {210, 20}, {10, 220}}},
        {"turned and sheared", {2, 1, 1, -2, 10, 20}, {{10, 20}, {110, 20}, {10, 120}}},
        {"turned a quarter", {0, 4, 4, 0, -100, 300}, {{0, 0}, {50, 0}, {0, 50}}},
        {"points in another order", {2, -1, -1, -2, 700000, 6600000}, {{300, 0}, {0, 8}, {5, 400}}},
        {"mirrored", {-1, 0, 0, -1, 50, 60}, {{0, 0}, {16, 0}, {0, 32}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared with EXPECT_EQ, not EXPECT_NEAR: on these exact cases a fit that loses even the
        // last bit fails.
        const WorldFileTerms t = affineThrough(through(c.terms, c.pixels));
        EXPECT_EQ(t.A, c.terms.A);
        EXPECT_EQ(t.D, c.terms.D);
        EXPECT_EQ(t.B, c.terms.B);
        EXPECT_EQ(t.E, c.terms.E);
        EXPECT_EQ(t.C, c.terms.C);
        EXPECT_EQ(t.F, c.terms.F);
    }
}

// A repeated pixel, as in the third case, counts as aligned too; the last case's ground X runs
// from -1e308 to 1e308, a width of 2e308, past the largest double.
TEST(AffineThrough, RefusesPointsThatFixNoPlane) {
    struct Case {
        const char* what;
        ControlPoints points;
        const char* reason;
    };
    const Case cases[] = {
        {"three pixels on a diagonal",
         {{{0, 0, 0, 0}, {100, 100, 250, 0}, {50, 50, 0, -250}}},
         "les trois points sont alignés sur l'image"},
        {"three pixels on one row",
         {{{0, 10, 0, 0}, {100, 10, 250, 0}, {300, 10, 0, -250}}},
         "les trois points sont alignés sur l'image"},
        {"point 3 clicked on point 1",
         {{{5, 5, 0, 0}, {100, 5, 250, 0}, {5, 5, 0, -250}}},
         "les trois points sont alignés sur l'image"},
        {"ground too far apart for a double",
         {{{0, 0, -1e308, 0}, {1, 0, 1e308, 0}, {0, 1, 0, 0}}},
         "trop grandes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            affineThrough(c.points);
            ADD_FAILURE() << "no refusal";
        } catch (const AffineError& e) {
            // Only part of the message is checked, and the accented reasons are UTF-8 literals,
            // hence fromUtf8.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason)))
                << e.message().toStdString();
        }
    }
}

// As the cases show, point 2 is judged by its Y against the north-up prediction and point 3 by its
// X, each pixel misfit being the ground misfit's size over |E| or |A|: a 1000 m slip over 2.5 m
// pixels is 400, a -5 m miss is 2. The angles are those of the legs from point 1: (250, 1000)
// gives atan 4, (-5, -250) gives -atan(5/250).
TEST(NorthUpFit, MeasuresWhatTheNorthUpTermsLeaveOut) {
    constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        ControlPoints points;
        WorldFileTerms northUp;
        double misfit2Ground, misfit2Pixels, misfit3Ground, misfit3Pixels;
        double rotation2, rotation3; // degrees, counter-clockwise
        bool southUpOrMirrored;
    };
    // Both legs of the turned and sheared case run two units one way for one the other: (200, 100)
    // and (100, -200).
    const double half = std::atan(0.5) * 180 / 3.141592653589793;
    const Case cases[] = {
        {"consistent north-up",
         {{{0, 0, 1000, 2000}, {100, 0, 1250, 2000}, {0, 100, 1000, 1750}}},
         {2.5, 0, 0, -2.5, 1000, 2000},
         0,
         0,
         0,
         0,
         0,
         0,
         false},
        {"a 1000 m slip in point 2's Y",
         {{{0, 0, 1000, 2000}, {100, 0, 1250, 3000}, {0, 100, 1000, 1750}}},
         {2.5, 0, 0, -2.5, 1000, 2000},
         1000,
         400,
         0,
         0,
         std::atan(4.0) * 180 / 3.141592653589793,
         0,
         false},
        {"point 3's X off by 5 m",
         {{{0, 0, 1000, 2000}, {100, 0, 1250, 2000}, {0, 100, 995, 1750}}},
         {2.5, 0, 0, -2.5, 1000, 2000},
         0,
         0,
         -5,
         2,
         0,
         -std::atan(5.0 / 250) * 180 / 3.141592653589793,
         false},
        {"turned and sheared",
         {{{10, 20, 50, -10}, {110, 20, 250, 90}, {10, 120, 150, -210}}},
         {2, 0, 0, -2, 30, 30},
         100,
         50,
         100,
         50,
         half,
         half,
         false},
        {"mirrored",
         {{{0, 0, 50, 60}, {16, 0, 34, 60}, {0, 32, 50, 28}}},
         {-1, 0, 0, -1, 50, 60},
         0,
         0,
         0,
         0,
         0,
         0,
         true},
        {"south-up",
         {{{0, 0, 50, 60}, {16, 0, 66, 60}, {0, 32, 50, 92}}},
         {1, 0, 0, 1, 50, 60},
         0,
         0,
         0,
         0,
         0,
         0,
         true},
        {"flat map: E is 0",
         {{{0, 0, 1000, 2000}, {100, 0, 1250, 2000}, {0, 100, 1000, 2000}}},
         {2.5, 0, 0, 0, 1000, 2000},
         0,
         NotANumber,
         0,
         0,
         0,
         0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const NorthUpFit fit = checkNorthUpFit(c.points, c.northUp);
        EXPECT_EQ(fit.point2MisfitGround, c.misfit2Ground);
        EXPECT_EQ(fit.point3MisfitGround, c.misfit3Ground);
        // NaN equals nothing, itself included; the flat map's 0 m misfit over a 0 m pixel height
        // is 0/0.
        if (std::isnan(c.misfit2Pixels))
            EXPECT_TRUE(std::isnan(fit.point2MisfitPixels));
        else
            EXPECT_EQ(fit.point2MisfitPixels, c.misfit2Pixels);
        EXPECT_EQ(fit.point3MisfitPixels, c.misfit3Pixels);
        // Angles come through atan, so they are held to a tolerance rather than compared exactly.
        EXPECT_NEAR(fit.point2RotationDegrees, c.rotation2, 1e-12);
        EXPECT_NEAR(fit.point3RotationDegrees, c.rotation3, 1e-12);
        EXPECT_EQ(fit.southUpOrMirrored, c.southUpOrMirrored);
    }
}

// A misfit passes only up to 2.0 itself: the next double above it, infinity and NaN all exceed, so
// an undefined pixel misfit is never let through.
TEST(NorthUpFit, TwoPixelsIsTheMostThatPassesUnasked) {
    EXPECT_FALSE(exceedsTolerance(0));
    EXPECT_FALSE(exceedsTolerance(2.0));
    EXPECT_TRUE(exceedsTolerance(std::nextafter(2.0, 3.0)));
    EXPECT_TRUE(exceedsTolerance(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(exceedsTolerance(std::numeric_limits<double>::quiet_NaN()));
}

} // namespace
} // namespace quivel
