/*
 * Finds which of the three points refitted terms disagree with most, and picks a grid step for
 * looking for crossings over the whole picture when no typed coordinates give one. Both map
 * between ground and picture through pictureAt and groundGrid.
 */
#include "georef/sheet_check.h"

#include "georef/ground_grid.h"

#include <QLineF>
#include <algorithm>

namespace quivel {

int mostMisplacedPoint(const ControlPoints& points, const WorldFileTerms& refitted) {
    int worst = 0;
    double worstPixels = -1;
    for (int i = 0; i < 3; ++i) {
        const ControlPoint& p = points[size_t(i)];
        const std::optional<QPointF> typedAt = pictureAt(refitted, QPointF(p.groundX, p.groundY));
        // Terms that cannot place a ground point make point 0 the answer.
        if (!typedAt)
            return 0;
        const double pixels = QLineF(*typedAt, QPointF(p.pixelX, p.pixelY)).length();
        if (pixels > worstPixels) {
            worst = i;
            worstPixels = pixels;
        }
    }
    return worst;
}

std::optional<double> sheetGridStep(const WorldFileTerms& terms, QSize pictureSize) {
    // The sheet runs from the outer edge of pixel (0, 0), half a pixel before its centre, to the
    // outer edge of the last pixel.
    const QRectF sheet(-0.5, -0.5, pictureSize.width(), pictureSize.height());
    const std::optional<GroundGrid> grid = groundGrid(terms, sheet);
    if (!grid)
        return std::nullopt;
    // The coarser step when the two differ: it keeps crossings on both lines of a printed grid.
    return std::max(grid->stepX, grid->stepY);
}

} // namespace quivel
