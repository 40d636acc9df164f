/*
 * Chooses a round ground step and lays lines of constant ground X and Y over the shown part of a
 * picture. gridShapes turns the viewport into a rectangle of picture pixels. groundGrid maps its
 * corners to ground to get the ranges, and bestStep picks the step. Each round coordinate becomes
 * a line a·p = k in picture pixels, which clipLine cuts to the rectangle. gridShapes then maps
 * each line and its label end back to viewport pixels.
 */
#include "georef/ground_grid.h"

#include "viewer/view_rules.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quivel {
namespace {

// A step fits a span when the span holds between FewestLines and MostSteps steps; a span of 1000
// fits steps 100 (10 steps) and 200 (5), but not 50 (20) or 500 (2).
constexpr double FewestLines = 4;
constexpr double MostSteps = 11; // a range 11 steps wide holds 11 or 12 round lines
constexpr double PreferredLines = 7;

bool fitsRange(double span, double step) {
    const double lines = span / step;
    return lines >= FewestLines && lines <= MostSteps;
}

// The 1, 2, 5 × 10^n steps from a tenth of the smallest to ten times the largest sensible one.
std::vector<double> candidateSteps(double smallest, double largest) {
    std::vector<double> steps;
    // The range starts a decade below span/12 and ends a decade above span/4, so every step
    // fitsRange could accept is listed; for a span of 1000, n runs from 0 to 4, giving steps 1 to
    // 50000.
    const int low = static_cast<int>(std::floor(std::log10(smallest / 12))) - 1;
    const int high = static_cast<int>(std::ceil(std::log10(largest / FewestLines))) + 1;
    for (int n = low; n <= high; ++n)
        for (const double m : {1.0, 2.0, 5.0})
            steps.push_back(m * std::pow(10.0, n));
    return steps;
}

std::optional<double> bestStep(double spanX, double spanY) {
    // Both spans are judged against their geometric mean. Among the steps that fit both, the one
    // whose line count is nearest 7 in ratio wins, and the smaller on a tie, since the candidates
    // rise. For a span of 1000 alone, 100 gives 10 lines, |ln(10/7)| ≈ 0.357, and 200 gives 5
    // lines, |ln(5/7)| ≈ 0.336, so 200 is chosen.
    const double mean = std::sqrt(spanX * spanY);
    std::optional<double> best;
    for (const double step : candidateSteps(std::min(spanX, spanY), std::max(spanX, spanY))) {
        if (!fitsRange(spanX, step) || !fitsRange(spanY, step))
            continue;
        const auto distance = [&](double s) {
            return std::abs(std::log(mean / s / PreferredLines));
        };
        if (!best || distance(step) < distance(*best))
            best = step;
    }
    return best;
}

int decimalsFor(double step) {
    // The number of decimals the step's leading digit needs: 0.5 gives 1, 0.02 gives 2 and 200
    // gives 0. The 1e-9 keeps a log10 that lands a hair below a whole power from adding one
    // decimal too many.
    return std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
}

// The part of the line {p : a·p = k} inside rect, or nothing when it misses it.
std::optional<QLineF> clipLine(QPointF a, double k, const QRectF& rect) {
    const double norm = a.x() * a.x() + a.y() * a.y();
    // A zero normal has no line; the negated test also turns down a NaN.
    if (!(norm > 0))
        return std::nullopt;
    // origin is the point of the line nearest the picture origin and direction runs along the
    // line, so the line's points are origin + t·direction.
    const QPointF origin = a * (k / norm);
    const QPointF direction(-a.y(), a.x());
    double t0 = -std::numeric_limits<double>::infinity();
    double t1 = std::numeric_limits<double>::infinity();
    const std::array<std::array<double, 3>, 2> axes = {{
        {origin.x(), direction.x(), 0},
        {origin.y(), direction.y(), 1},
    }};
    // Each axis narrows the interval of t to where the point lies within the rectangle's extent on
    // that axis. A line parallel to an axis is kept whole or rejected by its constant coordinate.
    for (const auto& [start, slope, axis] : axes) {
        const double low = axis == 0 ? rect.left() : rect.top();
        const double high = axis == 0 ? rect.right() : rect.bottom();
        if (slope == 0) {
            if (start < low || start > high)
                return std::nullopt;
            continue;
        }
        double enter = (low - start) / slope, leave = (high - start) / slope;
        if (enter > leave)
            std::swap(enter, leave);
        t0 = std::max(t0, enter);
        t1 = std::min(t1, leave);
    }
    // An empty interval, or one shrunk to a single point where the line only touches a corner,
    // gives no segment.
    if (!(t0 < t1))
        return std::nullopt;
    return QLineF(origin + direction * t0, origin + direction * t1);
}

} // namespace

std::optional<QPointF> pictureAt(const WorldFileTerms& t, QPointF ground) {
    // Inverts the 2×2 matrix [A B; D E] by Cramer's rule after taking off the (C, F) offset; a
    // zero, NaN or infinite determinant is refused.
    const double det = t.A * t.E - t.B * t.D;
    if (!(det != 0) || !std::isfinite(det))
        return std::nullopt;
    const double x = ground.x() - t.C, y = ground.y() - t.F;
    const QPointF pixel((t.E * x - t.B * y) / det, (t.A * y - t.D * x) / det);
    if (!std::isfinite(pixel.x()) || !std::isfinite(pixel.y()))
        return std::nullopt;
    return pixel;
}

QPointF groundAt(const WorldFileTerms& t, QPointF pixel) {
    return {t.C + t.A * pixel.x() + t.B * pixel.y(), t.F + t.D * pixel.x() + t.E * pixel.y()};
}

std::optional<double> roundGridStep(double span) {
    if (!(span > 0) || !std::isfinite(span))
        return std::nullopt;
    return bestStep(span, span);
}

QString groundLabel(double value, int decimals) {
    return QLocale(QLocale::French, QLocale::France).toString(value, 'f', decimals);
}

std::optional<GroundGrid> groundGrid(const WorldFileTerms& terms, const QRectF& shown) {
    // The terms map pixel (0, 0) to (C, F), so asking for its pixel checks that the terms invert
    // to finite pixels before any grid is built.
    if (!pictureAt(terms, QPointF(terms.C, terms.F)) || !(shown.width() > 0) ||
        !(shown.height() > 0))
        return std::nullopt;
    // The view is convex, so its ground range on each axis is that of its corners.
    const std::array<QPointF, 4> corners = {
        groundAt(terms, shown.topLeft()), groundAt(terms, shown.topRight()),
        groundAt(terms, shown.bottomLeft()), groundAt(terms, shown.bottomRight())};
    double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPointF& c : corners) {
        minX = std::min(minX, c.x()), maxX = std::max(maxX, c.x());
        minY = std::min(minY, c.y()), maxY = std::max(maxY, c.y());
    }
    const double spanX = maxX - minX, spanY = maxY - minY;
    // A view whose corners all share a ground X or Y, as with terms that ignore one axis, gives a
    // zero span and no grid.
    if (!std::isfinite(spanX) || !std::isfinite(spanY) || !(spanX > 0) || !(spanY > 0))
        return std::nullopt;

    GroundGrid grid;
    // Both axes get one step when one step fits both spans; otherwise each axis takes its own. The
    // dereferences hold because span/11 to span/4 is a ratio of 2.75, wider than any gap in the 1,
    // 2, 5 series, so a single span always has a step.
    if (const auto common = bestStep(spanX, spanY)) {
        grid.stepX = grid.stepY = *common;
    } else {
        grid.stepX = *bestStep(spanX, spanX);
        grid.stepY = *bestStep(spanY, spanY);
    }

    const auto addLines = [&](GroundGridLine::Axis axis, double step, double low, double high,
                              QPointF a, double offset) {
        const int decimals = decimalsFor(step);
        // These are the round multiples of step within the ground range. For ground X, A·col +
        // B·row + C = ground is the line a·p = ground − C with a = (A, B); Y uses (D, E) and F the
        // same way.
        for (double k = std::ceil(low / step); k <= std::floor(high / step); ++k) {
            const double ground = k * step + 0.0; // + 0.0 turns -0 into 0
            const auto line = clipLine(a, ground - offset, shown);
            if (!line)
                continue;
            // The label end is the end with the smaller row for an X line and the smaller column
            // for a Y line, that is the top or left end, however clipLine ordered the ends.
            const bool firstEnd = axis == GroundGridLine::Axis::X
                                      ? line->p1().y() <= line->p2().y()
                                      : line->p1().x() <= line->p2().x();
            grid.lines.push_back({axis, ground, *line, firstEnd ? line->p1() : line->p2(),
                                  groundLabel(ground, decimals)});
        }
    };
    addLines(GroundGridLine::Axis::X, grid.stepX, minX, maxX, QPointF(terms.A, terms.B), terms.C);
    addLines(GroundGridLine::Axis::Y, grid.stepY, minY, maxY, QPointF(terms.D, terms.E), terms.F);
    return grid;
}

std::vector<GridLineShape> gridShapes(const WorldFileTerms& terms, QSize natural, QSize displayed,
                                      QPoint scroll, QSize view) {
    // The shown part ends a hair inside its far edges: a line on an edge would light the pixel
    // beyond it.
    constexpr double Inside = 1e-6;
    // The shown part stops at whichever edge comes first, the viewport's or the picture's
    // displayed edge, so the grid never runs past the picture.
    const double right = std::min(view.width(), displayed.width() - scroll.x()) - Inside;
    const double bottom = std::min(view.height(), displayed.height() - scroll.y()) - Inside;
    // With a negative scroll the picture starts that many pixels into the viewport, so the first
    // shown picture point is read there.
    const QPointF first =
        viewportToPicture({std::max(0, -scroll.x()) + 0.0, std::max(0, -scroll.y()) + 0.0}, natural,
                          displayed, scroll);
    const QPointF last = viewportToPicture({right, bottom}, natural, displayed, scroll);
    const auto grid = groundGrid(terms, QRectF(first, last));
    std::vector<GridLineShape> shapes;
    if (!grid)
        return shapes;
    // Each clipped line and its label point go back to viewport pixels; X lines are labelled on
    // the top edge and Y lines on the left.
    for (const auto& l : grid->lines) {
        const auto toView = [&](QPointF p) {
            return pictureToViewport(p, natural, displayed, scroll);
        };
        shapes.push_back({QLineF(toView(l.picture.p1()), toView(l.picture.p2())), toView(l.edge),
                          l.axis == GroundGridLine::Axis::X ? GridLineShape::LabelEdge::Top
                                                            : GridLineShape::LabelEdge::Left,
                          l.label});
    }
    return shapes;
}

} // namespace quivel
