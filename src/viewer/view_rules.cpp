#include "viewer/view_rules.h"

#include <algorithm>
#include <cmath>

namespace quivel {

ViewLayout computeViewLayout(QSize client, QSize displayed, int barThickness, int border) {
    ViewLayout layout;
    // Showing one bar narrows the other axis, so settle the pair (three passes always suffice).
    for (int pass = 0; pass < 3; ++pass) {
        const int width = client.width() - border - (layout.vBarVisible ? barThickness : 0);
        const int height = client.height() - border - (layout.hBarVisible ? barThickness : 0);
        layout.view = QSize(std::max(0, width), std::max(0, height));
        layout.hBarVisible = displayed.width() > layout.view.width();
        layout.vBarVisible = displayed.height() > layout.view.height();
    }
    const int width = client.width() - border - (layout.vBarVisible ? barThickness : 0);
    const int height = client.height() - border - (layout.hBarVisible ? barThickness : 0);
    layout.view = QSize(std::max(0, width), std::max(0, height));
    layout.hMax = layout.hBarVisible ? displayed.width() - layout.view.width() : 0;
    layout.vMax = layout.vBarVisible ? displayed.height() - layout.view.height() : 0;
    return layout;
}

namespace {
int recentreAxis(int scroll, int view, int oldExtent, int newExtent) {
    if (oldExtent <= 0)
        return 0;
    const double centre = (scroll + view / 2.0) / oldExtent;
    return static_cast<int>(std::lround(centre * newExtent - view / 2.0));
}
} // namespace

QPoint recentredScroll(QPoint scroll, QSize view, QSize oldDisplayed, QSize newDisplayed) {
    return {recentreAxis(scroll.x(), view.width(), oldDisplayed.width(), newDisplayed.width()),
            recentreAxis(scroll.y(), view.height(), oldDisplayed.height(), newDisplayed.height())};
}

int pixelUnderPointer(double twips, double twipsPerPixel, int displayed, int natural) {
    if (natural <= 0 || displayed <= 0 || twipsPerPixel <= 0)
        return 0;
    // The whole displayed pixel holding the position, then the picture pixel drawn on it.
    const double column = std::floor(twips / twipsPerPixel);
    const double pixel = std::floor(column * natural / displayed);
    if (!(pixel >= 0))
        return 0;
    return static_cast<int>(std::min<double>(pixel, natural - 1));
}

constexpr double SamplingShortfall = 1.0 / 1024;

double devicePixelCentre(double position, double origin, double devicePixelRatio) {
    // The margin absorbs the rounding of a position that lies on a device pixel's corner.
    const double device = std::floor((position + origin) * devicePixelRatio + 1e-6);
    // The scaled drawing steps through the picture in fixed point, which falls a hair short of
    // each centre: a centre right on the edge between two pixels shows the first.
    return (device + 0.5 - SamplingShortfall) / devicePixelRatio - origin;
}

double displayedPixelCentre(double pixel, int displayed, int natural) {
    if (natural <= 0 || displayed <= 0)
        return 0;
    // The first displayed pixel showing a picture pixel p is the smallest x with x * natural /
    // displayed >= p: ceil(p * displayed / natural), in whole numbers.
    const auto firstShowing = [&](long long p) {
        const long long scaled = p * displayed;
        return static_cast<double>(scaled >= 0 ? (scaled + natural - 1) / natural
                                               : -((-scaled) / natural));
    };
    const long long p = std::llround(pixel);
    return (firstShowing(p) + firstShowing(p + 1)) / 2;
}

QPointF pictureToViewport(QPointF pixel, QSize natural, QSize displayed, QPoint scroll) {
    if (natural.isEmpty() || displayed.isEmpty())
        return {};
    return {(pixel.x() + 0.5) * displayed.width() / natural.width() - scroll.x(),
            (pixel.y() + 0.5) * displayed.height() / natural.height() - scroll.y()};
}

QPointF viewportToPicture(QPointF position, QSize natural, QSize displayed, QPoint scroll) {
    if (natural.isEmpty() || displayed.isEmpty())
        return {};
    return {(position.x() + scroll.x()) * natural.width() / displayed.width() - 0.5,
            (position.y() + scroll.y()) * natural.height() / displayed.height() - 0.5};
}

int firstDisplayedRowShowing(int rows, int natural, int displayed) {
    if (rows <= 0 || natural <= 0)
        return 0;
    if (rows >= natural)
        return displayed;
    // Displayed row y shows floor(y * natural / displayed), which is below rows exactly while
    // y * natural < rows * displayed.
    return int((qint64(rows) * displayed + natural - 1) / natural);
}

std::optional<QSize> zoomedSize(QSize natural, double zoom) {
    const double width = std::nearbyint(natural.width() * zoom);
    const double height = std::nearbyint(natural.height() * zoom);
    const auto inRange = [](double v) { return v >= 1 && v <= MaxDisplayedExtent; };
    if (!inRange(width) || !inRange(height))
        return std::nullopt;
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

} // namespace quivel
