#pragma once
// The viewer's arithmetic: where the bars go, which picture pixel lies under the pointer and how
// large a zoomed picture is drawn.

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <optional>

namespace quivel {

struct ViewLayout {
    bool hBarVisible = false;
    bool vBarVisible = false;
    int hMax = 0; // scroll range of each bar: displayed extent less visible extent, 0 when hidden
    int vMax = 0;
    QSize view; // how much of the picture the client area shows
};

// A bar shows exactly when the picture does not fit beside the other bar (if that one shows).
// border is the viewport frame before the picture on the left and top.
ViewLayout computeViewLayout(QSize client, QSize displayed, int barThickness, int border);

// Offset that keeps the picture point at the centre of the view at the centre after a resize of the
// displayed picture from oldDisplayed to newDisplayed; clamped to 0..max later by the bars.
QPoint recentredScroll(QPoint scroll, QSize view, QSize oldDisplayed, QSize newDisplayed);

// The picture pixel under a pointer position given in twips from the displayed picture's corner:
// the displayed pixel holding it, x, shows floor(x x natural / displayed), kept inside the picture.
// This is the exact inverse of how the picture is drawn.
int pixelUnderPointer(double twips, double twipsPerPixel, int displayed, int natural);

// A display scaled by devicePixelRatio draws each device pixel with the whole pixel under its
// centre, so the pointer, whose exact position is a device pixel's corner, points at the pixel
// under that centre. position: the pointer from a widget's corner, origin: the widget's corner in
// its window (the device pixels' grid starts at the window's corner), both in pixels.
double devicePixelCentre(double position, double origin, double devicePixelRatio);

// Where picture pixel `pixel` shows, in displayed pixels: the centre of the whole displayed pixels
// that show it.
double displayedPixelCentre(double pixel, int displayed, int natural);

// Where a point of the picture (a pixel's index at its centre) lies in the viewport, continuously:
// picture pixel p fills the displayed span from p x displayed / natural to (p + 1) x displayed /
// natural, moved by the scroll offset; the viewport's whole pixel x covers x to x + 1.
QPointF pictureToViewport(QPointF pixel, QSize natural, QSize displayed, QPoint scroll);
// The inverse: the picture point under a viewport position.
QPointF viewportToPicture(QPointF position, QSize natural, QSize displayed, QPoint scroll);

// The first displayed row, of `displayed`, that shows a picture row at or below `rows` (rows
// [0, rows) of `natural` being ready): the rows above it show only ready rows.
int firstDisplayedRowShowing(int rows, int natural, int displayed);

constexpr double ZoomStep = 1.1;
constexpr int MaxDisplayedExtent = 32767;

// round(natural x zoom) on each axis, or nothing when a side would leave 1..32767 pixels.
std::optional<QSize> zoomedSize(QSize natural, double zoom);

} // namespace quivel
