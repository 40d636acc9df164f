/*
 * Tests the ground grid. roundGridStep picks a round spacing for a span. groundGrid turns
 * world-file terms and the shown picture rectangle into lines at round ground coordinates, each
 * with a label and a label end. gridShapes places those lines in viewport coordinates for a zoomed
 * and scrolled picture. Results are checked by mapping line ends back through groundAt and against
 * the viewport's bounds, not against stored coordinates.
 */
#include "georef/ground_grid.h"

#include <QString>
#include <cmath>
#include <gtest/gtest.h>

namespace quivel {
namespace {

TEST(RoundGridStep, GivesFourToTwelveLinesNearSeven) {
    struct Case {
        double span;
        double step;
    };
    // Each span gives between 4 and 12 steps, for example 800/100 = 8, 1234/200 ≈ 6.2 and
    // 45000/5000 = 9.
    const Case cases[] = {
        {800, 100}, {1234, 200}, {3, 0.5}, {70, 10}, {0.07, 0.01}, {45000, 5000}, {16, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        const auto step = roundGridStep(c.span);
        ASSERT_TRUE(step);
        EXPECT_DOUBLE_EQ(*step, c.step);
    }
    // Zero, negative, NaN and infinite spans all give an empty result instead of a step.
    for (const double span : {0.0, -5.0, std::nan(""), double(INFINITY)})
        EXPECT_FALSE(roundGridStep(span)) << span;
}

// Every line lies where the terms put its coordinate, ends on the shown rectangle's border, and
// each direction has 4 to 12 lines, whatever the zoom and the turn of the sheet.
TEST(GroundGrid, PutsEachRoundCoordinateWhereTheTermsPlaceIt) {
    struct Case {
        const char* what;
        WorldFileTerms terms; // A, D, B, E, C, F
        QRectF shown;
    };
    // c and s are the cosine and sine of 0.3 rad, about 17 degrees, used to build the turned case.
    // The loop variable c below shadows this c.
    const double c = std::cos(0.3), s = std::sin(0.3);
    const Case cases[] = {
        {"north-up, 1 m pixels", {1, 0, 0, -1, 600000, 2400000}, {-0.5, -0.5, 800, 600}},
        {"north-up, a part seen zoomed", {2.5, 0, 0, -2.5, 699000.4, 6600007}, {120.3, 40, 61, 37}},
        {"turned 17 degrees",
         {1.25 * c, -1.25 * s, -1.25 * s, -1.25 * c, 700000, 6600000},
         {-0.5, -0.5, 16000, 12000}},
        {"sheared and stretched", {0.8, 0.05, 0.12, -0.9, 1000, 2000}, {300, 200, 1500, 900}},
        {"south-up", {-0.5, 0, 0, 0.5, 100, 100}, {-0.5, -0.5, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto grid = groundGrid(c.terms, c.shown);
        ASSERT_TRUE(grid);
        int counts[2] = {0, 0};
        for (const auto& line : grid->lines) {
            const bool isX = line.axis == GroundGridLine::Axis::X;
            ++counts[isX ? 0 : 1];
            const double step = isX ? grid->stepX : grid->stepY;
            // A remainder near zero means the line's coordinate is a whole multiple of its step.
            // The tolerance scales with the step so fine and coarse grids are held to the same
            // relative accuracy.
            EXPECT_NEAR(std::remainder(line.ground, step), 0, step * 1e-9);
            for (const QPointF end : {line.picture.p1(), line.picture.p2()}) {
                // X lines carry a ground x and Y lines a ground y, so only the matching component
                // of the mapped-back end is compared.
                const QPointF ground = groundAt(c.terms, end);
                EXPECT_NEAR(isX ? ground.x() : ground.y(), line.ground, 1e-6);
                // The nearest of the four borders must be within 1e-6, so each end sits on the
                // rectangle's edge.
                const double border = std::min(
                    {std::abs(end.x() - c.shown.left()), std::abs(end.x() - c.shown.right()),
                     std::abs(end.y() - c.shown.top()), std::abs(end.y() - c.shown.bottom())});
                EXPECT_LT(border, 1e-6);
            }
            // The label end of an X line is its upper end (smaller picture y), and that of a Y
            // line is its left end.
            const QPointF other =
                line.edge == line.picture.p1() ? line.picture.p2() : line.picture.p1();
            if (isX)
                EXPECT_LE(line.edge.y(), other.y());
            else
                EXPECT_LE(line.edge.x(), other.x());
        }
        for (const int count : counts) {
            EXPECT_GE(count, 4);
            EXPECT_LE(count, 12);
        }
    }
}

TEST(GroundGrid, LabelsInTheFrenchNotationWithTheStepsDecimals) {
    // Ground x is 699950 + px, so 700000 falls at px 50. The line spans the shown rectangle from y
    // -0.5 to 599.5, and its label groups thousands with a narrow no-break space.
    const auto wide = groundGrid({1, 0, 0, -1, 699950, 6600050}, {-0.5, -0.5, 800, 600});
    ASSERT_TRUE(wide);
    EXPECT_DOUBLE_EQ(wide->stepX, 100);
    EXPECT_EQ(wide->lines.front().label, QStringLiteral("700\u202F000"));
    EXPECT_EQ(wide->lines.front().picture, QLineF(50, -0.5, 50, 599.5));

    // 300 px at 0.01 m per pixel give a 3 m span and a 0.5 step. The first round x is 10, since
    // the view starts at 9.995, and labels keep one decimal with a comma.
    const auto fine = groundGrid({0.01, 0, 0, -0.01, 10, 20}, {-0.5, -0.5, 300, 300});
    ASSERT_TRUE(fine);
    EXPECT_DOUBLE_EQ(fine->stepX, 0.5);
    EXPECT_EQ(fine->lines.front().label, QStringLiteral("10,0"));
    EXPECT_EQ(fine->lines[1].label, QStringLiteral("10,5"));
}

TEST(GroundGrid, TakesAStepForEachDirectionWhenNoOneFitsBoth) {
    // The view spans 1000 m by 40 m. One shared step would give 200 lines one way or a fraction of
    // a line the other, so each direction gets its own step.
    const auto grid = groundGrid({1, 0, 0, -1, 0, 0}, {-0.5, -0.5, 1000, 40});
    ASSERT_TRUE(grid);
    EXPECT_DOUBLE_EQ(grid->stepX, 200);
    EXPECT_DOUBLE_EQ(grid->stepY, 5);
}

TEST(GroundGrid, DrawsNothingForTermsWithoutInverseOrAnEmptyView) {
    // The determinant 1·4 − 2·2 is zero, so these terms cannot be inverted.
    EXPECT_FALSE(groundGrid({1, 2, 2, 4, 0, 0}, {0, 0, 100, 100}));
    EXPECT_FALSE(groundGrid({0, 0, 0, 0, 0, 0}, {0, 0, 100, 100}));
    EXPECT_FALSE(groundGrid({std::nan(""), 0, 0, -1, 0, 0}, {0, 0, 100, 100}));
    EXPECT_FALSE(groundGrid({1, 0, 0, -1, 0, 0}, {0, 0, 0, 100}));
    EXPECT_FALSE(pictureAt({1, 2, 2, 4, 0, 0}, {0, 0}));
}

TEST(GridShapes, LabelTheLinesAtTheViewsEdgesAndStayOverThePicture) {
    struct Case {
        const char* what;
        QSize natural, displayed;
        QPoint scroll;
        QSize view;
        QRectF over; // where the picture shows in the viewport
    };
    // over is the part of the viewport the picture covers. In the last case the scroll plus the
    // view size equals the displayed size exactly (142 + 320 = 462, 119 + 240 = 359).
    const Case cases[] = {
        {"zoomed in and scrolled", {600, 500}, {966, 805}, {100, 50}, {320, 240}, {0, 0, 320, 240}},
        {"a picture smaller than the view",
         {100, 80},
         {100, 80},
         {0, 0},
         {300, 300},
         {0, 0, 100, 80}},
        {"reduced, scrolled to its far corner",
         {900, 700},
         {462, 359},
         {142, 119},
         {320, 240},
         {0, 0, 320, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shapes =
            gridShapes({2, 0, 0, -2, 699993, 6600011}, c.natural, c.displayed, c.scroll, c.view);
        // At least 8 shapes means at least 4 lines in each direction.
        ASSERT_GE(shapes.size(), 8u);
        for (const auto& s : shapes) {
            for (const QPointF end : {s.line.p1(), s.line.p2()}) {
                EXPECT_GE(end.x(), c.over.left() - 1e-9);
                EXPECT_LT(end.x(), c.over.right());
                EXPECT_GE(end.y(), c.over.top() - 1e-9);
                EXPECT_LT(end.y(), c.over.bottom());
            }
            // Top-labelled shapes are vertical lines labelled at the viewport's top. The others
            // are horizontal lines labelled at its left edge.
            if (s.edge == GridLineShape::LabelEdge::Top) {
                EXPECT_NEAR(s.labelAt.y(), 0, 1e-9);
                EXPECT_NEAR(s.line.dx(), 0, 1e-9);
            } else {
                EXPECT_NEAR(s.labelAt.x(), 0, 1e-9);
                EXPECT_NEAR(s.line.dy(), 0, 1e-9);
            }
            EXPECT_FALSE(s.label.isEmpty());
        }
    }
    // Terms without an inverse yield no shapes at all.
    EXPECT_TRUE(gridShapes({1, 2, 2, 4, 0, 0}, {100, 100}, {100, 100}, {}, {100, 100}).empty());
}

} // namespace
} // namespace quivel
