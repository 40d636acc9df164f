#pragma once
// The whole-sheet check as the capture and the menu run it: the crossings looked for on the
// picture by whoever holds it, and what the answer means for the three points.

#include "georef/affine.h"
#include "georef/crossing_check.h"

#include <QSize>
#include <optional>

namespace quivel {

// Runs checkCrossings over the picture shown, off the interface thread, while the user sees its
// progress and may cancel.
class WholeSheetCheck {
  public:
    virtual ~WholeSheetCheck() = default;
    // Nothing when the user cancelled or no picture is shown.
    virtual std::optional<CrossingCheck> run(const WorldFileTerms& terms, double spacing) = 0;
};

// The three points' terms place the crossings more than this far off on average: worth a question.
constexpr double CheckQuestionPixels = 1.0;
// Fewer crossings than this say too little about a whole sheet to refit on.
constexpr int FewestCrossingsToRefit = 6;

// The point (0 to 2) whose typed coordinates lie farthest from where the refitted terms put its
// pixel, in picture pixels: the one most likely mistyped.
int mostMisplacedPoint(const ControlPoints& points, const WorldFileTerms& refitted);

// The step to check a world file on when no typed coordinates tell the printed grid: the one the
// grid shows at over the whole sheet. A printed grid whose step divides it puts a crossing at each
// of its crossings. Nothing when the terms have no inverse.
std::optional<double> sheetGridStep(const WorldFileTerms& terms, QSize pictureSize);

} // namespace quivel
