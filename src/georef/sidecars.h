#pragma once
// The files GIS read beside a picture: world files that GDAL prefers to ours, and the .aux.xml
// that declares the picture's coordinate system.

#include "ui/runtime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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

struct MergedAuxXml {
    QByteArray text;
    bool removedGeoTransform = false; // GDAL would have placed a JPEG by it, not by the world file
};

// The sidecar holding wkt as the picture's coordinate system, as GDAL writes it. An existing
// sidecar keeps its other elements as they are; its coordinate system and placement go. Throws
// SidecarError when existing is not a GDAL sidecar.
MergedAuxXml mergeAuxXml(const QByteArray& existing, const QByteArray& wkt);

} // namespace quivel
