#pragma once
// The steps between the three stored points and the files on disk that need the user: a misfit
// to settle, a coordinate system that cannot be right, competing world files to overwrite.

#include "georef/affine.h"
#include "georef/coordinate_systems.h"
#include "georef/geotiff.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace quivel {

// Warns when the typed coordinates lie outside the chosen system's area.
void warnIfOutsideSystem(const CoordinateSystem& system, const ControlPoints& points);

// The terms to write: the north-up ones when they fit the points, otherwise the user's choice
// between the exact affine and the north-up terms. Nothing when the user cancels.
std::optional<WorldFileTerms> chooseTerms(const ControlPoints& points,
                                          const WorldFileTerms& northUp, const QString& worldFile);

struct PlannedFile {
    QString path;
    QByteArray text;
    bool remove = false; // the file goes instead
};

struct WritePlan {
    std::vector<PlannedFile> files;  // ours first
    QString removedGeoTransformFrom; // a sidecar whose placement goes, or empty
    QString placedInSidecar;         // a TIFF placed by its sidecar, its own tags left, or empty
    QString embeddedSystem;          // with "aucun", the system such a TIFF declares
    QString removedSrsFrom;          // with "aucun", a sidecar whose system goes, or empty
    QString keptSrsFrom;             // with "aucun", a sidecar whose system the user keeps
    QString keptSystem;              // that system, described
};

// Everything to write beside the picture, prepared before any file changes: the world file, the
// competing ones the user lets us rewrite, the sidecar merged with the one there. A picture with
// its own georeferencing gets the placement in its sidecar too, where GDAL reads it first.
WritePlan planFiles(const QString& picture, const QString& worldFile, const QByteArray& text,
                    const CoordinateSystem& system,
                    const std::optional<EmbeddedGeoreferencing>& embedded = std::nullopt);

// Writes the planned file whole, or removes it. Throws WorldFileError.
void carryOut(const PlannedFile& file);

// "Fichier Traité", then the files written, the pixel size and the coordinate system.
QString doneMessage(const WritePlan& plan, const WorldFileTerms& terms,
                    const CoordinateSystem& system);

} // namespace quivel
