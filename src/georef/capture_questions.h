#pragma once
// The questions a capture asks about what it found wrong before writing, and after a write that
// failed: the user corrects, writes anyway or writes nothing, and a failure keeps the points.

#include "georef/sheet_check.h"
#include "georef/variables.h"
#include "georef/world_file_steps.h"

#include <optional>

namespace quivel {

// The terms to write once every problem found is settled: the north-up ones, or the exact affine
// when the user turns the map. Nothing when the user writes nothing or corrects (then next says
// what to correct). Throws WorldFileError when the turned terms cannot be computed.
std::optional<WorldFileTerms> settleProblems(const ControlPoints& points,
                                             const WorldFileTerms& northUp,
                                             const CoordinateSystem& system,
                                             const QString& worldFile, CaptureStep& next);

// Looks for the crossings of the grid the typed coordinates were read on (when they show one);
// when the terms place them more than CheckQuestionPixels off on average, asks whether to write
// the terms refitted on them, the three points' terms, correct the point most likely mistyped (left
// in next), or write nothing. Returns the terms to write, or nothing.
std::optional<WorldFileTerms> settleCrossings(WholeSheetCheck& check, const ControlPoints& points,
                                              const WorldFileTerms& terms,
                                              const CoordinateSystem& system, CaptureStep& next);

// Asks about what lies beside the picture, in this order: for each competing world file whether
// it gets the same lines too (if not, the user is told GIS will place the picture by it), then,
// with "aucun", whether the system a sidecar declares goes (if not, the user is told GIS will
// place the picture in it).
FileAnswers askAboutFilesFound(const FilesFound& found, const QString& worldFile);

// Writes the planned files; after a failure offers to try again (once the folder is mended), to
// copy the lines to the clipboard, or to give up. True once every file is written.
bool writeKeepingThePoints(const WritePlan& plan);

// Point 1 just stored outside the chosen system's area: offers the system its coordinates fit
// (which then becomes the capture's and the remembered one), or to type them again. True when
// point 1 is to be typed again.
bool settleSystemOfFirstPoint(Variables& v);

} // namespace quivel
