#pragma once
// The steps between the three stored points and the files on disk: what is wrong with the points
// and what lies beside the picture (found as values, for the capture to ask about), the files to
// write once the user has answered, and writing them so that the user learns what happened.

#include "georef/affine.h"
#include "georef/coordinate_systems.h"
#include "georef/geotiff.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quivel {

// Something found wrong before anything is written: what to tell the user, and what correcting
// it means.
struct Problem {
    QString text;
    int point = -1; // the point (0 to 2) whose coordinates to type again; -1: the system to choose
};

// The typed coordinates lie outside the chosen system's area: the text names the systems that
// hold them. Nothing for "aucun" or coordinates that fit.
std::optional<Problem> outsideSystem(const CoordinateSystem& system, const ControlPoints& points);

// The north-up terms misplace point 2 or 3 by more than a click: the misfits and the turn they
// imply, the mirror warning when it also applies. point is the first point misplaced.
std::optional<Problem> misfit(const ControlPoints& points, const WorldFileTerms& northUp);

// The terms to write place the picture turned over or mirrored.
std::optional<Problem> mirrored(const WorldFileTerms& terms, bool northUp);

// The terms to write give pixels that are not square, or axes that are not perpendicular: the
// sizes each way and the coordinate most likely mistyped, with the value that would square them.
std::optional<Problem> pixelsNotScanned(const ControlPoints& points, const WorldFileTerms& terms);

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

// What lies beside the picture that the user settles before the plan is made.
struct FilesFound {
    QStringList competing;  // world files GIS read instead of ours, in the order GDAL tries them
    QString declaringSrs;   // with "aucun", a sidecar that declares a system, or empty
    QString declaredSystem; // that system, described
};

// Looks beside picture for the world files that would win over worldFile and, with "aucun", for
// a sidecar that declares a system. Changes nothing and asks nothing; a sidecar that cannot be
// read is left for planFiles to refuse.
FilesFound findFilesBeside(const QString& picture, const QString& worldFile,
                           const CoordinateSystem& system);

// What the user decided about the files found.
struct FileAnswers {
    QStringList rewritten;           // the competing files to write the same lines into
    bool keepDeclaredSystem = false; // the system the sidecar declares stays
};

// Everything to write beside the picture, prepared before any file changes: the world file, the
// competing ones the answers let us rewrite, the sidecar merged with the one there (its declared
// system kept when the answers say so). A picture with its own georeferencing gets the placement
// in its sidecar too, where GDAL reads it first. Asks nothing.
WritePlan planFiles(const QString& picture, const QString& worldFile, const QByteArray& text,
                    const CoordinateSystem& system,
                    const std::optional<EmbeddedGeoreferencing>& embedded = std::nullopt,
                    const FileAnswers& answers = {});

// Checks that every file can be written before the first one changes, then writes each whole (or
// removes it), in order. Throws WorldFileError naming each file not written and why, and, when a
// later file fails (a disk that fills up), the files already written.
void writePlannedFiles(const std::vector<PlannedFile>& files);

// "Fichier Traité", then the files written, the pixel size and the coordinate system.
QString doneMessage(const WritePlan& plan, const WorldFileTerms& terms,
                    const CoordinateSystem& system);

} // namespace quivel
