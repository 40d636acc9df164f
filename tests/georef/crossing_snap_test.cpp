/*
 * Tests the search for a printed grid crossing around a click: snapToCrossing looks in an image
 * within a radius and returns the fitted intersection with its two lines, while snapInPicture does
 * the same on a picture whose rows may be only partly decoded. scanLikeCrop draws synthetic
 * scan-like crops whose true crossing is known, so errors can be measured. A statistical test runs
 * 200 samples for each kind of sheet, prints refusal rates and error percentiles and bounds them.
 * The other tests fix the pixel-centre convention, symmetry under mirroring and turning, agreement
 * between clicks, the decoded-row limit, picture edges and bad input.
 */
#include "georef/crossing_snap.h"

#include "picture/picture.h"
#include "support/scan_crop.h"

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace quivel {
namespace {

// The reach in picture pixels at a zoom of 1 or more.
constexpr double Radius = 8.0;

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// A click offset spread evenly over a disc.
QPointF offsetWithin(double reach, std::mt19937& random) {
    // The square root spreads clicks evenly by area; a plain uniform radius would crowd them near
    // the centre.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double r = reach * std::sqrt(unit(random));
    const double a = 2 * M_PI * unit(random);
    return {r * std::cos(a), r * std::sin(a)};
}

// The sheets most samples share: lines 1 to 4 px, scanner blur, light noise, JPEG at 75, the
// sheet set a little askew.
ScanCrop ordinarySheet(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ScanCrop crop;
    // Each sample draws its own seed from the shared generator, so its noise differs from the next
    // sample's yet repeats from run to run.
    crop.seed = std::uint32_t(random());
    // The crossing falls within 2 pixels of (36, 36) and the sheet is tilted up to 2 degrees
    // either way, the second line square to the first.
    crop.crossing = QPointF(36.0 + 4 * unit(random) - 2, 36.0 + 4 * unit(random) - 2);
    const double tilt = 4 * unit(random) - 2;
    for (ScanLine& line : crop.lines)
        line.width = 1.0 + 3.0 * unit(random);
    crop.lines[0].angle = tilt;
    crop.lines[1].angle = tilt + 90.0;
    crop.blur = 0.5 + unit(random);
    crop.noise = 3.0;
    crop.jpegQuality = 75;
    return crop;
}

struct Measured {
    int samples = 0;
    int refused = 0;
    std::vector<double> errors;
    // Share of samples where no crossing was returned.
    double refusedPercent() const { return 100.0 * refused / samples; }
    double percentile(double p) const {
        if (errors.empty())
            return 0.0;
        std::vector<double> sorted = errors;
        std::sort(sorted.begin(), sorted.end());
        // Nearest rank on a sorted copy: with 190 errors, p 0.95 gives 0.95 × 189 + 0.5 = 180.05,
        // index 180; min keeps p 1 on the last entry.
        return sorted[std::min(sorted.size() - 1, std::size_t(p * (sorted.size() - 1) + 0.5))];
    }
    // With every click refused there are no errors, and the worst reads 0, leaving the refusal
    // limit to decide.
    double worst() const { return errors.empty() ? 0.0 : percentile(1.0); }
};

TEST(SnapToCrossing, FindsPrintedCrossingsOnScanLikeSheetsAndRefusesWhatIsNoCrossing) {
    using Vary = void (*)(ScanCrop&, std::mt19937&);
    struct Case {
        const char* name;
        Vary vary;
        double clickReach;
        double radius;
        // Crossings: the share refused at most, and the errors of those found.
        double maxRefusedPercent;
        double maxP95;
        double maxError;
        // Sheets without a crossing: the share of clicks that snap somewhere at most.
        bool crossingDrawn = true;
        double maxFalsePercent = 0.0;
    };
    // Static so the captureless lambdas below can use it and still convert to the plain function
    // pointer Vary.
    static std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Case cases[] = {
        {"base", [](ScanCrop&, std::mt19937&) {}, 6.0, Radius, 0.0, 0.10, 0.25},
        {"1 px lines",
         [](ScanCrop& c, std::mt19937&) { c.lines[0].width = c.lines[1].width = 1.0; }, 6.0, Radius,
         0.0, 0.10, 0.25},
        {"4 px lines",
         [](ScanCrop& c, std::mt19937&) { c.lines[0].width = c.lines[1].width = 4.0; }, 6.0, Radius,
         0.0, 0.10, 0.25},
        {"rotated 20 deg, skew 10 deg",
         [](ScanCrop& c, std::mt19937& r) {
             // A random sign times a factor between 0.5 and 1: rotation of 10 to 20 degrees either
             // way, skew of 5 to 10.
             const double rotation = (r() % 2 ? 20.0 : -20.0) * (0.5 + 0.5 * unit(r));
             const double skew = (r() % 2 ? 10.0 : -10.0) * (0.5 + 0.5 * unit(r));
             c.lines[0].angle = rotation;
             c.lines[1].angle = rotation + 90.0 + skew;
         },
         6.0, Radius, 0.0, 0.10, 0.25},
        // A click 10 px off is within reach when the view is reduced to two thirds, where the
        // caller widens the radius to 12 picture pixels.
        {"click 10 px off", [](ScanCrop&, std::mt19937&) {}, 10.0, 12.0, 0.0, 0.10, 0.25},
        {"labels 1-8 px beside", [](ScanCrop& c, std::mt19937&) { c.labels = 4; }, 6.0, Radius,
         10.0, 0.25, 0.5},
        {"L-shaped corner",
         [](ScanCrop& c, std::mt19937&) { c.lines[0].halfOnly = c.lines[1].halfOnly = true; }, 6.0,
         Radius, 15.0, 0.30, 0.6},
        {"dashed lines",
         [](ScanCrop& c, std::mt19937&) { c.lines[0].dashed = c.lines[1].dashed = true; }, 6.0,
         Radius, 10.0, 0.20, 0.5},
        {"heavy: blur 1.5, noise 8-12, faint, JPEG 50, labels",
         [](ScanCrop& c, std::mt19937& r) {
             c.blur = 1.5;
             c.noise = 8.0 + 4.0 * unit(r);
             c.strength = 0.45 + 0.2 * unit(r);
             c.jpegQuality = 50;
             c.labels = 3;
         },
         6.0, Radius, 35.0, 0.35, 1.0},
        {"red lines on beige",
         [](ScanCrop& c, std::mt19937&) {
             c.ink = QColor(200, 35, 30);
             c.paper = QColor(242, 230, 200);
         },
         6.0, Radius, 0.0, 0.10, 0.25},
        {"blank paper with labels",
         [](ScanCrop& c, std::mt19937&) {
             c.lines[0].drawn = c.lines[1].drawn = false;
             c.labels = 5;
         },
         6.0, Radius, 0, 0, 0, false, 2.0},
        {"one line with labels",
         [](ScanCrop& c, std::mt19937& r) {
             // Picks at random which of the two lines is left out.
             c.lines[r() % 2].drawn = false;
             c.labels = 5;
         },
         6.0, Radius, 0, 0, 0, false, 5.0},
    };
    constexpr int Samples = 200;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Every case restarts from the same seed, so its samples repeat exactly from run to run.
        std::mt19937 random(20261213);
        Measured measured;
        for (int i = 0; i < Samples; ++i) {
            ScanCrop crop = ordinarySheet(random);
            test.vary(crop, random);
            const QImage picture = scanLikeCrop(crop);
            // The true crossing plus an offset spread over a disc of clickReach.
            const QPointF click = crop.crossing + offsetWithin(test.clickReach, random);
            // All rows count as decoded here.
            const auto snap = snapInPicture(picture, picture.height(), click, test.radius);
            ++measured.samples;
            if (!snap)
                ++measured.refused;
            else
                measured.errors.push_back(distance(snap->point, crop.crossing));
        }
        // The measured figures are printed so the margin left under each bound can be read.
        if (test.crossingDrawn)
            std::printf("  %-52s refused %5.1f %%  p95 %.3f px  max %.3f px\n", test.name,
                        measured.refusedPercent(), measured.percentile(0.95), measured.worst());
        else
            std::printf("  %-52s false snaps %4.1f %%\n", test.name,
                        100.0 - measured.refusedPercent());
        if (test.crossingDrawn) {
            EXPECT_LE(measured.refusedPercent(), test.maxRefusedPercent);
            EXPECT_LE(measured.percentile(0.95), test.maxP95);
            EXPECT_LE(measured.worst(), test.maxError);
        } else {
            EXPECT_LE(100.0 - measured.refusedPercent(), test.maxFalsePercent);
        }
    }
}

// Crisp grey lines, ink on whole pixels.
QImage crispCrossing(int column, int row, int width) {
    // Paper at 230, ink at 20, no blur: each band covers exactly width whole columns or rows from
    // its start.
    QImage image(64, 64, QImage::Format_Grayscale8);
    image.fill(230);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if ((x >= column && x < column + width) || (y >= row && y < row + width))
                image.setPixel(x, y, qRgb(20, 20, 20));
    return image;
}

// Expected centre is start + (width - 1) / 2: width 2 at 30 gives 30.5, width 3 gives 31, so a
// pixel's centre is its integer index, not index + 0.5.
TEST(SnapToCrossing, APixelsCentreIsItsIndex) {
    struct Case {
        int column, row, width;
        QPointF expected;
    };
    const Case cases[] = {
        {30, 40, 1, {30.0, 40.0}},
        {30, 40, 2, {30.5, 40.5}},
        {30, 40, 3, {31.0, 41.0}},
    };
    for (const Case& c : cases) {
        const QImage image = crispCrossing(c.column, c.row, c.width);
        // The same crossing must be found in each pixel format, greyscale, 32-bit, premultiplied,
        // indexed and packed RGB.
        for (const QImage& window : {image, image.convertToFormat(QImage::Format_RGB32),
                                     image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                     image.convertToFormat(QImage::Format_Indexed8),
                                     image.convertToFormat(QImage::Format_RGB888)}) {
            // The click (33, 37) is about 4.2 pixels from (30, 40), inside Radius.
            const auto snap = snapToCrossing(window, QPointF(33, 37), Radius);
            ASSERT_TRUE(snap) << c.width;
            EXPECT_NEAR(snap->point.x(), c.expected.x(), 0.0005) << c.width;
            EXPECT_NEAR(snap->point.y(), c.expected.y(), 0.0005) << c.width;
        }
    }
}

// A rotated, skewed crossing off the pixel grid, as a scanner gives it.
ScanCrop askewCrossing() {
    // A crossing off the pixel grid with blur 1 and a fixed seed, so every test sees the same
    // image.
    ScanCrop crop;
    crop.crossing = QPointF(35.37, 37.81);
    crop.lines[0] = {2.0, 13.0};
    crop.lines[1] = {1.5, 13.0 + 96.0};
    crop.blur = 1.0;
    crop.seed = 7;
    return crop;
}

TEST(SnapToCrossing, MirroredOrTurnedPicturesGiveTheMirroredOrTurnedPoint) {
    const QImage picture = scanLikeCrop(askewCrossing());
    const QPointF click(37.0, 35.0);
    const auto snap = snapToCrossing(picture, click, Radius);
    ASSERT_TRUE(snap);
    // Last column and row indices: with centres at indices, mirroring maps x to width - 1 - x.
    const double w = picture.width() - 1, h = picture.height() - 1;
    struct Case {
        const char* name;
        QImage picture;
        QPointF (*move)(QPointF, double, double);
    };
    const Case cases[] = {
        {"mirrored left-right", picture.mirrored(true, false),
         [](QPointF p, double w, double) { return QPointF(w - p.x(), p.y()); }},
        {"mirrored top-bottom", picture.mirrored(false, true),
         [](QPointF p, double, double h) { return QPointF(p.x(), h - p.y()); }},
        // A quarter turn clockwise: the left column becomes the top row.
        {"turned a quarter", picture.transformed(QTransform().rotate(90)),
         [](QPointF p, double, double h) { return QPointF(h - p.y(), p.x()); }},
    };
    for (const Case& c : cases) {
        // The click is moved the same way as the picture, and the point found must be the original
        // one moved likewise.
        const auto turned = snapToCrossing(c.picture, c.move(click, w, h), Radius);
        ASSERT_TRUE(turned) << c.name;
        const QPointF expected = c.move(snap->point, w, h);
        EXPECT_NEAR(turned->point.x(), expected.x(), 0.01) << c.name;
        EXPECT_NEAR(turned->point.y(), expected.y(), 0.01) << c.name;
    }
}

TEST(SnapToCrossing, ClicksAllAroundTheCrossingAgree) {
    const ScanCrop crop = askewCrossing();
    const QImage picture = scanLikeCrop(crop);
    std::vector<QPointF> found;
    // Twenty-five clicks spread evenly over 6 px around the crossing.
    for (int i = 0; i < 25; ++i) {
        // Radius grows with the square root of i for even area, and 2.39996 rad is the golden
        // angle, so no two clicks line up.
        const double r = 6.0 * std::sqrt((i + 0.5) / 25.0);
        const double a = i * 2.39996;
        const QPointF click = crop.crossing + QPointF(r * std::cos(a), r * std::sin(a));
        const auto snap = snapToCrossing(picture, click, Radius);
        ASSERT_TRUE(snap) << i;
        found.push_back(snap->point);
    }
    for (const QPointF& p : found) {
        // Clicks must agree within 0.05 pixels of one another and lie within 0.15 of the true
        // crossing.
        EXPECT_LE(distance(p, found.front()), 0.05);
        EXPECT_LE(distance(p, crop.crossing), 0.15);
    }
    // The fitted lines run through the point along the printed lines, as the loupe draws them.
    const auto snap = snapToCrossing(picture, crop.crossing, Radius);
    ASSERT_TRUE(snap);
    std::vector<double> angles;
    for (const FittedLine& line : snap->lines) {
        EXPECT_EQ(line.point, snap->point);
        const double degrees = std::atan2(line.direction.y(), line.direction.x()) * 180 / M_PI;
        // Adding 360 and taking the remainder by 180 folds a direction and its reverse onto one
        // angle in [0, 180); sorting then pairs them with the printed lines in rising order.
        angles.push_back(std::fmod(degrees + 360.0, 180.0));
    }
    std::sort(angles.begin(), angles.end());
    EXPECT_NEAR(angles[0], crop.lines[0].angle, 0.5);
    EXPECT_NEAR(angles[1], crop.lines[1].angle, 0.5);
}

TEST(SnapInPicture, ReadsNoRowNotYetDecodedAndStopsAtThePicturesEdge) {
    ScanCrop crop = askewCrossing();
    crop.size = QSize(120, 100);
    crop.crossing = QPointF(60.4, 50.6);
    QImage picture = scanLikeCrop(crop);
    const QPointF click(62.0, 49.0);
    const auto whole = snapInPicture(picture, picture.height(), click, Radius);
    ASSERT_TRUE(whole);
    EXPECT_LE(distance(whole->point, crop.crossing), 0.15);

    // Rows 0..73 make the window: with them decoded the snap is the same whatever lies below,
    // one row fewer and it waits.
    const int needed = 49 + 24 + 1;
    for (int y = needed; y < picture.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(picture.scanLine(y)), picture.width(), qRgb(0, 0, 0));
    const auto decoded = snapInPicture(picture, needed, click, Radius);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->point, whole->point);
    // One row short, or none decoded, the snap returns nothing rather than reading rows not yet
    // there.
    EXPECT_FALSE(snapInPicture(picture, needed - 1, click, Radius));
    EXPECT_FALSE(snapInPicture(picture, 0, click, Radius));

    // The same crossing near each edge of a picture cut just beyond it: the window is clipped,
    // the point is the crossing's.
    struct Case {
        const char* name;
        QRect cut;
    };
    const QPoint c(60, 50);
    // Each cut leaves 12 or 13 pixels beyond the crossing on the cut side; the corner cut does so
    // on two sides at once.
    const Case cases[] = {
        {"left", QRect(c.x() - 12, 0, 60, 100)},
        {"top", QRect(0, c.y() - 12, 120, 60)},
        {"right", QRect(c.x() - 50, 0, 63, 100)},
        {"bottom", QRect(0, c.y() - 40, 120, 53)},
        {"corner", QRect(c.x() - 12, c.y() - 12, 26, 26)},
    };
    const QImage clean = scanLikeCrop(crop);
    for (const Case& test : cases) {
        const QImage cut = clean.copy(test.cut);
        const QPointF shift(test.cut.topLeft());
        // The click is moved into the cut's coordinates and the result moved back, with a looser
        // 0.2 tolerance for the clipped window.
        const auto snap = snapInPicture(cut, cut.height(), click - shift, Radius);
        ASSERT_TRUE(snap) << test.name;
        EXPECT_LE(distance(snap->point + shift, crop.crossing), 0.2) << test.name;
    }

    // Clicks outside the picture or on an empty one find nothing and break nothing.
    for (const QPointF outside : {QPointF(-30, -30), QPointF(500, 50), QPointF(60, 1e9),
                                  QPointF(-1e300, 1e300), QPointF(qQNaN(), 3)}) {
        EXPECT_FALSE(snapInPicture(clean, clean.height(), outside, Radius));
        EXPECT_FALSE(snapToCrossing(clean, outside, Radius));
    }
    EXPECT_FALSE(snapInPicture(QImage(), 0, click, Radius));
    EXPECT_FALSE(snapToCrossing(QImage(), click, Radius));
    // A zero, negative or NaN radius is refused.
    for (const double radius : {0.0, -1.0, qQNaN()})
        EXPECT_FALSE(snapInPicture(clean, clean.height(), click, radius));
    // However wide the radius, the crossing is the one the window shows.
    const auto wide = snapInPicture(clean, clean.height(), click, qInf());
    ASSERT_TRUE(wide);
    EXPECT_LE(distance(wide->point, crop.crossing), 0.15);
}

TEST(SnapInPicture, TakesTheLoadedPicturesPixels) {
    ScanCrop crop = askewCrossing();
    Picture picture;
    picture.image = scanLikeCrop(crop);
    // The Picture overload must give the same point as the plain image it holds.
    const auto fromPicture =
        snapInPicture(picture, picture.size().height(), QPointF(37, 35), Radius);
    const auto fromImage =
        snapInPicture(picture.image, picture.image.height(), QPointF(37, 35), Radius);
    ASSERT_TRUE(fromPicture);
    ASSERT_TRUE(fromImage);
    EXPECT_EQ(fromPicture->point, fromImage->point);
    // regionOf clips the rectangle to the picture: (-5, -5) to (15, 5) keeps 15 by 5 pixels.
    EXPECT_EQ(regionOf(picture, QRect(-5, -5, 20, 10)).size(), QSize(15, 5));
}

} // namespace
} // namespace quivel
