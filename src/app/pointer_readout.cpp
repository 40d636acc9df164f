/*
 * Turns pointer positions in twips over the picture widget into picture pixels, and from them
 * feeds the status readout, the loupe and the cursor. moved and follow both store the pixel, work
 * out the crossing a click would snap to, then redraw the readout and loupe. clickedAt recomputes
 * both for the click itself. The pixel, snap, Shift state and last viewport position are kept
 * between calls so that follow can redo the work when the picture moves under a still pointer.
 */
#include "app/pointer_readout.h"

#include "georef/capture_points.h"
#include "georef/ground_reference.h"
#include "picture/picture.h"
#include "viewer/image_control.h"
#include "viewer/loupe.h"
#include "viewer/navigator.h"
#include "viewer/readout.h"
#include "viewer/view_rules.h"

#include <QFileInfo>

namespace quivel {

PointerReadout::PointerReadout(const ViewState& view, Variables& vars, ImageControl& image,
                               QWidget& viewport, Readout& readout, Loupe& loupe,
                               const Navigator& navigator, QAction& snapToggle)
    : view_(view), vars_(vars), image_(image), viewport_(viewport), readout_(readout),
      loupe_(loupe), navigator_(navigator), snapper_(snapToggle, view, image) {}

void PointerReadout::moved(double X, double Y, bool shiftHeld) {
    pickAt(X, Y);
    // With no picture shown (a zero base size), the pixel, Shift state and position keep their old
    // values and nothing is redrawn.
    if (!pictureShown())
        return;
    pixel_ = QPoint(vars_.PickX, vars_.PickY);
    shiftHeld_ = shiftHeld;
    // The position is kept in viewport coordinates so that follow can map it back onto the image
    // widget after the widget has moved.
    inViewport_ = image_.mapTo(&viewport_, QPointF(twipsToPixels(X), twipsToPixels(Y)));
    snapUnderPointer();
    showReadout();
    showLoupe();
}

ClickedPixel PointerReadout::clickedAt(double X, double Y, bool shiftHeld) {
    pickAt(X, Y); // the pixel under the click, even if no movement came before it
    const QPoint pixel(vars_.PickX, vars_.PickY);
    // Snapped afresh: the capture, the setting or the picture may have changed since the last move.
    return clickedPixel(pixel, pictureShown() ? snapper_.near(pixel, shiftHeld) : std::nullopt);
}

void PointerReadout::snapUnderPointer() {
    snap_.reset();
    // A snap is looked for only during a capture; otherwise snap_ stays empty and the loupe draws
    // no crossing.
    if (vars_.PickingActive && pixel_)
        snap_ = snapper_.near(*pixel_, shiftHeld_);
}

void PointerReadout::follow() {
    if (!pixel_ || !pictureShown())
        return;
    const QPointF onImage = image_.mapFrom(&viewport_, inViewport_);
    // If the picture has moved away from under the still pointer, this is handled as if the
    // pointer had left it.
    if (!QRectF(image_.rect()).contains(onImage)) {
        left();
        return;
    }
    pixel_ = QPoint(pixelUnderPointer(pixelsToTwips(onImage.x()), vars_.PointerScaleX,
                                      image_.width(), view_.BaseWidth),
                    pixelUnderPointer(pixelsToTwips(onImage.y()), vars_.PointerScaleY,
                                      image_.height(), view_.BaseHeight));
    snapUnderPointer();
    showReadout();
    showLoupe();
}

void PointerReadout::pickAt(double X, double Y) {
    if (!pictureShown())
        return;
    // The pixel is narrowed to the 16-bit type of PickX and PickY.
    vars_.PickX = static_cast<std::int16_t>(
        pixelUnderPointer(X, vars_.PointerScaleX, image_.width(), view_.BaseWidth));
    vars_.PickY = static_cast<std::int16_t>(
        pixelUnderPointer(Y, vars_.PointerScaleY, image_.height(), view_.BaseHeight));
}

void PointerReadout::left() {
    pixel_.reset();
    snap_.reset();
    loupe_.hide();
    showReadout();
}

void PointerReadout::showCaptureState() {
    // The world file is read again at each capture change; when nothing is read, ground_ stays
    // empty and the readout shows no ground coordinates.
    ground_ = readWorldFileTerms(vars_.WorldFileName);
    const bool picking = vars_.PickingActive != 0;
    image_.setCursor(picking ? Qt::CrossCursor : Qt::ArrowCursor);
    if (!picking)
        loupe_.hide();
    showReadout();
}

void PointerReadout::showReadout() {
    ReadoutState state;
    state.zoom = view_.ZoomFactor;
    state.pixel = pixel_;
    if (ground_ && pixel_) {
        state.ground = groundOfPixel(*ground_, *pixel_);
        state.groundDecimals = groundDecimals(*ground_);
        state.worldFileName = QFileInfo(vars_.WorldFileName).fileName();
    }
    if (vars_.PickingActive)
        state.prompt = pointPrompt(vars_.PointCount);
    readout_.display(state);
}

void PointerReadout::showLoupe() {
    const std::shared_ptr<const Picture>& picture = image_.picture();
    if (!vars_.PickingActive || !picture || !pixel_) {
        loupe_.hide();
        return;
    }
    // The lines reach past the loupe's corners whatever their angle.
    const double reach = 1.5 * (Loupe::Radius + 1);
    loupe_.showAt(*picture, *pixel_, inViewport_.toPoint(), navigator_.visibleArea(),
                  snap_ ? std::optional(loupeCrossing(*snap_, reach)) : std::nullopt);
}

} // namespace quivel
