#pragma once
// The coordinate systems a French map is drawn in, the one the user chose, and whether typed
// coordinates can belong to it.

#include "georef/affine.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace quivel {

// No coordinate system: no sidecar is written and GIS decides.
constexpr int NoCoordinateSystem = 0;
constexpr int LambertIIEtendu = 27572;

struct CoordinateSystem {
    int epsg; // NoCoordinateSystem for "aucun"
    QString name;
    // Where the system's area of use lands in its own metres, with a margin: coordinates outside
    // cannot have been read off a map drawn in it.
    double minX, minY, maxX, maxY;
};

// In the order the user is offered them; Lambert II étendu first, "aucun" last.
const std::vector<CoordinateSystem>& coordinateSystems();
// The system with that EPSG code; Lambert II étendu for a code not offered.
const CoordinateSystem& coordinateSystem(int epsg);

// "Lambert II étendu (EPSG:27572)", or "aucun système de coordonnées".
QString describeSystem(const CoordinateSystem& system);

// A system a file declares by its EPSG code (0 for none) and name: one of ours as we name it,
// another as "name (EPSG:code)", "système non déclaré" when the file gives neither.
QString describeDeclaredSystem(int epsg, const QString& name);

// The unit of the system's coordinates, for a pixel size: "m", or "unités" for "aucun".
QString unitOf(const CoordinateSystem& system);

// The instruction text of a capture, naming the system the coordinates are to be typed in.
QString instructionText(const CoordinateSystem& system);

// The system's WKT1 as GDAL writes it in a .aux.xml; empty for "aucun".
QByteArray wktOf(const CoordinateSystem& system);

// The systems (other than "aucun") whose area holds all three points.
std::vector<CoordinateSystem> systemsHolding(const ControlPoints& points);
bool holdsAll(const CoordinateSystem& system, const ControlPoints& points);

// The choice kept between runs; Lambert II étendu until the user picks another.
int rememberedCoordinateSystem();
void rememberCoordinateSystem(int epsg);

} // namespace quivel
