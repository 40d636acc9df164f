#include "georef/pixel_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>

namespace quivel {
namespace {

double& groundOf(ControlPoints& points, Coordinate c) {
    return c.isY ? points[std::size_t(c.point)].groundY : points[std::size_t(c.point)].groundX;
}
double groundOf(const ControlPoints& points, Coordinate c) {
    return c.isY ? points[std::size_t(c.point)].groundY : points[std::size_t(c.point)].groundX;
}

// Zero for square pixels on perpendicular axes, turned or not, the map the right way round: the
// row step is then the column step turned a quarter clockwise, (B, E) = (D, -A).
struct Offset {
    double x, y;
};
Offset unsquareness(const WorldFileTerms& t) {
    return {t.B - t.D, t.E + t.A};
}

// How far from square, in units of the pixel: what ranks the corrections.
double relativeUnsquareness(const WorldFileTerms& t) {
    const PixelShape shape = pixelShapeOf(t);
    const Offset r = unsquareness(t);
    return std::hypot(r.x, r.y) / ((shape.width + shape.height) / 2);
}

// How far the typed value is from the corrected one as a typist's slip: 1 for the same digits in
// another order (two swapped), otherwise one more than the number of digits that differ.
int slipBetween(double typed, double corrected) {
    int decimals = 0;
    while (decimals < 3 && std::abs(typed * std::pow(10, decimals) -
                                    std::round(typed * std::pow(10, decimals))) > 1e-6)
        ++decimals;
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%.*f", decimals, typed);
    std::snprintf(b, sizeof b, "%.*f", decimals, corrected);
    std::string x(a), y(b);
    if (x.size() != y.size())
        return int(std::max(x.size(), y.size())) + 1;
    int differing = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        differing += x[i] != y[i];
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y ? std::min(differing, 1) : differing + 1;
}

} // namespace

PixelShape pixelShapeOf(const WorldFileTerms& t) {
    const double width = std::hypot(t.A, t.D);
    const double height = std::hypot(t.B, t.E);
    const double cosine = (t.A * t.B + t.D * t.E) / (width * height);
    return {width, height, std::acos(std::clamp(cosine, -1.0, 1.0)) * 180 / std::numbers::pi};
}

bool looksScanned(const PixelShape& shape) {
    const double smaller = std::min(shape.width, shape.height);
    const double larger = std::max(shape.width, shape.height);
    // Written so that a size that is zero or not a number fails too.
    return smaller > 0 && larger <= smaller * (1 + PixelSizeTolerance) &&
           std::abs(shape.axesDegrees - 90) <= AxesToleranceDegrees;
}

MistypedCoordinate likelyMistyped(const ControlPoints& points) {
    const WorldFileTerms typed = affineThrough(points);
    const Offset r0 = unsquareness(typed);
    MistypedCoordinate best{{0, false}, points[0].groundX, points[0].groundX, false};
    double bestError = std::numeric_limits<double>::infinity();
    int bestSlip = std::numeric_limits<int>::max();
    for (int point = 0; point < 3; ++point) {
        for (bool isY : {false, true}) {
            const Coordinate c{point, isY};
            // The terms follow each coordinate linearly: one step gives the slope, and the least
            // squares change of this coordinate alone follows.
            ControlPoints moved = points;
            groundOf(moved, c) += 1;
            const Offset r1 = unsquareness(affineThrough(moved));
            const double kx = r1.x - r0.x, ky = r1.y - r0.y;
            const double slope = kx * kx + ky * ky;
            if (!(slope > 0))
                continue;
            ControlPoints fixed = points;
            groundOf(fixed, c) -= (r0.x * kx + r0.y * ky) / slope;
            const WorldFileTerms corrected = affineThrough(fixed);
            const MistypedCoordinate candidate = {c, groundOf(points, c), groundOf(fixed, c),
                                                  looksScanned(pixelShapeOf(corrected))};
            const double error = relativeUnsquareness(corrected);
            // A term that is off can be squared by its own coordinate or by the one of the
            // other axis: of those that square the pixels, the likelier typo wins.
            const int slip = candidate.restoresSquare
                                 ? slipBetween(candidate.typed, candidate.squaring)
                                 : std::numeric_limits<int>::max();
            if (std::tie(slip, error) < std::tie(bestSlip, bestError)) {
                bestSlip = slip;
                bestError = error;
                best = candidate;
            }
        }
    }
    return best;
}

} // namespace quivel
