#pragma once
// The files GIS read beside a picture: world files that GDAL prefers to ours, and the .aux.xml
// that declares the picture's coordinate system.

#include "core/runtime.h"
#include "georef/worldfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace quivel {

// The world files among namesInFolder that GDAL reads instead of worldFile for picture: for
// "plan.jpg", "plan.jgw", "plan.jpgw" then "plan.jpw" come before "plan.wld", and GDAL matches
// names whatever their case, so "PLAN.JGW" or "plan.WLD" win too. Its BMP reader alone looks only
// for "plan.bpw" and "plan.bmpw", in lower or upper case. Names only, in the order GDAL tries
// them.
QStringList competingWorldFiles(const QString& pictureName, const QString& worldFileName,
                                const QStringList& namesInFolder);

// GDAL's sidecar for a picture: "plan.jpg" -> "plan.jpg.aux.xml".
QString auxXmlPathFor(const QString& picturePath);

// An existing sidecar that cannot be merged. message() is the French reason alone.
class SidecarError : public RuntimeError {
  public:
    using RuntimeError::RuntimeError;
};

// GDAL's placement of a picture: the outer corner of pixel (0, 0) and the steps along a column
// and a row, where the world file gives the pixel's centre.
using GeoTransform = std::array<double, 6>;
GeoTransform geoTransformOf(const WorldFileTerms& terms);

// What the sidecar is to declare.
struct AuxXmlPlacement {
    QByteArray wkt;       // the coordinate system; empty: none is written
    bool keepSrs = false; // with no wkt, the system the sidecar declares stays
    // The placement GDAL then takes before the picture's own and any world file; without it the
    // sidecar's old one goes, so that the world file counts.
    std::optional<GeoTransform> geoTransform;
};

struct MergedAuxXml {
    QByteArray text;
    bool removedGeoTransform = false; // GDAL would have placed a JPEG by it, not by the world file
    bool removedSrs = false;
    bool empty = false; // nothing left to declare: no sidecar is wanted
};

// The sidecar holding wkt as the picture's coordinate system, as GDAL writes it. An existing
// sidecar keeps its other elements as they are; its coordinate system and placement go. Throws
// SidecarError when existing is not a GDAL sidecar.
MergedAuxXml mergeAuxXml(const QByteArray& existing, const QByteArray& wkt);
// The same for any placement: the elements written first, then every other element of existing
// byte for byte.
MergedAuxXml mergeAuxXml(const QByteArray& existing, const AuxXmlPlacement& placement);

// The coordinate system an existing sidecar declares (its SRS element's text), empty when it
// declares none. Throws SidecarError when existing is not a GDAL sidecar.
QByteArray declaredSrs(const QByteArray& existing);

// The system a WKT names, described as describeDeclaredSystem does.
QString describeWkt(const QByteArray& wkt);

} // namespace quivel
