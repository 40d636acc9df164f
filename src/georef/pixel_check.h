#pragma once
// Whether the terms give a scan's square pixels on perpendicular axes, and, when they do not,
// which typed coordinate most likely holds the mistake.

#include "georef/affine.h"

namespace quivel {

// Paper shrinks or stretches by 1 to 2 %: a scan's pixels are square to within that, and a larger
// difference comes from a coordinate typed wrong.
constexpr double PixelSizeTolerance = 0.05; // between the two sizes, of the smaller one
constexpr double AxesToleranceDegrees = 2.0;

struct PixelShape {
    double width;       // ground length of a step of one column: |(A, D)|
    double height;      // of a step of one row: |(B, E)|
    double axesDegrees; // angle between the two steps; 90 for a scan
};

PixelShape pixelShapeOf(const WorldFileTerms& terms);
// Square to within the tolerance, axes perpendicular to within theirs.
bool looksScanned(const PixelShape& shape);

// One of the six typed ground coordinates.
struct Coordinate {
    int point; // 0, 1 or 2
    bool isY;  // false: the X
};

struct MistypedCoordinate {
    Coordinate coordinate;
    double typed;
    double squaring;     // the value that brings the pixels closest to square
    bool restoresSquare; // with it the pixels look scanned
};

// The coordinate whose change alone brings the transform through the points closest to square
// pixels on perpendicular axes, for a map seen the right way round. Throws AffineError when the
// three pixels fix no plane.
MistypedCoordinate likelyMistyped(const ControlPoints& points);

} // namespace quivel
