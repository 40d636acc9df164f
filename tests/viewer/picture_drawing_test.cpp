/*
 * Checks that a picture shown at a displayed size samples each displayed pixel from source column
 * floor(x × natural width / displayed width), and likewise for rows. The checks use coded pictures
 * whose pixels tell their own column and row through codedColumn and codedRow. renderRegion gives
 * the reference image. drawPictureRegion must paint that same image onto a QPainter at the
 * region's place and nowhere else, whether it draws afresh, reuses a kept DrawnView, draws on two
 * threads at once, or draws from a smaller reduction.
 */
#include "viewer/picture_drawing.h"

#include "support/coded_picture.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <thread>

namespace quivel {
namespace {

// sourceIndex gives floor(x × 400 / displayed), traced here for two enlargements (440, 4400) and
// one reduction (364). At 440, x 11 and 12 both give 10 (4400 / 440 = 10, 4800 / 440 = 10.9). At
// 364, x 11 gives 4400 / 364 = 12.08, so column 11 is skipped.
TEST(PictureSampling, EachDisplayedColumnShowsTheColumnTheRuleNames) {
    struct Case {
        int displayed;
        int x;
        int column;
    };
    // 400 columns shown on 440, on 4400 and on 364.
    const Case cases[] = {
        {440, 0, 0},     {440, 1, 0},     {440, 10, 9},      {440, 11, 10},     {440, 12, 10},
        {440, 21, 19},   {440, 22, 20},   {440, 438, 398},   {440, 439, 399},   {4400, 0, 0},
        {4400, 10, 0},   {4400, 11, 1},   {4400, 4388, 398}, {4400, 4389, 399}, {4400, 4399, 399},
        {364, 0, 0},     {364, 1, 1},     {364, 10, 10},     {364, 11, 12},     {364, 182, 200},
        {364, 362, 397}, {364, 363, 398},
    };
    Picture picture;
    picture.image = codedPicture(400, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x " << c.x << " of " << c.displayed);
        EXPECT_EQ(sourceIndex(c.x, 400, c.displayed), c.column);
        // The one-pixel region sits on the middle row of a 3-row display, so only the column
        // mapping is at work. The rendered pixel must carry the same column that sourceIndex gave.
        const QImage shown = renderRegion(picture, QSize(c.displayed, 3), QRect(c.x, 1, 1, 1));
        ASSERT_EQ(shown.size(), QSize(1, 1));
        EXPECT_EQ(codedColumn(shown.pixel(0, 0)), c.column);
    }
}

TEST(PictureSampling, ARegionMatchesTheRulePixelForPixel) {
    Picture picture;
    picture.image = codedPicture(400, 60);
    struct Case {
        QSize displayed;
        QRect region;
    };
    // The last regions are drawn in several strips; the views from 6 x and 4.25 x repeat each
    // column up to 6 and 5 times, from a column cut short at each end.
    const Case cases[] = {
        {{440, 66}, {100, 7, 250, 40}},      {{4400, 660}, {3000, 500, 160, 90}},
        {{364, 55}, {0, 0, 364, 55}},        {{400, 60}, {13, 5, 300, 50}},
        {{400, 660}, {50, 600, 300, 60}},    {{1000, 20}, {990, 0, 10, 20}},
        {{4400, 660}, {3000, 0, 1000, 660}}, {{2400, 390}, {7, 5, 2389, 380}},
        {{1700, 170}, {1, 1, 1699, 169}},    {{277, 41}, {3, 2, 271, 38}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.displayed.width() << " x " << c.displayed.height());
        const QImage shown = renderRegion(picture, c.displayed, c.region);
        // Every case's region lies inside its display, so nothing is cut and the result keeps the
        // region's size.
        ASSERT_EQ(shown.size(), c.region.size());
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const int dx = c.region.x() + x;
                const int dy = c.region.y() + y;
                const QRgb pixel = shown.pixel(x, y);
                // Each pixel is checked on its absolute displayed coordinate: for 4400 × 660 at
                // region x 3000, the column is 3000 × 400 / 4400 = 272. ASSERT stops at the first
                // wrong pixel instead of reporting thousands.
                ASSERT_EQ(codedColumn(pixel), dx * 400 / c.displayed.width()) << x << "," << y;
                ASSERT_EQ(codedRow(pixel), dy * 60 / c.displayed.height()) << x << "," << y;
            }

        // Drawn 1:1 at the region's place, over whatever was there.
        QImage canvas(c.displayed.width() + 10, c.displayed.height() + 10, QImage::Format_RGB32);
        // The canvas is ten pixels larger than the display and starts black, so the pixel just
        // past the region's bottom-right corner shows whether anything was painted outside the
        // region.
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        drawPictureRegion(painter, picture, c.displayed, c.region);
        painter.end();
        // Painting at 1:1 means the canvas inside the region must equal renderRegion's image
        // exactly.
        EXPECT_EQ(canvas.copy(c.region), shown);
        EXPECT_EQ(canvas.pixel(c.region.bottomRight() + QPoint(1, 1)), qRgb(0, 0, 0));
    }
}

// A view that keeps what it drew serves a repaint inside it from there, one overlapping it (a
// scroll) partly from there, and anything else (another size, another picture, the same one after a
// clear) afresh.
TEST(PictureSampling, AKeptViewDrawsWhatAFreshDrawingWould) {
    Picture picture;
    picture.image = codedPicture(400, 60);
    Picture other;
    // Mirrored left to right, other differs from picture column by column, so pixels kept from one
    // must not serve the other.
    other.image = codedPicture(400, 60).mirrored(true, false);
    struct Step {
        const Picture* picture;
        QSize displayed;
        QRect region;
        bool clearFirst;
    };
    const Step steps[] = {
        {&picture, {440, 66}, {100, 7, 250, 40}, false}, // drawn
        {&picture, {440, 66}, {120, 10, 30, 20}, false}, // inside: copied
        {&picture, {440, 66}, {90, 10, 30, 20}, false},  // reaches out: drawn
        {&picture, {440, 66}, {93, 6, 30, 20}, false},   // scrolled: kept part moved, rest drawn
        {&picture, {440, 66}, {89, 9, 40, 18}, false},   // scrolled and resized
        {&picture, {364, 55}, {90, 10, 30, 20}, false},  // another size
        {&other, {364, 55}, {90, 10, 30, 20}, false},    // another picture
        {&other, {364, 55}, {95, 12, 10, 5}, false},     {&other, {364, 55}, {95, 12, 10, 5}, true},
        {&picture, {364, 55}, {95, 12, 10, 5}, false},
    };
    // One DrawnView serves every step, so each step starts from what the step before left in it.
    DrawnView kept;
    for (const Step& step : steps) {
        // Step nine repeats step eight's picture, size and region, but after a clear, which must
        // force a fresh drawing.
        if (step.clearFirst)
            kept.clear();
        // The canvas is refilled with black at each step, so pixels left from an earlier step
        // cannot make the comparison pass.
        QImage canvas(500, 100, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        drawPictureRegion(painter, *step.picture, step.displayed, step.region, &kept);
        painter.end();
        // Whatever the kept view chose to copy, move or draw, the result must equal a fresh
        // rendering of the same region.
        EXPECT_EQ(canvas.copy(step.region),
                  renderRegion(*step.picture, step.displayed, step.region));
        EXPECT_EQ(canvas.pixel(step.region.bottomRight() + QPoint(1, 1)), qRgb(0, 0, 0));
    }
}

// A large view drawn afresh is filled on two threads, strip by strip; whatever the region's
// height (a last strip cut short, as few strips as threads) and with another thread drawing at the
// same time, it shows what the one-threaded rendering shows.
TEST(PictureSampling, ALargeFreshDrawingShowsWhatOneThreadRenders) {
    Picture picture;
    picture.image = codedPicture(1000, 700);
    struct Case {
        QSize displayed;
        QRect region;
    };
    const Case cases[] = {
        {{1100, 770}, {3, 1, 1097, 769}},  {{1100, 770}, {0, 0, 700, 401}},
        {{900, 630}, {1, 0, 899, 629}},    {{3000, 2100}, {1000, 1000, 1501, 175}},
        {{2600, 1820}, {0, 5, 257, 1021}}, {{2600, 1820}, {7, 3, 1931, 137}},
    };
    // The lambda captures by reference, so both threads share the picture and the cases. Each call
    // builds its own canvas and DrawnView, so those two are never shared.
    const auto drawAll = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << c.region.width() << " x " << c.region.height() << " of "
                         << c.displayed.width() << " x " << c.displayed.height());
            QImage canvas(c.displayed + QSize(2, 2), QImage::Format_RGB32);
            canvas.fill(Qt::black);
            DrawnView kept;
            QPainter painter(&canvas);
            drawPictureRegion(painter, picture, c.displayed, c.region, &kept);
            painter.end();
            EXPECT_EQ(canvas.copy(c.region), renderRegion(picture, c.displayed, c.region));
            EXPECT_EQ(canvas.pixel(c.region.bottomRight() + QPoint(1, 1)), qRgb(0, 0, 0));
        }
    };
    // The lambda runs once alone first, then three times on each of two threads at once.
    drawAll();
    std::thread other([&] {
        for (int i = 0; i < 3; ++i)
            drawAll();
    });
    for (int i = 0; i < 3; ++i)
        drawAll();
    // The thread is joined before picture and cases go out of scope, since it reads them by
    // reference.
    other.join();
}

TEST(PictureSampling, RegionsReachingPastThePictureAreCutToIt) {
    Picture picture;
    picture.image = codedPicture(40, 30);
    // The 80 × 60 display is the picture doubled. The region (-5, 50, 20, 20) is cut to (0, 50,
    // 15, 10), and its last row, displayed row 59, shows row 59 × 30 / 60 = 29.
    const QImage shown = renderRegion(picture, QSize(80, 60), QRect(-5, 50, 20, 20));
    ASSERT_EQ(shown.size(), QSize(15, 10));
    EXPECT_EQ(codedColumn(shown.pixel(0, 0)), 0);
    EXPECT_EQ(codedRow(shown.pixel(0, 9)), 29);
    // A region starting at x 80 lies wholly right of an 80-wide display, so nothing is left and
    // the image is null.
    EXPECT_TRUE(renderRegion(picture, QSize(80, 60), QRect(80, 0, 5, 5)).isNull());
}

// A picture whose levels are told apart by their colour.
Picture levelledPicture() {
    // The full picture is red, the quarter-side reduction (256 × 128) green and the eighth-side
    // one (128 × 64) blue. colours[shift - 1] picks green for shift 2 and blue for shift 3, stored
    // in that order.
    Picture picture;
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    picture.image = QImage(1024, 512, QImage::Format_RGB32);
    picture.image.fill(colours[0]);
    for (int shift : {2, 3}) {
        picture.reductions.emplace_back(1024 >> shift, 512 >> shift, QImage::Format_RGB32);
        picture.reductions.back().fill(colours[shift - 1]);
    }
    return picture;
}

TEST(PictureSampling, ReducedViewsDrawFromTheSmallestReductionStillLargeEnough) {
    struct Case {
        QSize displayed;
        QRgb colour;
    };
    const QRgb full = qRgb(255, 0, 0), quarter = qRgb(0, 255, 0), eighth = qRgb(0, 0, 255);
    // A reduction is expected only when both displayed sides fit within it. So 257 × 128 and 256 ×
    // 129 stay on the full picture, and 128 × 100 stays on the quarter because 100 exceeds 64.
    const Case cases[] = {
        {{1024, 512}, full},   {{600, 300}, full},    {{257, 128}, full},   {{256, 129}, full},
        {{256, 128}, quarter}, {{200, 100}, quarter}, {{129, 64}, quarter}, {{128, 100}, quarter},
        {{128, 64}, eighth},   {{100, 10}, eighth},   {{3, 2}, eighth},
    };
    const Picture picture = levelledPicture();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.displayed.width() << " x " << c.displayed.height());
        const QImage shown = renderRegion(picture, c.displayed, QRect(QPoint(0, 0), c.displayed));
        EXPECT_EQ(shown.pixel(c.displayed.width() - 1, c.displayed.height() - 1), c.colour);
        QImage canvas(c.displayed, QImage::Format_RGB32);
        QPainter painter(&canvas);
        drawPictureRegion(painter, picture, c.displayed, QRect(QPoint(0, 0), c.displayed));
        painter.end();
        EXPECT_EQ(canvas.pixel(0, 0), c.colour);
    }
}

} // namespace
} // namespace quivel
