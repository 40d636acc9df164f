/*
 * Compares the three control points with north-up world-file terms, and solves the exact affine
 * transform through them. checkNorthUpFit only reads the terms it is given and measures the two
 * coordinates they ignore. affineThrough works from the pixel and ground steps of points 2 and 3
 * from point 1. It refuses collinear pixels and non-finite terms.
 */
#include "georef/affine.h"

#include <cmath>
#include <numbers>

namespace quivel {
namespace {

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

// The turn from the ground vector the north-up terms predict to the one typed.
double turnBetween(double expectedX, double expectedY, double typedX, double typedY) {
    // atan2 of the cross and dot products gives the signed angle from expected to typed,
    // counter-clockwise positive. For example, expected (1,0) and typed (0,1) give atan2(1,0),
    // which is 90 degrees.
    return degrees(std::atan2(expectedX * typedY - expectedY * typedX,
                              expectedX * typedX + expectedY * typedY));
}

} // namespace

ControlPoints controlPointsOf(const Variables& v) {
    ControlPoints points{};
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {v.PixelX[i], v.PixelY[i], v.GroundX[i], v.GroundY[i]};
    return points;
}

NorthUpFit checkNorthUpFit(const ControlPoints& p, const WorldFileTerms& t) {
    NorthUpFit fit{};
    const double dx2 = p[1].pixelX - p[0].pixelX;
    const double dy2 = p[1].pixelY - p[0].pixelY;
    const double dx3 = p[2].pixelX - p[0].pixelX;
    const double dy3 = p[2].pixelY - p[0].pixelY;

    // Point 2's predicted Y moves only by E per pixel row from point 1. Dividing the gap by |E|
    // turns it into rows, so a gap of 3 at E = -1.5 is 2 pixels.
    fit.point2MisfitGround = p[1].groundY - (p[0].groundY + t.E * dy2);
    fit.point2MisfitPixels = std::abs(fit.point2MisfitGround) / std::abs(t.E);
    fit.point3MisfitGround = p[2].groundX - (p[0].groundX + t.A * dx3);
    fit.point3MisfitPixels = std::abs(fit.point3MisfitGround) / std::abs(t.A);

    fit.point2RotationDegrees =
        turnBetween(t.A * dx2, t.E * dy2, p[1].groundX - p[0].groundX, p[1].groundY - p[0].groundY);
    fit.point3RotationDegrees =
        turnBetween(t.A * dx3, t.E * dy3, p[2].groundX - p[0].groundX, p[2].groundY - p[0].groundY);
    fit.southUpOrMirrored = t.E > 0 || t.A < 0;
    return fit;
}

bool exceedsTolerance(double misfitPixels) {
    // A misfit that is not a number (a zero scale over a zero misfit) fits nothing either.
    return !(misfitPixels <= MisfitTolerancePixels);
}

WorldFileTerms affineThrough(const ControlPoints& p) {
    const double dx2 = p[1].pixelX - p[0].pixelX;
    const double dy2 = p[1].pixelY - p[0].pixelY;
    const double dx3 = p[2].pixelX - p[0].pixelX;
    const double dy3 = p[2].pixelY - p[0].pixelY;
    const double gx2 = p[1].groundX - p[0].groundX;
    const double gy2 = p[1].groundY - p[0].groundY;
    const double gx3 = p[2].groundX - p[0].groundX;
    const double gy3 = p[2].groundY - p[0].groundY;

    // det is the cross product of the two pixel steps. Steps (10,0) and (20,0) give 0, meaning the
    // three pixels lie on one line.
    const double det = dx2 * dy3 - dx3 * dy2;
    if (det == 0)
        throw AffineError(QStringLiteral(
            "les trois points sont alignés sur l'image, ils ne suffisent pas à placer une image "
            "tournée (cliquez les coins haut-gauche, haut-droit et bas-gauche)."));

    // Cramer's rule on the two pixel steps from point 1.
    WorldFileTerms t{};
    t.A = (gx2 * dy3 - gx3 * dy2) / det;
    t.B = (dx2 * gx3 - dx3 * gx2) / det;
    t.D = (gy2 * dy3 - gy3 * dy2) / det;
    t.E = (dx2 * gy3 - dx3 * gy2) / det;
    t.C = p[0].groundX - t.A * p[0].pixelX - t.B * p[0].pixelY;
    t.F = p[0].groundY - t.D * p[0].pixelX - t.E * p[0].pixelY;
    // Every term is checked, det included. Huge coordinates or a tiny det can leave infinity or
    // NaN even though det is not 0.
    for (double term : {det, t.A, t.B, t.C, t.D, t.E, t.F})
        if (!std::isfinite(term))
            throw AffineError(overflowReason());
    return t;
}

} // namespace quivel
