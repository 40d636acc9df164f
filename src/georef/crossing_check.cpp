/*
 * Checks world file terms against the grid printed on the map. gridSpacingFrom guesses the grid
 * step from the three typed points. predictedCrossings lists where that grid's crossings should
 * fall in the picture. checkCrossings runs a caller-given finder on each prediction across threads
 * and records what it finds. leastSquaresAffine refits the terms on the found crossings, dropping
 * outliers, while residualStats and crossingSummary measure and word how far the terms miss.
 */
#include "georef/crossing_check.h"

#include "georef/ground_grid.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace quivel {
namespace {

// Typed decimals arrive in binary, so 12,3 less 10,8 is not 1,5 exactly.
bool divides(double step, double difference, double magnitude) {
    // The tolerance grows with the step and with the size of the coordinates. With step 0,5, the
    // typed 12,3 − 10,8 leaves about 2e-15 after rounding, well under 5e-7, so it divides.
    const double tolerance = 1e-6 * step + 1e-9 * magnitude;
    return std::abs(difference - std::round(difference / step) * step) <= tolerance;
}

struct AxisFit {
    int offGrid = 0;    // coordinates of the three that the step does not place on one grid
    double largest = 0; // largest difference between the coordinates it does
};

// Tests the three cyclic pairs (0,1), (1,2) and (2,0) for a difference that is a whole number of
// steps.
AxisFit fitAxis(const std::array<double, 3>& values, double step) {
    double magnitude = 0;
    for (const double v : values)
        magnitude = std::max(magnitude, std::abs(v));
    std::array<bool, 3> pairOnGrid{};
    int pairs = 0;
    AxisFit fit;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const double difference = values[j] - values[i];
        pairOnGrid[i] = divides(step, difference, magnitude);
        if (pairOnGrid[i]) {
            ++pairs;
            fit.largest = std::max(fit.largest, std::abs(difference));
        }
    }
    // If two pairs divide, the third difference is their negated sum and divides too. So three
    // pairs mean all three values share one grid, one pair means one value is off, and none means
    // two are off. With xs 1000, 2000, 2350 and step 1000, only the pair (0,1) divides, giving
    // offGrid 1 and largest 1000.
    fit.offGrid = pairs == 3 ? 0 : pairs == 1 ? 1 : 2;
    return fit;
}

// Ground units a picture pixel spans at most between the points.
double groundPerPixel(const ControlPoints& points) {
    // Takes the largest ground-per-pixel ratio of the three pairs. A pair clicked on the same
    // pixel is skipped; if all pairs are, the result stays 0.
    double most = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const double pixels = std::hypot(points[j].pixelX - points[i].pixelX,
                                             points[j].pixelY - points[i].pixelY);
            const double ground = std::hypot(points[j].groundX - points[i].groundX,
                                             points[j].groundY - points[i].groundY);
            if (pixels > 0)
                most = std::max(most, ground / pixels);
        }
    return most;
}

// 44 steps from 5e7 down to 1e-3, each decade tried as 5, 2,5, 2 and 1, so the first step that
// fits is the coarsest.
std::vector<double> roundStepsFromLargest() {
    std::vector<double> steps;
    for (int n = 7; n >= -3; --n)
        for (const double m : {5.0, 2.5, 2.0, 1.0})
            steps.push_back(m * std::pow(10.0, n));
    return steps;
}

double length(QPointF p) {
    return std::hypot(p.x(), p.y());
}

// With no residuals every field stays zero. Otherwise the RMS and the largest value are taken
// separately for metres and for pixels.
ResidualStats statsOf(const std::vector<double>& metres, const std::vector<double>& pixels) {
    ResidualStats stats;
    stats.count = static_cast<int>(metres.size());
    if (metres.empty())
        return stats;
    double sumMetres = 0, sumPixels = 0;
    for (size_t i = 0; i < metres.size(); ++i) {
        sumMetres += metres[i] * metres[i];
        sumPixels += pixels[i] * pixels[i];
        stats.largestMetres = std::max(stats.largestMetres, metres[i]);
        stats.largestPixels = std::max(stats.largestPixels, pixels[i]);
    }
    stats.rmsMetres = std::sqrt(sumMetres / stats.count);
    stats.rmsPixels = std::sqrt(sumPixels / stats.count);
    return stats;
}

// Least squares over centred coordinates, which keeps the sums small for Lambert coordinates.
WorldFileTerms fitAffine(const std::vector<Match>& matches, const std::vector<bool>& rejected) {
    double n = 0, mx = 0, my = 0, gx = 0, gy = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        if (rejected[i])
            continue;
        n += 1;
        mx += matches[i].pixel.x(), my += matches[i].pixel.y();
        gx += matches[i].ground.x(), gy += matches[i].ground.y();
    }
    mx /= n, my /= n, gx /= n, gy /= n;
    double suu = 0, suv = 0, svv = 0, sux = 0, svx = 0, suy = 0, svy = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        if (rejected[i])
            continue;
        const double u = matches[i].pixel.x() - mx, v = matches[i].pixel.y() - my;
        const double x = matches[i].ground.x() - gx, y = matches[i].ground.y() - gy;
        suu += u * u, suv += u * v, svv += v * v;
        sux += u * x, svx += v * x, suy += u * y, svy += v * y;
    }
    const double det = suu * svv - suv * suv;
    // The determinant is compared to the squared spread, so the test does not depend on the pixel
    // scale. Kept pixels lying on one line make it vanish.
    if (!(det > 1e-12 * (suu + svv) * (suu + svv)))
        throw AffineError(QStringLiteral("les croisements trouvés sont alignés sur l'image"));
    WorldFileTerms t;
    t.A = (sux * svv - svx * suv) / det;
    t.B = (svx * suu - sux * suv) / det;
    t.D = (suy * svv - svy * suv) / det;
    t.E = (svy * suu - suy * suv) / det;
    t.C = gx - t.A * mx - t.B * my;
    t.F = gy - t.D * mx - t.E * my;
    for (const double term : {t.A, t.D, t.B, t.E, t.C, t.F})
        if (!std::isfinite(term))
            throw AffineError(QStringLiteral("un terme du calcul dépasse les limites"));
    return t;
}

QString french(double value) {
    return QLocale(QLocale::French, QLocale::France).toString(value, 'f', 2);
}

// Below 2 the word is singular: "1,50 pixel" but "2,00 pixels".
QString pixelsText(double pixels) {
    return QStringLiteral("%1 %2").arg(french(pixels), pixels < 2 ? QStringLiteral("pixel")
                                                                  : QStringLiteral("pixels"));
}

} // namespace

std::optional<double> gridSpacingFrom(const ControlPoints& points) {
    const double scale = groundPerPixel(points);
    // A zero scale comes from points that share one pixel or one ground position; infinity or NaN
    // comes from bad input. In every such case no step can be judged.
    if (!(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    const std::array<double, 3> xs = {points[0].groundX, points[1].groundX, points[2].groundX};
    const std::array<double, 3> ys = {points[0].groundY, points[1].groundY, points[2].groundY};
    // First every coordinate on the grid, then all but one.
    for (const int offGridAllowed : {0, 1}) {
        for (const double step : roundStepsFromLargest()) {
            // scale is the most ground per pixel, so step / scale is the fewest pixels one step
            // spans. Steps only shrink from here, so none further on can pass.
            if (step / scale < MinimumCrossingPixels)
                break;
            const AxisFit x = fitAxis(xs, step), y = fitAxis(ys, step);
            // largest ≥ step keeps equal coordinates, whose zero difference divides any step, from
            // approving steps far larger than their spacing. With xs 600000, 601000, 602000, step
            // 2000 leaves one value off, and step 1000 passes pass 0 if the ys fit too.
            if (x.offGrid + y.offGrid <= offGridAllowed && std::max(x.largest, y.largest) >= step)
                return step;
        }
    }
    return std::nullopt;
}

std::vector<Crossing> predictedCrossings(const WorldFileTerms& terms, QSize pictureSize,
                                         double spacing, double margin) {
    std::vector<Crossing> crossings;
    // Gives nothing when pictureAt cannot place even the ground point of the terms' own origin, or
    // when the picture or spacing is empty.
    if (!pictureAt(terms, QPointF(terms.C, terms.F)) || pictureSize.isEmpty() || !(spacing > 0))
        return crossings;
    // Pixel centres sit at whole numbers, so the picture's outer edges lie half a pixel beyond
    // them.
    const double right = pictureSize.width() - 0.5, bottom = pictureSize.height() - 0.5;
    const std::array<QPointF, 4> corners = {
        groundAt(terms, {-0.5, -0.5}), groundAt(terms, {right, -0.5}),
        groundAt(terms, {-0.5, bottom}), groundAt(terms, {right, bottom})};
    double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPointF& c : corners) {
        minX = std::min(minX, c.x()), maxX = std::max(maxX, c.x());
        minY = std::min(minY, c.y()), maxY = std::max(maxY, c.y());
    }
    // Grid indices inside the ground box. With spacing 1000 and minX 600250, the first line is
    // number 601.
    const double firstI = std::ceil(minX / spacing), lastI = std::floor(maxX / spacing);
    const double firstJ = std::ceil(minY / spacing), lastJ = std::floor(maxY / spacing);
    // The range is that of the picture's bounding box, so a turned sheet holds fewer than this.
    const double candidates = (lastI - firstI + 1) * (lastJ - firstJ + 1);
    // A cap on the loop itself, before any crossing is placed. The cap is four times MostCrossings
    // because a turned sheet's box holds more candidates than the sheet.
    if (!std::isfinite(candidates) || candidates > 4.0 * MostCrossings)
        return crossings;
    for (double i = firstI; i <= lastI; ++i)
        for (double j = firstJ; j <= lastJ; ++j) {
            // Adding 0.0 turns the −0 that ceil can give for a small negative into +0.
            const QPointF ground(i * spacing + 0.0, j * spacing + 0.0);
            const auto pixel = pictureAt(terms, ground);
            // Crossings within margin of the picture's edge are left out.
            if (pixel && pixel->x() >= margin && pixel->y() >= margin &&
                pixel->x() <= pictureSize.width() - 1 - margin &&
                pixel->y() <= pictureSize.height() - 1 - margin)
                crossings.push_back({ground, *pixel});
        }
    // Too many crossings inside the picture gives an empty list, so no check runs at all.
    if (crossings.size() > size_t(MostCrossings))
        return {};
    // Ordered by predicted row, then column, so results read from the top of the picture down.
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) {
        return std::pair(a.predicted.y(), a.predicted.x()) <
               std::pair(b.predicted.y(), b.predicted.x());
    });
    return crossings;
}

ResidualStats residualStats(const WorldFileTerms& terms, const std::vector<Match>& matches) {
    std::vector<double> metres, pixels;
    for (const Match& m : matches) {
        metres.push_back(length(groundAt(terms, m.pixel) - m.ground));
        const auto placed = pictureAt(terms, m.ground);
        // A ground point pictureAt cannot place counts as infinitely far in pixels.
        pixels.push_back(placed ? length(*placed - m.pixel) : INFINITY);
    }
    return statsOf(metres, pixels);
}

AffineFit leastSquaresAffine(const std::vector<Match>& matches) {
    AffineFit fit;
    fit.rejected.assign(matches.size(), false);
    // Repeats fitting and rejecting until a round rejects nothing. A rejected crossing never comes
    // back, and every fit uses only the kept ones.
    for (;;) {
        const auto kept = std::count(fit.rejected.begin(), fit.rejected.end(), false);
        if (kept < 3)
            throw AffineError(QStringLiteral("il faut au moins trois croisements"));
        fit.terms = fitAffine(matches, fit.rejected);
        double sum = 0;
        std::vector<double> residuals(matches.size(), 0);
        for (size_t i = 0; i < matches.size(); ++i) {
            residuals[i] = length(groundAt(fit.terms, matches[i].pixel) - matches[i].ground);
            if (!fit.rejected[i])
                sum += residuals[i] * residuals[i];
        }
        // The limit is 3 × the RMS of the kept residuals from this round's fit.
        const double limit = 3 * std::sqrt(sum / double(kept));
        bool rejectedMore = false;
        for (size_t i = 0; i < matches.size(); ++i)
            if (!fit.rejected[i] && residuals[i] > limit && residuals[i] > 1e-9) {
                fit.rejected[i] = true;
                rejectedMore = true;
            }
        if (!rejectedMore)
            break;
    }
    std::vector<Match> kept;
    for (size_t i = 0; i < matches.size(); ++i)
        if (!fit.rejected[i])
            kept.push_back(matches[i]);
    // The statistics cover the kept crossings only.
    fit.stats = residualStats(fit.terms, kept);
    return fit;
}

std::vector<Match> CrossingCheck::found() const {
    std::vector<Match> matches;
    // Pairs each found pixel with its crossing's ground point, skipping misses and keeping the
    // predicted order.
    for (const auto& r : crossings)
        if (r.found)
            matches.push_back({*r.found, r.crossing.ground});
    return matches;
}

CrossingCheck checkCrossings(const WorldFileTerms& terms, double spacing, QSize pictureSize,
                             const CrossingFinder& snap, const CrossingProgress& progress,
                             const std::atomic<bool>& cancel, int threads) {
    CrossingCheck check;
    const auto predicted = predictedCrossings(terms, pictureSize, spacing);
    const int total = static_cast<int>(predicted.size());
    check.crossings.resize(predicted.size());
    for (size_t i = 0; i < predicted.size(); ++i)
        check.crossings[i].crossing = predicted[i];
    if (total == 0)
        return check;

    if (threads <= 0)
        threads = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    threads = std::clamp(threads, 1, total);

    // next hands each index to exactly one worker. done counts finished crossings for progress and
    // for the cancelled flag.
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable finished;
    int running = threads;

    // Each result goes to its crossing's own slot, so the order never depends on the threads.
    const auto work = [&] {
        try {
            // A worker stops early on cancel or once any worker or the callback has failed.
            while (!cancel.load() && !failed.load()) {
                const int i = next++;
                if (i >= total)
                    break;
                auto& result = check.crossings[size_t(i)];
                result.found = snap(result.crossing.predicted);
                if (result.found)
                    result.residual = *result.found - result.crossing.predicted;
                ++done;
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            // Only the first exception is kept; later ones are dropped.
            if (!failure)
                failure = std::current_exception();
            failed = true;
        }
        // Every worker, failing or not, decrements running under the mutex. Without this the wait
        // below would never see zero.
        std::lock_guard lock(mutex);
        --running;
        finished.notify_all();
    };
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work);
    {
        std::unique_lock lock(mutex);
        // Wakes at least every 50 ms to report progress. The lock is released around the callback
        // so finishing workers are not blocked by it.
        while (
            !finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return running == 0; }))
            if (progress) {
                lock.unlock();
                // The workers must be joined whatever the callback does.
                std::exception_ptr thrown;
                try {
                    progress(done.load(), total);
                } catch (...) {
                    thrown = std::current_exception();
                    // failed also stops the workers when the callback throws.
                    failed = true;
                }
                lock.lock();
                if (thrown && !failure)
                    failure = thrown;
            }
    }
    for (auto& w : workers)
        w.join();
    // All workers are joined before the first failure is rethrown.
    if (failure)
        std::rethrow_exception(failure);
    // Any crossing left unprocessed, whether through cancel or an early stop, marks the check as
    // cancelled. A last progress call then reports the final count.
    check.cancelled = done.load() < total;
    if (progress)
        progress(done.load(), total);
    return check;
}

// For 3 crossings with an RMS of 1,234 m over 0,5 pixel, it gives "3 croisements trouvés" and
// "Écart quadratique moyen : 1,23 m (0,50 pixel)", followed by the largest deviation. The unit is
// "unités" when metres is false.
QString crossingSummary(const ResidualStats& stats, bool metres) {
    const QString unit = metres ? QStringLiteral("m") : QStringLiteral("unités");
    QString found;
    if (stats.count == 0)
        return QStringLiteral("Aucun croisement trouvé");
    found = stats.count == 1 ? QStringLiteral("1 croisement trouvé")
                             : QStringLiteral("%1 croisements trouvés").arg(stats.count);
    return found +
           QStringLiteral("\nÉcart quadratique moyen : %1 %2 (%3)")
               .arg(french(stats.rmsMetres), unit, pixelsText(stats.rmsPixels)) +
           QStringLiteral("\nPlus grand écart : %1 %2 (%3)")
               .arg(french(stats.largestMetres), unit, pixelsText(stats.largestPixels));
}

QString recomputeLabel(int found) {
    return QStringLiteral("Recalculer avec les %1 croisements").arg(found);
}

} // namespace quivel
