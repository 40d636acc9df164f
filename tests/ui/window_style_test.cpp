/*
 * Checks the window placement helpers and the plain fixed frame. keptInside moves a frame the
 * least needed to lie within an area, keeping its top-left in when it cannot fit. centredIn
 * centres a size inside an area, offset included. makePlainFixedFrame adds a one-pixel border on
 * each side and moves the content in by one.
 */
#include "ui/window_style.h"

#include <QFrame>
#include <QWidget>
#include <gtest/gtest.h>

namespace quivel {
namespace {

TEST(KeptInside, MovesAFrameOnScreenAsLittleAsPossible) {
    const QRect screen(0, 0, 1280, 1024);
    const QSize dialog(219, 173);
    struct Case {
        const char* what;
        QPoint asked;
        QRect area;
        QPoint kept;
    };
    // For a 219×173 dialog, "both" gives 1280 − 219 = 1061 and 1024 − 173 = 851. On the second
    // screen, x 1600 already fits 1280–3200, and y becomes 1080 − 173 = 907.
    const Case cases[] = {
        {"inside already", {10, 5}, screen, {10, 5}},
        {"top-left corner", {0, 0}, screen, {0, 0}},
        {"past the right edge", {1600, 0}, screen, {1280 - 219, 0}},
        {"below the bottom", {0, 1133}, screen, {0, 1024 - 173}},
        {"both", {1600, 1133}, screen, {1061, 851}},
        {"straddling the right edge", {1200, 300}, screen, {1061, 300}},
        {"left of the area", {-50, -8}, screen, {0, 0}},
        {"area after a panel", {0, 0}, QRect(0, 30, 1280, 994), {0, 30}},
        {"second screen", {1600, 1133}, QRect(1280, 0, 1920, 1080), {1600, 907}},
        {"larger than the area: title bar kept in", {500, 500}, QRect(0, 0, 200, 100), {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keptInside(QRect(c.asked, dialog), c.area), c.kept) << c.what;
}

TEST(CentredIn, CentresTheWholeFrame) {
    // (1280 − 418) / 2 = 431 and (1024 − 438) / 2 = 293. With the area starting at y = 30, 30 +
    // (994 − 438) / 2 = 308.
    EXPECT_EQ(centredIn({418, 438}, QRect(0, 0, 1280, 1024)), QPoint(431, 293));
    EXPECT_EQ(centredIn({418, 438}, QRect(0, 30, 1280, 994)), QPoint(431, 308));
}

TEST(PlainFixedFrame, DrawsAThinBorderAroundTheDesignSize) {
    QWidget splash;
    splash.setFixedSize(475, 301);
    auto* content = new QFrame(&splash);
    content->setGeometry(10, 4, 455, 293);
    makePlainFixedFrame(splash);
    // 475 + 2 = 477 and 301 + 2 = 303, the content shifted from (10, 4) to (11, 5).
    EXPECT_EQ(splash.size(), QSize(477, 303));
    EXPECT_EQ(content->geometry(), QRect(11, 5, 455, 293));
    auto* border = splash.findChild<QFrame*>(QStringLiteral("border"));
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->geometry(), splash.rect());
    EXPECT_EQ(border->frameWidth(), 1);
    const QImage shot = splash.grab().toImage();
    // Columns 0 and 476 are both border pixels and must match. Column 5 is inside the frame and
    // must differ.
    EXPECT_EQ(QColor(shot.pixel(0, 150)), QColor(shot.pixel(476, 150)));
    EXPECT_NE(QColor(shot.pixel(0, 150)), QColor(shot.pixel(5, 150)));
}

} // namespace
} // namespace quivel
