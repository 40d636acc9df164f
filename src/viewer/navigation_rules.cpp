/*
 * Pure arithmetic for moving about a zoomed picture, with no widget state: each function takes
 * sizes, positions and zoom factors and returns bar values, a step count, a scroll distance, a
 * refusal message or a loupe corner. scrollKeepingPointer works one axis at a time through
 * keepAxis. fitZoomSteps builds each candidate factor with zoomAfterSteps and tests it with
 * zoomedSize.
 */
#include "viewer/navigation_rules.h"

#include "viewer/view_rules.h"

#include <algorithm>
#include <cmath>

namespace quivel {
namespace {

// New bar value for one axis. picture is the fractional picture coordinate under the pointer, and
// target scales it to the new extent. Example: natural 100, old extent 200, new 400, pointer 50,
// scroll 50: picture = 100*100/200 = 50, target = 50*400/100 - 50 = 150, and pixelAt(150) =
// floor(200*100/400) = 50, the same pixel.
int keepAxis(double pointer, int scroll, int natural, int oldExtent, int newExtent) {
    // A zero or negative extent would divide by zero below, so the bars are left as they were.
    if (natural <= 0 || oldExtent <= 0 || newExtent <= 0)
        return scroll;
    const double picture = (pointer + scroll) * natural / oldExtent;
    const double pixel = std::clamp(std::floor(picture), 0.0, natural - 1.0);
    const double target = picture * newExtent / natural - pointer;
    const auto pixelAt = [&](double s) {
        return std::clamp(std::floor((pointer + s) * natural / newExtent), 0.0, natural - 1.0);
    };
    // Rounding is tried first, then floor and ceil, because rounding alone can land on a
    // neighbouring picture pixel. The first candidate that keeps the same pixel wins; if none
    // does, the rounded value is used.
    for (const double candidate : {std::round(target), std::floor(target), std::ceil(target)})
        if (pixelAt(candidate) == pixel)
            return static_cast<int>(candidate);
    return static_cast<int>(std::round(target));
}

// True only when zoomedSize accepts the factor and the result lies within view on both axes, so a
// refused zoom never fits.
bool fits(QSize natural, double zoom, QSize view) {
    const std::optional<QSize> size = zoomedSize(natural, zoom);
    return size && size->width() <= view.width() && size->height() <= view.height();
}

} // namespace

QPoint scrollKeepingPointer(QPointF pointer, QPoint scroll, QSize natural, QSize oldDisplayed,
                            QSize newDisplayed) {
    return {keepAxis(pointer.x(), scroll.x(), natural.width(), oldDisplayed.width(),
                     newDisplayed.width()),
            keepAxis(pointer.y(), scroll.y(), natural.height(), oldDisplayed.height(),
                     newDisplayed.height())};
}

double zoomAfterSteps(int steps) {
    double zoom = 1.0;
    // Only one of the two loops runs, chosen by the sign of steps; zero steps gives exactly 1.0.
    for (int i = 0; i < steps; ++i)
        zoom *= ZoomStep;
    for (int i = 0; i > steps; --i)
        zoom /= ZoomStep;
    return zoom;
}

int fitZoomSteps(QSize natural, QSize view) {
    // An empty picture or view gives 0 steps, that is natural size.
    if (natural.isEmpty() || view.isEmpty())
        return 0;
    // Enough steps either way to cross the whole 1..32767 range from any natural size.
    constexpr int Reach = 120;
    int steps = -Reach;
    bool found = false;
    // Every step in the range is tried and the last k that fits is kept, not the first one found.
    for (int k = -Reach; k <= Reach; ++k) {
        if (fits(natural, zoomAfterSteps(k), view)) {
            steps = k;
            found = true;
        }
    }
    if (found)
        return steps;
    // Not even the smallest allowed view fits: the smallest one the picture allows.
    for (int k = -Reach; k <= 0; ++k)
        if (zoomedSize(natural, zoomAfterSteps(k)))
            return k;
    return 0;
}

// At least one pixel per notch, even for a view narrower than WheelFractionOfView. Example: an
// 800-pixel view gives 100 per notch, so 1.5 notches scroll 150.
int wheelScrollPixels(double notches, int viewExtent) {
    const int perNotch = std::max(1, viewExtent / WheelFractionOfView);
    return static_cast<int>(std::lround(notches * perNotch));
}

QString zoomRefusal(QSize natural, double zoom) {
    // Rounded as the displayed size would be, so the test sees the real result. Too large is
    // reported before too small.
    const double width = std::nearbyint(natural.width() * zoom);
    const double height = std::nearbyint(natural.height() * zoom);
    if (width > MaxDisplayedExtent || height > MaxDisplayedExtent)
        return QStringLiteral("Zoom refusé : l'image affichée dépasserait %1 pixels de côté.")
            .arg(MaxDisplayedExtent);
    if (width < 1 || height < 1)
        return QStringLiteral("Zoom refusé : l'image affichée ferait moins d'un pixel de côté.");
    return {};
}

QPoint loupePosition(QPoint pointer, QSize loupeSize, QRect area, int gap) {
    // Each axis is placed on its own. Example: pointer 900, extent 200, gap 16, area 0..1000:
    // 900+16+200 passes the end, and 900-16-200 = 684 is at least 0, so the result is 684.
    const auto axis = [gap](int p, int extent, int low, int high) {
        if (p + gap + extent <= high)
            return p + gap;
        if (p - gap - extent >= low)
            return p - gap - extent;
        // Neither side has room: the side with more, still clear of the pointer.
        return high - p > p - low ? p + gap : p - gap - extent;
    };
    // right()+1 and bottom()+1 give exclusive ends, because QRect's right and bottom are the last
    // pixels inside.
    return {axis(pointer.x(), loupeSize.width(), area.left(), area.right() + 1),
            axis(pointer.y(), loupeSize.height(), area.top(), area.bottom() + 1)};
}

} // namespace quivel
