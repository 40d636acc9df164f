/*
 * Tests the check of a georeference against its printed grid: the grid step is guessed from three
 * typed control points, the round ground coordinates inside the picture are predicted as pixels, a
 * finder looks near each prediction on worker threads, and the found matches are refitted by least
 * squares. The helpers build typed points, turned north-up terms, the largest corner gap between
 * two fits and a finder computed from known true terms. The mistyped-point test runs the whole
 * chain in order: affineThrough, gridSpacingFrom, checkCrossings, residualStats, then
 * leastSquaresAffine. Other tests cover cancelling, thread-count independence, error propagation
 * and the French summary text.
 */
#include "georef/crossing_check.h"

#include "georef/ground_grid.h"

#include <QString>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <thread>

namespace quivel {
namespace {

// ControlPoints{} zero-fills first; each row is then copied in column, row, X, Y order.
ControlPoints typed(const double (&values)[3][4]) {
    ControlPoints points{};
    for (int i = 0; i < 3; ++i)
        points[i] = {values[i][0], values[i][1], values[i][2], values[i][3]};
    return points;
}

// The expected step in the 20-m case is still 1000, so one coordinate of 700020 does not pull the
// answer down to 20; points off any grid, identical coordinates and three clicks on one pixel all
// give no step.
TEST(GridSpacingFrom, TakesTheLargestRoundStepDividingTheTypedCoordinates) {
    struct Case {
        const char* what;
        double points[3][4]; // column, row, X, Y
        std::optional<double> spacing;
    };
    const Case cases[] = {
        {"a kilometre grid",
         {{100, 80, 699000, 6601000}, {3900, 80, 700000, 6601000}, {100, 2900, 699000, 6600000}},
         1000},
        {"a 250-m grid",
         {{10, 10, 699250, 6600750}, {2010, 10, 700000, 6600750}, {10, 1010, 699250, 6600500}},
         250},
        {"typed decimals", {{0, 0, 12.3, 45.6}, {500, 0, 13.8, 45.6}, {0, 500, 12.3, 44.1}}, 0.5},
        {"a 2,5-km grid",
         {{0, 0, 600000, 2400000}, {400, 0, 602500, 2400000}, {0, 400, 600000, 2397500}},
         2500},
        {"one coordinate 20 m off a kilometre grid",
         {{100, 80, 699000, 6601000}, {800, 80, 700020, 6601000}, {100, 780, 699000, 6600000}},
         1000},
        {"points that are not on any grid",
         {{0, 0, 699123.4, 6601017.9},
          {800, 0, 700051.7, 6601003.2},
          {0, 800, 699111.1, 6600077.7}},
         std::nullopt},
        {"the same coordinates everywhere",
         {{0, 0, 500, 500}, {800, 0, 500, 500}, {0, 800, 500, 500}},
         std::nullopt},
        {"three clicks on one pixel",
         {{5, 5, 0, 0}, {5, 5, 1000, 0}, {5, 5, 0, 1000}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto spacing = gridSpacingFrom(typed(c.points));
        // Presence is asserted first, so *c.spacing is only read when both sides hold a value.
        ASSERT_EQ(spacing.has_value(), c.spacing.has_value());
        if (spacing) {
            EXPECT_DOUBLE_EQ(*spacing, *c.spacing);
        }
    }
}

TEST(PredictedCrossings, FindsEveryCrossingInsideThePictureClearOfItsEdge) {
    struct Case {
        const char* what;
        WorldFileTerms terms;
        QSize picture;
        double spacing;
    };
    // 0.2 rad is about 11.5 degrees; with the factor 2 the turned case maps each pixel to 2 ground
    // units.
    const double c = std::cos(0.2), s = std::sin(0.2);
    const Case cases[] = {
        {"north-up", {1, 0, 0, -1, 699900, 6601100}, {1000, 800}, 100},
        {"turned 11 degrees", {2 * c, -2 * s, -2 * s, -2 * c, 700013, 6600071}, {3000, 2000}, 250},
        {"sheared, south-up", {0.5, 0.02, 0.05, 0.5, 0, 0}, {900, 700}, 50},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto crossings = predictedCrossings(k.terms, k.picture, k.spacing);
        // Every crossing counted by brute force over a wide range of round coordinates.
        int expected = 0;
        // The brute force starts from the ground under the picture's centre and walks 401 by 401
        // grid nodes, enough to cover each picture here: 1000 pixels at 1 unit and step 100 span
        // only 10 nodes.
        const QPointF centre =
            groundAt(k.terms, QPointF(k.picture.width(), k.picture.height()) / 2);
        for (int i = -200; i <= 200; ++i)
            for (int j = -200; j <= 200; ++j) {
                const QPointF ground(std::round(centre.x() / k.spacing + i) * k.spacing,
                                     std::round(centre.y() / k.spacing + j) * k.spacing);
                // The dereference holds because all three cases have invertible terms.
                const QPointF p = *pictureAt(k.terms, ground);
                // A node counts only when it lies at least CrossingEdgeMargin inside every edge,
                // the right and bottom edges being the last pixel index, width - 1 and height - 1.
                expected += p.x() >= CrossingEdgeMargin && p.y() >= CrossingEdgeMargin &&
                            p.x() <= k.picture.width() - 1 - CrossingEdgeMargin &&
                            p.y() <= k.picture.height() - 1 - CrossingEdgeMargin;
            }
        EXPECT_EQ(int(crossings.size()), expected);
        // Keeps the equality above from passing with both counts at zero.
        EXPECT_GT(expected, 20);
        for (const auto& crossing : crossings) {
            // Each crossing must sit on a multiple of the step and map back through the terms onto
            // its ground point.
            EXPECT_NEAR(std::remainder(crossing.ground.x(), k.spacing), 0, 1e-6);
            EXPECT_NEAR(std::remainder(crossing.ground.y(), k.spacing), 0, 1e-6);
            const QPointF back = groundAt(k.terms, crossing.predicted);
            EXPECT_NEAR(back.x(), crossing.ground.x(), 1e-6);
            EXPECT_NEAR(back.y(), crossing.ground.y(), 1e-6);
        }
    }
    const auto first = predictedCrossings(cases[0].terms, cases[0].picture, 100);
    ASSERT_FALSE(first.empty());
    // North-up at 1 unit per pixel from (699900, 6601100): pixel (100, 100) is ground (699900 +
    // 100, 6601100 - 100), the first node listed.
    EXPECT_EQ(first.front().predicted, QPointF(100, 100));
    EXPECT_EQ(first.front().ground, QPointF(700000, 6601000));

    // Terms {1, 2, 2, 4} have determinant 1 × 4 - 2 × 2 = 0; the 0.01 step over 30000 pixels would
    // mean about 3 million nodes per side, and both give an empty list.
    EXPECT_TRUE(predictedCrossings({1, 2, 2, 4, 0, 0}, {100, 100}, 10).empty());
    EXPECT_TRUE(predictedCrossings({1, 0, 0, -1, 0, 0}, {30000, 30000}, 0.01).empty());
}

// Rows run south because the fourth term is negative; c and f are passed through as the offsets.
WorldFileTerms turned(double metres, double radians, double c, double f) {
    return {metres * std::cos(radians),
            -metres * std::sin(radians),
            -metres * std::sin(radians),
            -metres * std::cos(radians),
            c,
            f};
}

// The difference of two affine maps is affine, so its length over the picture's rectangle is
// largest at a corner; four corners give the largest gap in ground units.
double largestGap(const WorldFileTerms& a, const WorldFileTerms& b, QSize picture) {
    double largest = 0;
    for (const QPointF corner :
         {QPointF(0, 0), QPointF(picture.width(), 0), QPointF(0, picture.height()),
          QPointF(picture.width(), picture.height())}) {
        const QPointF gap = groundAt(a, corner) - groundAt(b, corner);
        largest = std::max(largest, std::hypot(gap.x(), gap.y()));
    }
    return largest;
}

// Seed 7 makes the 60 random matches and their 0.1 noise the same on every run.
TEST(LeastSquaresAffine, RecoversKnownTermsFromNoisyMatchesAndRejectsAnOutlier) {
    const WorldFileTerms truth = turned(1.25, 0.05, 699000, 6602000);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.1);
    std::uniform_real_distribution<double> where(0, 4000);
    std::vector<Match> matches;
    for (int i = 0; i < 60; ++i) {
        const QPointF pixel(where(random), where(random));
        matches.push_back({pixel, groundAt(truth, pixel) + QPointF(noise(random), noise(random))});
    }
    // Match 17 is pushed about 32 ground units off, some 26 pixels at 1.25 per pixel, and must be
    // the only one rejected.
    matches[17].ground += QPointF(30, -12);

    const AffineFit fit = leastSquaresAffine(matches);
    for (size_t i = 0; i < matches.size(); ++i)
        EXPECT_EQ(fit.rejected[i], i == 17) << i;
    EXPECT_LT(largestGap(fit.terms, truth, {4000, 4000}), 0.15);
    // 60 matches less the one rejected.
    EXPECT_EQ(fit.stats.count, 59);
    EXPECT_NEAR(fit.stats.rmsMetres, 0.14, 0.03); // the noise's, sqrt(2) x 0.1 for two axes
    // Pixel residuals are the ground ones divided by the 1.25 units per pixel of the truth.
    EXPECT_NEAR(fit.stats.rmsPixels, fit.stats.rmsMetres / 1.25, 1e-6);
    EXPECT_GE(fit.stats.largestMetres, fit.stats.rmsMetres);

    // Three matches fix the affine exactly: X grows by 1 per column, Y falls by 1 per row, offset
    // (10, 20).
    const std::vector<Match> exact = {
        {{0, 0}, {10, 20}}, {{100, 0}, {110, 20}}, {{0, 100}, {10, -80}}};
    const AffineFit three = leastSquaresAffine(exact);
    EXPECT_NEAR(three.terms.A, 1, 1e-12);
    EXPECT_NEAR(three.terms.E, -1, 1e-12);
    EXPECT_NEAR(three.terms.C, 10, 1e-9);
    EXPECT_NEAR(three.terms.F, 20, 1e-9);

    // Collinear points or only two matches leave the fit undetermined and throw AffineError.
    const std::vector<Match> aligned = {{{0, 0}, {0, 0}}, {{1, 1}, {1, 1}}, {{5, 5}, {5, 5}}};
    EXPECT_THROW(leastSquaresAffine(aligned), AffineError);
    EXPECT_THROW(leastSquaresAffine({exact[0], exact[1]}), AffineError);
}

// A stand-in for the picture: the true place of the crossing nearest the prediction, blurred by
// noise seeded from the crossing itself, so that no thread order changes it.
CrossingFinder syntheticSnap(const WorldFileTerms& truth, double spacing, double sigma) {
    // The predicted pixel is taken to ground by the true terms, rounded to the nearest node and
    // brought back; a node more than 24 pixels from the prediction is not found.
    return [=](QPointF predicted) -> std::optional<QPointF> {
        const QPointF ground = groundAt(truth, predicted);
        const QPointF round(std::round(ground.x() / spacing) * spacing,
                            std::round(ground.y() / spacing) * spacing);
        const QPointF place = *pictureAt(truth, round);
        if (std::hypot(place.x() - predicted.x(), place.y() - predicted.y()) > 24)
            return std::nullopt;
        // The seed comes from the node's coordinates, so each node gets the same noise on every
        // call.
        std::mt19937 random(std::uint32_t(std::llround(round.x() * 7 + round.y() * 13)));
        std::normal_distribution<double> noise(0, sigma);
        return place + QPointF(noise(random), noise(random));
    };
}

// The typed pixels are exact for the true terms; only the second point's X is mistyped by 20
// units.
TEST(CheckCrossings, ShowsAMistypedPointAndTheRefitComesBackToTheTruth) {
    const WorldFileTerms truth = turned(1.25, 0.04, 698810.3, 6601493.7);
    const QSize picture(4000, 3000);
    const double truePoints[3][2] = {{699000, 6601250}, {703500, 6601250}, {699000, 6598000}};
    double typedValues[3][4];
    for (int i = 0; i < 3; ++i) {
        const QPointF pixel = *pictureAt(truth, {truePoints[i][0], truePoints[i][1]});
        typedValues[i][0] = pixel.x(), typedValues[i][1] = pixel.y();
        typedValues[i][2] = truePoints[i][0], typedValues[i][3] = truePoints[i][1];
    }
    typedValues[1][2] += 20;
    const ControlPoints points = typed(typedValues);
    const WorldFileTerms threePoint = affineThrough(points);
    const auto spacing = gridSpacingFrom(points);
    ASSERT_TRUE(spacing);
    EXPECT_DOUBLE_EQ(*spacing, 250);

    // Never set here, so the check must run to the end.
    std::atomic<bool> cancel{false};
    int reports = 0;
    const CrossingCheck check = checkCrossings(
        threePoint, *spacing, picture, syntheticSnap(truth, 250, 0.05),
        [&](int done, int total) {
            EXPECT_LE(done, total);
            ++reports;
        },
        cancel);
    EXPECT_FALSE(check.cancelled);
    EXPECT_GE(reports, 1);
    // found() holds only the crossings the finder located, at least 100 of them here.
    const auto found = check.found();
    ASSERT_GE(found.size(), 100u);

    // The three-point terms carry the 20-unit mistake, so against the found crossings they are off
    // by over 3 pixels rms and over 15 units at worst.
    const ResidualStats before = residualStats(threePoint, found);
    EXPECT_GT(before.rmsPixels, 3);
    EXPECT_GT(before.largestMetres, 15);
    const AffineFit refit = leastSquaresAffine(found);
    EXPECT_LT(refit.stats.rmsPixels, 0.15);
    // The refit must cut the worst corner gap to a third of the three-point one and below 0.2
    // units.
    EXPECT_LE(largestGap(refit.terms, truth, picture), largestGap(threePoint, truth, picture) / 3);
    EXPECT_LT(largestGap(refit.terms, truth, picture), 0.2);
}

TEST(CheckCrossings, GivesTheSameResultsInTheSameOrderOnAnyNumberOfThreads) {
    const WorldFileTerms terms = turned(2, 0.1, 700000, 6600000);
    // The finder's truth is turned 0.0005 rad more and shifted 0.7 units, so the residuals are not
    // zero and an ordering mistake would show.
    const auto snap = syntheticSnap(turned(2, 0.1005, 700000.7, 6600000), 100, 0.2);
    std::atomic<bool> cancel{false};
    // A null progress callback is accepted; one thread is the reference order.
    const auto one = checkCrossings(terms, 100, {2000, 2000}, snap, nullptr, cancel, 1);
    ASSERT_GT(one.crossings.size(), 100u);
    for (const int threads : {2, 3, 8}) {
        const auto many = checkCrossings(terms, 100, {2000, 2000}, snap, nullptr, cancel, threads);
        ASSERT_EQ(many.crossings.size(), one.crossings.size());
        for (size_t i = 0; i < one.crossings.size(); ++i) {
            // Exact equality per index: results must land in prediction order whatever thread
            // found them.
            EXPECT_EQ(many.crossings[i].crossing.predicted, one.crossings[i].crossing.predicted);
            EXPECT_EQ(many.crossings[i].found, one.crossings[i].found);
            EXPECT_EQ(many.crossings[i].residual, one.crossings[i].residual);
        }
    }
}

TEST(CheckCrossings, StopsSoonAfterACancelWhileTheWorkersRun) {
    // About 100 by 100 nodes at step 100, each taking 2 ms, is some 10 seconds on two threads.
    const WorldFileTerms terms = {1, 0, 0, -1, 0, 100000};
    const CrossingFinder slow = [](QPointF predicted) -> std::optional<QPointF> {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return predicted;
    };
    // From the progress callback, and from another thread at varied moments.
    for (const int delay : {-1, 0, 1, 5, 20, 60}) {
        SCOPED_TRACE(delay);
        std::atomic<bool> cancel{false};
        std::thread canceller;
        if (delay >= 0)
            canceller = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                cancel = true;
            });
        const auto start = std::chrono::steady_clock::now();
        const auto check = checkCrossings(
            terms, 100, {10000, 10000}, slow,
            [&](int, int) {
                if (delay < 0)
                    cancel = true;
            },
            cancel, 2);
        const auto took = std::chrono::steady_clock::now() - start;
        // A still-joinable std::thread calls std::terminate when destroyed, and the thread refers
        // to cancel, so it is joined here.
        if (canceller.joinable())
            canceller.join();
        EXPECT_TRUE(check.cancelled);
        EXPECT_LT(took, std::chrono::milliseconds(400)); // all would take 10 s
        int looked = 0;
        for (const auto& r : check.crossings)
            looked += r.found.has_value();
        // The list keeps every prediction even when cancelled; only those actually looked at have
        // found set, fewer than 1000.
        EXPECT_GT(check.crossings.size(), 9000u);
        EXPECT_LT(looked, 1000);
    }
}

TEST(CheckCrossings, ThrowsAnErrorOfTheSnapOrTheProgressAgainOnceTheWorkersStopped) {
    std::atomic<bool> cancel{false};
    const CrossingFinder failing = [](QPointF predicted) -> std::optional<QPointF> {
        if (predicted.x() > 500)
            throw RuntimeError(QStringLiteral("lecture impossible"));
        return predicted;
    };
    // Nodes beyond column 500 make the finder throw; the error must come out of checkCrossings
    // with its own type.
    EXPECT_THROW(checkCrossings({1, 0, 0, -1, 0, 0}, 50, {1000, 1000}, failing, nullptr, cancel),
                 RuntimeError);
    // A progress report that throws stops the workers too, and its error comes back here.
    const CrossingFinder slow = [](QPointF predicted) -> std::optional<QPointF> {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return predicted;
    };
    // The 1-ms finder keeps the workers busy while the first progress report throws.
    const CrossingProgress refusing = [](int, int) { throw std::runtime_error("plus de place"); };
    EXPECT_THROW(checkCrossings({1, 0, 0, -1, 0, 0}, 50, {5000, 5000}, slow, refusing, cancel),
                 std::runtime_error);
}

TEST(CrossingSummary, SaysWhatWasFoundInFrench) {
    struct Case {
        ResidualStats stats;
        bool metres;
        const char* text;
    };
    // Stats read count, rms and largest in ground units, then rms and largest in pixels: 0.4216
    // prints 0,42 with a decimal comma, 1.2 pixels stays singular, 20 becomes plural, and without
    // metres the unit is unités.
    const Case cases[] = {
        {{312, 0.4216, 1.5, 0.337, 1.2},
         true,
         "312 croisements trouvés\nÉcart quadratique moyen : 0,42 m (0,34 pixel)\n"
         "Plus grand écart : 1,50 m (1,20 pixel)"},
        {{1, 25, 25, 20, 20},
         false,
         "1 croisement trouvé\nÉcart quadratique moyen : 25,00 unités (20,00 pixels)\n"
         "Plus grand écart : 25,00 unités (20,00 pixels)"},
        {{}, true, "Aucun croisement trouvé"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(crossingSummary(c.stats, c.metres), QString::fromUtf8(c.text));
    // The button label repeats the count of crossings a recompute would use.
    EXPECT_EQ(recomputeLabel(312), QStringLiteral("Recalculer avec les 312 croisements"));
}

} // namespace
} // namespace quivel
