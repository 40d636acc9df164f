/*
 * Checks markerShape, which places a picked point's marker on the displayed picture. The circle's
 * radius scales with the zoom while the two 60-pixel arms stay fixed and cross at the centre. That
 * centre follows the pixel through display scaling and scrolling.
 */
#include "georef/markers.h"

#include <gtest/gtest.h>

namespace quivel {
namespace {

TEST(MarkerShape, CircleFollowsTheZoomAndArmsDoNot) {
    struct Case {
        double zoom;
        double radius;
    };
    // The radius is 20 × zoom, for example 20 × 1.4641 = 29.282 and 20 / 1.1 = 18.18….
    const Case cases[] = {{1.0, 20},
                          {1.4641000000000004, 29.282000000000007},
                          {1.6105100000000006, 32.21020000000001},
                          {1 / 1.1, 18.18181818181818}};
    for (const auto& c : cases) {
        const MarkerShape m = markerShape({10, 10}, c.zoom, {400, 300}, {400, 300}, {0, 0});
        EXPECT_DOUBLE_EQ(m.radius, c.radius);
        EXPECT_DOUBLE_EQ(m.horizontalArm.length(), 60);
        EXPECT_DOUBLE_EQ(m.verticalArm.length(), 60);
        EXPECT_EQ(m.horizontalArm.center(), m.centre);
        EXPECT_EQ(m.verticalArm.center(), m.centre);
    }
}

TEST(MarkerShape, IsCentredOnThePixelAsDisplayedAfterScrolling) {
    struct Case {
        QPointF pixel;
        QSize displayed;
        QPoint scroll;
        QPointF centre;
    };
    // In the first case, pixel 200's centre 200.5 less a scroll of 100 gives 100.5. In the last
    // case, ×4 shows pixel 200 on columns 800 to 803, whose middle is 802, and the fraction 0.3
    // adds 1.2.
    const Case cases[] = {
        {{200, 120}, {400, 300}, {100, 50}, {100.5, 70.5}},
        {{200, 120}, {440, 330}, {0, 0}, {221, 133}}, // shown by columns 220, 221 and rows 132, 133
        {{199, 119}, {440, 330}, {0, 0}, {219.5, 131.5}}, // by column 219 and row 131 alone
        {{0, 0}, {400, 300}, {0, 0}, {0.5, 0.5}},
        {{399, 299}, {400, 300}, {2, 1}, {397.5, 298.5}},
        // A crossing's fraction moves the marker by as much, enlarged with the picture.
        {{200.3, 119.6}, {400, 300}, {0, 0}, {200.8, 120.1}},
        {{200.3, 119.6}, {1600, 1200}, {0, 0}, {802 + 1.2, 482 - 1.6}},
    };
    for (const auto& c : cases) {
        const MarkerShape m = markerShape(c.pixel, 1.0, {400, 300}, c.displayed, c.scroll);
        EXPECT_NEAR(m.centre.x(), c.centre.x(), 1e-9);
        EXPECT_NEAR(m.centre.y(), c.centre.y(), 1e-9);
    }
}

} // namespace
} // namespace quivel
