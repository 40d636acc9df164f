#pragma once
// What follows the pointer over the picture: the picture pixel under it (PickX, PickY, the one a
// click takes), the status line's readout of that pixel and its ground coordinates, and during a
// capture the loupe and the crossing a click would take.

#include "app/crossing_snapper.h"
#include "app/view_state.h"
#include "georef/clicked_pixel.h"
#include "georef/variables.h"
#include "georef/worldfile.h"

#include <QPoint>
#include <QPointF>
#include <optional>

class QAction;
class QWidget;

namespace quivel {

class ImageControl;
class Loupe;
class Navigator;
class Readout;

class PointerReadout {
  public:
    // image: the picture's widget inside viewport; view: the window's, read at each use;
    // snapToggle: the menu item that turns snapping to crossings on and off.
    PointerReadout(const ViewState& view, Variables& vars, ImageControl& image, QWidget& viewport,
                   Readout& readout, Loupe& loupe, const Navigator& navigator, QAction& snapToggle);

    // The pointer moved over the picture, to a position in twips on it, Shift held or not.
    void moved(double X, double Y, bool shiftHeld = false);
    // A click at a position in twips during a capture: the pixel under it, or the crossing near.
    ClickedPixel clickedAt(double X, double Y, bool shiftHeld);
    // Keeps PickX, PickY on the picture pixel under a pointer position in twips.
    void pickAt(double X, double Y);
    // The picture moved under a pointer that did not: the readout and the loupe show the pixel now
    // under it, the one a click there would take. PickX and PickY wait for the pointer's next move.
    void follow();
    // The pointer left the picture, or the picture under it changed.
    void left();
    void forget() {
        pixel_.reset();
        snap_.reset();
    }
    // The capture started, ended or moved on: the cursor and the loupe follow it, and as it may
    // have just written the world file, the ground coordinates are read afresh.
    void showCaptureState();
    void showReadout();
    void showLoupe();

  private:
    bool pictureShown() const { return view_.BaseWidth > 0 && view_.BaseHeight > 0; }
    // Once for each position of the pointer: the loupe shows what a click there would take.
    void snapUnderPointer();

    const ViewState& view_;
    Variables& vars_;
    ImageControl& image_;
    QWidget& viewport_;
    Readout& readout_;
    Loupe& loupe_;
    const Navigator& navigator_;
    CrossingSnapper snapper_;
    std::optional<QPoint> pixel_;          // under the pointer
    std::optional<CrossingSnap> snap_;     // a click at pixel_ would take
    bool shiftHeld_ = false;               // at the pointer's last move
    std::optional<WorldFileTerms> ground_; // the world file beside the picture
    QPointF inViewport_;                   // where the pointer last moved, in the viewport
};

} // namespace quivel
