#include "viewer/loupe.h"

#include <gtest/gtest.h>

namespace quivel {
namespace {

// The loupe shows its centre pixel in the middle cell, Magnification screen pixels a picture
// pixel, inside a one-pixel frame: a crossing's fraction must land where its pixels are drawn.
TEST(OnLoupe, PutsPicturePointsOnTheCellsThatShowThem) {
    const QPoint centre(200, 151);
    const double middle = Loupe::Side / 2.0;
    struct Case {
        QPointF picture;
        QPointF loupe;
    };
    const Case cases[] = {
        {{200.0, 151.0}, {middle, middle}},
        {{200.3, 150.6},
         {middle + 0.3 * Loupe::Magnification, middle - 0.4 * Loupe::Magnification}},
        {{200.0 - Loupe::Radius - 0.5, 151.0 - Loupe::Radius - 0.5}, {1.0, 1.0}},
        {{200.0 + Loupe::Radius + 0.5, 151.0 + Loupe::Radius + 0.5},
         {Loupe::Side - 1.0, Loupe::Side - 1.0}},
    };
    for (const Case& c : cases) {
        const QPointF at = onLoupe(c.picture, centre);
        EXPECT_NEAR(at.x(), c.loupe.x(), 1e-9);
        EXPECT_NEAR(at.y(), c.loupe.y(), 1e-9);
    }
}

} // namespace
} // namespace quivel
