#include "viewer/view_rules.h"

#include "viewer/picture_drawing.h"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

namespace quivel {
namespace {

constexpr int Bar = 17;

TEST(ComputeViewLayout, BarShowsExactlyWhenThePictureDoesNotFit) {
    // Client 416 x 394 with a one-pixel frame before the picture: 415 x 393 visible without bars.
    struct Case {
        QSize displayed;
        bool h, v;
        int hMax, vMax;
        QSize view;
    };
    const Case cases[] = {
        {{0, 0}, false, false, 0, 0, {415, 393}},     // nothing open
        {{415, 393}, false, false, 0, 0, {415, 393}}, // exactly fits
        {{416, 393}, true, true, 18, 17, {398, 376}}, // one column too wide: the bar
                                                      // hides rows, so both show
        {{416, 100}, true, false, 1, 0, {415, 376}},
        {{416, 376}, true, false, 1, 0, {415, 376}},  // ...fits above the bar
        {{416, 377}, true, true, 18, 1, {398, 376}},  // ...one row more needs both
        {{415, 394}, true, true, 17, 18, {398, 376}}, // one row too tall: both
        {{100, 394}, false, true, 0, 1, {398, 393}},
        {{398, 394}, false, true, 0, 1, {398, 393}}, // ...fits beside the bar
        {{399, 394}, true, true, 1, 18, {398, 376}}, // ...one column more needs both
        {{300, 200}, false, false, 0, 0, {415, 393}},
        {{16000, 12000}, true, true, 15602, 11624, {398, 376}},
    };
    for (const auto& c : cases) {
        const ViewLayout l = computeViewLayout({416, 394}, c.displayed, Bar, 1);
        EXPECT_EQ(l.hBarVisible, c.h) << c.displayed.width() << "x" << c.displayed.height();
        EXPECT_EQ(l.vBarVisible, c.v) << c.displayed.width() << "x" << c.displayed.height();
        EXPECT_EQ(l.hMax, c.hMax) << c.displayed.width() << "x" << c.displayed.height();
        EXPECT_EQ(l.vMax, c.vMax) << c.displayed.width() << "x" << c.displayed.height();
        EXPECT_EQ(l.view, c.view) << c.displayed.width() << "x" << c.displayed.height();
    }
}

TEST(ComputeViewLayout, TheLastColumnAndRowCanBeScrolledIntoView) {
    for (QSize displayed : {QSize(417, 500), QSize(3000, 2000), QSize(32767, 32767)}) {
        const ViewLayout l = computeViewLayout({416, 394}, displayed, Bar, 1);
        // At the largest offset the view ends exactly at the picture's last pixel.
        EXPECT_EQ(l.hMax + l.view.width(), displayed.width());
        EXPECT_EQ(l.vMax + l.view.height(), displayed.height());
    }
}

TEST(ComputeViewLayout, TinyClientAreaGivesNoNegativeExtent) {
    const ViewLayout l = computeViewLayout({10, 5}, {100, 100}, Bar, 1);
    EXPECT_GE(l.view.width(), 0);
    EXPECT_GE(l.view.height(), 0);
    EXPECT_EQ(l.hMax, 100 - l.view.width());
}

TEST(PixelUnderPointer, IsThePixelWhoseCellHoldsThePointer) {
    struct Case {
        double twips;
        int displayed, natural, pixel;
    };
    const Case cases[] = {
        {0, 400, 400, 0},  // first pixel
        {14, 400, 400, 0}, // right half of the first pixel
        {15, 400, 400, 1},
        {1500, 400, 400, 100},
        {5999, 400, 400, 399},        // last pixel, not 405
        {6000, 400, 400, 399},        // on the edge: still inside the picture
        {-30, 400, 400, 0},           // left of the picture
        {37.03125, 400, 400, 2},      // 2.47 displayed pixels
        {51.84375, 400, 400, 3},      // 3.46: still pixel 3, no rounding up
        {1500, 440, 400, 90},         // one "Zoom +": 100 displayed pixels / 1.1 = 90.9
        {6585, 440, 400, 399},        // last displayed column at 440
        {15 * 4399, 10375, 400, 169}, // ten "Zoom +" (round(400 x 1.1^10) = 1037.5 -> 1037 ...)
        {15 * 363, 364, 400, 398},    // one "Zoom -": displayed column 363 shows 398
        {15 * 2, 5, 5, 2},            // a 5-pixel picture: no division by zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(pixelUnderPointer(c.twips, 15, c.displayed, c.natural), c.pixel)
            << c.twips << " twips at " << c.displayed << "/" << c.natural;
}

TEST(PixelUnderPointer, EveryDisplayedColumnMapsBackToThePixelDrawnThere) {
    // Drawing shows column floor(x * N / D) at displayed column x: pointing there (pointer events
    // come in whole pixels) must give it back.
    for (int natural : {5, 400, 1000}) {
        for (double zoom : {0.35, 1 / 1.1, 1.0, 1.1, 2.593742460100002}) {
            const int displayed = zoomedSize({natural, natural}, zoom)->width();
            for (int x = 0; x < displayed; ++x) {
                const int drawn = static_cast<int>(static_cast<long long>(x) * natural / displayed);
                ASSERT_EQ(pixelUnderPointer(15.0 * x, 15, displayed, natural), drawn)
                    << "x " << x << " natural " << natural << " zoom " << zoom;
            }
        }
    }
}

TEST(PixelUnderPointer, EveryDeviceColumnMapsBackToThePixelDrawnThereAtAnyScale) {
    // A picture whose colour tells its column, drawn as the viewer draws it onto a display of
    // `scale` device pixels per pixel, from a corner at `origin` in the window (the viewport's
    // frame, a scroll offset).
    constexpr int Natural = 300;
    auto picture = std::make_shared<Picture>();
    picture->image = QImage(Natural, 4, QImage::Format_RGB32);
    for (int x = 0; x < Natural; ++x)
        for (int y = 0; y < 4; ++y)
            picture->image.setPixel(x, y, qRgb(x % 256, x / 256, 0));
    for (double scale : {1.0, 1.25, 1.5, 2.0}) {
        for (double zoom : {1.0, ZoomStep}) {
            for (int origin : {0, 1, 2, 3, 17, -37, -250}) {
                const QSize displayed = *zoomedSize(picture->size(), zoom);
                const int deviceEnd = int(std::floor((origin + displayed.width()) * scale));
                QImage screen(deviceEnd + 4, int(std::ceil(4 * scale)), QImage::Format_RGB32);
                screen.setDevicePixelRatio(scale);
                screen.fill(Qt::black);
                QPainter painter(&screen);
                painter.translate(origin, 0);
                drawPictureRegion(painter, *picture, displayed, QRect(QPoint(0, 0), displayed));
                painter.end();
                for (int device = std::max(0, int(std::ceil(origin * scale))); device < deviceEnd;
                     ++device) {
                    const QRgb shown = screen.pixel(device, 1);
                    const int drawn = qRed(shown) + 256 * qGreen(shown);
                    // The pointer on that device column, exactly, from the picture's corner.
                    const double pointer = device / scale - origin;
                    const double centre = devicePixelCentre(pointer, origin, scale);
                    ASSERT_EQ(pixelUnderPointer(15 * centre, 15, displayed.width(), Natural), drawn)
                        << "device column " << device << " at scale " << scale << ", zoom " << zoom
                        << ", origin " << origin;
                }
            }
        }
    }
}

// While a picture loads, the displayed rows above the boundary show only decoded rows and the row
// at the boundary already shows an undecoded one: nothing half-decoded is drawn, nothing decoded
// is hidden under the pattern.
TEST(FirstDisplayedRowShowing, SplitsTheViewExactlyWhereTheDrawingReachesUndecodedRows) {
    for (const auto& [natural, displayed] :
         {std::pair{900, 900}, {900, 990}, {900, 81}, {12000, 1}, {7, 32767}, {32767, 3}}) {
        for (int rows : {0, 1, 2, natural / 3, natural - 1, natural}) {
            const int boundary = firstDisplayedRowShowing(rows, natural, displayed);
            ASSERT_GE(boundary, 0);
            ASSERT_LE(boundary, displayed);
            if (boundary > 0) {
                EXPECT_LT(sourceIndex(boundary - 1, natural, displayed), rows)
                    << natural << " " << displayed << " " << rows;
            }
            if (boundary < displayed) {
                EXPECT_GE(sourceIndex(boundary, natural, displayed), rows)
                    << natural << " " << displayed << " " << rows;
            }
        }
    }
}

TEST(ZoomedSize, FollowsTheNaturalSizeAndTheRunningFactor) {
    double zoom = 1.0;
    zoom *= ZoomStep;
    EXPECT_EQ(zoomedSize({400, 300}, zoom), QSize(440, 330));
    zoom *= ZoomStep;
    EXPECT_EQ(zoom, 1.2100000000000002);
    EXPECT_EQ(zoomedSize({400, 300}, zoom), QSize(484, 363));
    zoom *= ZoomStep;
    EXPECT_EQ(zoom, 1.3310000000000004);
    EXPECT_EQ(zoomedSize({400, 300}, 1 / ZoomStep), QSize(364, 273));
    EXPECT_EQ(ZoomStep * 1.0 / ZoomStep, 1.0);
}

TEST(ZoomedSize, RefusesSidesOutsideTheDrawableRange) {
    struct Case {
        QSize natural;
        double zoom;
        bool accepted;
    };
    const Case cases[] = {
        {{1000, 10}, 32.767, true},  {{1000, 10}, 32.7675, false},  {{32767, 1}, 1.0, true},
        {{1000, 1000}, 0.001, true}, {{1000, 1000}, 0.0004, false}, {{10, 1000}, 0.04, false},
        {{0, 0}, 1.0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zoomedSize(c.natural, c.zoom).has_value(), c.accepted)
            << c.natural.width() << "x" << c.natural.height() << " at " << c.zoom;
}

TEST(RecentredScroll, KeepsThePointAtTheCentreOfTheView) {
    // View 400 wide showing 1000..1400 of a 4000-wide picture: centre 1200 -> 1320 after x1.1.
    const QPoint s = recentredScroll({1000, 0}, {400, 300}, {4000, 300}, {4400, 330});
    EXPECT_EQ(s.x(), 1120);
    EXPECT_EQ(s.y(), 15);
}

} // namespace
} // namespace quivel
