#pragma once
// How well the north-up world file fits the three control points, and the exact affine transform
// through them for a picture that is turned.

#include "core/runtime.h"
#include "georef/worldfile.h"

#include <array>

namespace quivel {

struct ControlPoint {
    double pixelX; // pixel column, taken as the pixel's centre
    double pixelY; // pixel row, growing downwards
    double groundX;
    double groundY;
};

using ControlPoints = std::array<ControlPoint, 3>;

ControlPoints controlPointsOf(const Variables& v);

// What the north-up terms leave out: point 2's Y and point 3's X are never read by them.
struct NorthUpFit {
    double point2MisfitGround;    // typed Y of point 2 less the Y the north-up terms give it
    double point2MisfitPixels;    // the same in pixel rows (infinite when E is 0)
    double point3MisfitGround;    // typed X of point 3 less the X the north-up terms give it
    double point3MisfitPixels;    // the same in pixel columns (infinite when A is 0)
    double point2RotationDegrees; // counter-clockwise turn of the picture these misfits imply
    double point3RotationDegrees;
    bool southUpOrMirrored; // E > 0 or A < 0
};

// Misfits above this many pixels are more than a click slightly off.
constexpr double MisfitTolerancePixels = 2.0;

NorthUpFit checkNorthUpFit(const ControlPoints& points, const WorldFileTerms& northUp);
bool exceedsTolerance(double misfitPixels);

// No affine transform passes through the points. message() is the French reason alone, to be put
// after the name of the file.
class AffineError : public RuntimeError {
  public:
    using RuntimeError::RuntimeError;
};

// The transform that maps each point's pixel exactly onto its ground coordinates, rotation terms
// included. Throws AffineError when the three pixels lie on one line (they fix no plane) or a term
// overflows.
WorldFileTerms affineThrough(const ControlPoints& points);

} // namespace quivel
