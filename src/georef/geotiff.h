#pragma once
// A TIFF's own georeferencing: the GeoTIFF tags GDAL reads before any world file beside it.

#include <QString>
#include <optional>

namespace quivel {

struct EmbeddedGeoreferencing {
    int epsg = 0; // the system's code in the GeoKeys, 0 when none is given
    QString name; // the citation the GeoKeys give the system, may be empty
};

// What the file at path declares when it is a TIFF with a tie point, a pixel scale, a
// transformation matrix or a GeoKey directory; nothing for any other file, also one that cannot
// be read.
std::optional<EmbeddedGeoreferencing> readEmbeddedGeoreferencing(const QString& path);

// "Lambert II étendu (EPSG:27572)", "WGS 84 (EPSG:4326)", or "système non déclaré".
QString describeEmbedded(const EmbeddedGeoreferencing& embedded);

// Tells, before a capture on the picture named pictureName, that it carries a georeferencing of
// its own, which system it declares, and where the capture's placement then goes.
QString georeferencedPictureNote(const EmbeddedGeoreferencing& embedded,
                                 const QString& pictureName);

} // namespace quivel
