#include "viewer/grid_overlay.h"

#include "georef/ground_grid.h"
#include "viewer/view_rules.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace quivel {
namespace {

struct View {
    QSize natural;
    double zoom;
    QPoint scroll;
    QSize viewport;
    QSize displayed() const { return *zoomedSize(natural, zoom); }
};

QImage drawn(const WorldFileTerms& terms, const View& v) {
    QImage image(v.viewport, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    auto shapes = gridShapes(terms, v.natural, v.displayed(), v.scroll, v.viewport);
    // The labels would hide parts of the lines this test follows.
    for (auto& shape : shapes)
        shape.label.clear();
    drawGrid(painter, shapes);
    return image;
}

// The picture point under viewport position (x, y), as the nearest-neighbour drawing shows it:
// displayed pixel d shows picture pixel floor(d × natural / displayed), whose centre is its index.
QPointF pictureUnder(QPointF viewport, const View& v) {
    const QSize d = v.displayed();
    return {(viewport.x() + v.scroll.x()) * v.natural.width() / d.width() - 0.5,
            (viewport.y() + v.scroll.y()) * v.natural.height() / d.height() - 0.5};
}

// Distance in viewport pixels from a viewport point to the nearest line of ground coordinate
// step multiples on one axis: the ground offset over the coordinate's change per viewport pixel.
double viewportDistance(QPointF viewport, const WorldFileTerms& t, const View& v, bool xAxis,
                        double step) {
    const QPointF ground = groundAt(t, pictureUnder(viewport, v));
    const double value = xAxis ? ground.x() : ground.y();
    const double off = std::abs(value - std::round(value / step) * step);
    const QSize d = v.displayed();
    const double perColumn = (xAxis ? t.A : t.D) * v.natural.width() / d.width();
    const double perRow = (xAxis ? t.B : t.E) * v.natural.height() / d.height();
    return off / std::hypot(perColumn, perRow);
}

TEST(GridOverlay, DrawsEachLineWhereTheInverseAffinePutsItAtEveryZoom) {
    struct Case {
        const char* what;
        WorldFileTerms terms;
        View view;
    };
    const double c = std::cos(0.26), s = std::sin(0.26);
    const Case cases[] = {
        {"zoom 1", {1.5, 0, 0, -1.5, 699987.3, 6601003.9}, {{600, 500}, 1, {37, 21}, {320, 240}}},
        {"zoom 1.1^5",
         {1.5, 0, 0, -1.5, 699987.3, 6601003.9},
         {{600, 500}, std::pow(1.1, 5), {113, 64}, {320, 240}}},
        {"zoom 1.1^-7, the picture smaller than the view",
         {1.5, 0, 0, -1.5, 699987.3, 6601003.9},
         {{600, 500}, std::pow(1.1, -7), {0, 0}, {400, 300}}},
        {"turned 15 degrees, zoom 1.1^3",
         {2 * c, -2 * s, -2 * s, -2 * c, 700010, 6600020},
         {{800, 700}, std::pow(1.1, 3), {250, 170}, {320, 240}}},
        {"turned 15 degrees, zoom 1.1^-7",
         {2 * c, -2 * s, -2 * s, -2 * c, 700010, 6600020},
         {{800, 700}, std::pow(1.1, -7), {0, 0}, {320, 240}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const View& v = k.view;
        const QImage image = drawn(k.terms, v);
        const QSize d = v.displayed();
        const QRectF shown(
            pictureUnder({0, 0}, v),
            pictureUnder(QPointF(std::min(v.viewport.width(), d.width() - v.scroll.x()),
                                 std::min(v.viewport.height(), d.height() - v.scroll.y())),
                         v));
        const auto grid = groundGrid(k.terms, shown);
        ASSERT_TRUE(grid);

        // Every pixel in the line's colour lies within half a pixel of a line, and over the
        // picture.
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) != GridLineColour)
                    continue;
                ++lit;
                const QPointF centre(x + 0.5, y + 0.5);
                const double nearest =
                    std::min(viewportDistance(centre, k.terms, v, true, grid->stepX),
                             viewportDistance(centre, k.terms, v, false, grid->stepY));
                EXPECT_LE(nearest, 0.5 + 1e-6) << x << "," << y;
                EXPECT_LT(x, d.width() - v.scroll.x());
                EXPECT_LT(y, d.height() - v.scroll.y());
            }

        // Every line shows along its whole length.
        int expected = 0;
        for (const auto& line : grid->lines) {
            const QLineF onView(pictureToViewport(line.picture.p1(), v.natural, d, v.scroll),
                                pictureToViewport(line.picture.p2(), v.natural, d, v.scroll));
            const int samples = int(onView.length());
            int seen = 0;
            for (int i = 0; i < samples; ++i) {
                const QPointF p = onView.pointAt((i + 0.5) / samples);
                const int x = int(std::floor(p.x())), y = int(std::floor(p.y()));
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx)
                        near = image.valid(x + dx, y + dy) &&
                               image.pixelColor(x + dx, y + dy) == GridLineColour;
                seen += near;
            }
            EXPECT_GE(seen, samples - 1) << line.label.toStdString();
            expected += samples;
        }
        EXPECT_GE(lit, expected * 0.9);
        EXPECT_GE(grid->lines.size(), 8u);
    }
}

TEST(GridOverlay, DrawsAxisParallelLinesOnePixelWideOnTheColumnThatHoldsThem) {
    // 1 m pixels, X = 700 000 through the centre of picture column 50: at zoom 1 viewport column
    // 50 - 10; at 1.1^5 picture column 50 fills displayed columns 80.5 to 82.1, centre 81.3.
    struct Case {
        double zoom;
        int column;
    };
    const Case cases[] = {{1, 40}, {std::pow(1.1, 5), 71}, {std::pow(1.1, -7), 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        const View v{{400, 300}, c.zoom, {10, 0}, {200, 150}};
        const QImage image = drawn({1, 0, 0, -1, 699950, 6600007.3}, v);
        int column = -1, width = 0;
        const int row = 100; // clear of the labels and of every line across
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, row) == GridLineColour) {
                const double ground = 699950 + pictureUnder({x + 0.5, row + 0.5}, v).x();
                if (std::abs(ground - 700000) < 5) {
                    column = x;
                    ++width;
                }
            }
        EXPECT_EQ(width, 1);
        EXPECT_EQ(column, c.column);
    }
}

} // namespace
} // namespace quivel
