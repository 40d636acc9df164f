#include "georef/clicked_pixel.h"

#include "picture/picture.h"
#include "support/grid_map.h"

#include <cmath>
#include <gtest/gtest.h>

namespace quivel::testing {
namespace {

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The reach is 8 pixels of the screen whatever the zoom, never less than 8 picture pixels: a click
// 20 picture pixels off a crossing takes it only on a view reduced to a third or less.
TEST(ClickedPixel, ReachesEightScreenPixelsWhenReducedAndEightPictureOnesOtherwise) {
    GridMap map;
    map.size = QSize(400, 300);
    map.first = QPointF(100.4, 80.7);
    Picture picture;
    picture.image = drawGridMap(map);
    const QPoint offBy3(103, 83);
    const QPoint offBy20(100, 100);
    struct Case {
        double zoom;
        double radius;
        bool near3, near20;
    };
    const Case cases[] = {
        {4.0, 8.0, true, false},  {1.0, 8.0, true, false},      {0.5, 16.0, true, false},
        {0.25, 32.0, true, true}, {0.3, 8.0 / 0.3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom);
        EXPECT_DOUBLE_EQ(snapRadius(c.zoom), c.radius);
        const auto near3 = crossingNear(picture, picture.image.height(), offBy3, c.zoom);
        ASSERT_EQ(bool(near3), c.near3);
        EXPECT_LE(distance(near3->point, map.first), 0.05);
        EXPECT_EQ(bool(crossingNear(picture, picture.image.height(), offBy20, c.zoom)), c.near20);
    }
}

// Nothing snapped: the pixel's centre exactly, as a click always took; snapped: the crossing's
// fraction, and the pixel under the pointer kept beside it.
TEST(ClickedPixel, IsThePixelsCentreUnlessACrossingWasFound) {
    const ClickedPixel raw = clickedPixel(QPoint(150, 75), std::nullopt);
    EXPECT_EQ(raw.pixel, QPoint(150, 75));
    EXPECT_EQ(raw.at, QPointF(150.0, 75.0));
    EXPECT_FALSE(raw.crossing);

    CrossingSnap snap;
    snap.point = QPointF(147.31, 79.88);
    const ClickedPixel snapped = clickedPixel(QPoint(150, 75), snap);
    EXPECT_EQ(snapped.pixel, QPoint(150, 75));
    EXPECT_EQ(snapped.at, snap.point);
    EXPECT_TRUE(snapped.crossing);
}

TEST(ClickedPixel, ReadsInTheDialogAsAPixelOrAsACrossingInFrenchNotation) {
    struct Case {
        ClickedPixel clicked;
        QString line;
    };
    const Case cases[] = {
        {ClickedPixel::centreOf({150, 75}), "Pixel : colonne 150, ligne 75"},
        {ClickedPixel::centreOf({23999, 0}), "Pixel : colonne 23999, ligne 0"},
        {{{1234, 567}, {1234.47, 567.02}, true},
         "Pixel : colonne 1234,47 ; ligne 567,02 (croisement)"},
        {{{30, 40}, {30.0, 40.0}, true}, "Pixel : colonne 30,00 ; ligne 40,00 (croisement)"},
        {{{12345, 9}, {12345.006, 8.996}, true},
         "Pixel : colonne 12345,01 ; ligne 9,00 (croisement)"},
        {{{0, 0}, {-0.3, 0.25}, true}, "Pixel : colonne -0,30 ; ligne 0,25 (croisement)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixelLine(c.clicked), c.line);
}

// The loupe is handed both lines as fitted, centred on the crossing and long enough to cross it
// whatever their angle.
TEST(ClickedPixel, GivesTheLoupeTheFittedLinesThroughTheCrossing) {
    CrossingSnap snap;
    snap.point = QPointF(60.4, 50.6);
    const double a = 20.0 * M_PI / 180.0, b = (90.0 + 10.0) * M_PI / 180.0;
    snap.lines[0] = {snap.point, QPointF(std::cos(a), std::sin(a))};
    snap.lines[1] = {snap.point, QPointF(std::cos(b), std::sin(b))};
    const LoupeCrossing shapes = loupeCrossing(snap, 12.0);
    EXPECT_EQ(shapes.point, snap.point);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QLineF& line = shapes.lines[i];
        EXPECT_LE(distance(line.center(), snap.point), 1e-9);
        EXPECT_NEAR(line.length(), 24.0, 1e-9);
        const QPointF along = (line.p2() - line.p1()) / line.length();
        EXPECT_LE(distance(along, snap.lines[i].direction), 1e-9);
    }
}

} // namespace
} // namespace quivel::testing
