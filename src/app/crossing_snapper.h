#pragma once
// Which crossing a click during a capture would take: the menu's « Accrocher aux croisements »,
// kept from one run to the next, Shift held for the raw pixel, and the picture as far as it is
// decoded, seen at the view's zoom.

#include "app/view_state.h"
#include "georef/crossing_snap.h"

#include <QPoint>
#include <optional>

class QAction;

namespace quivel {

class ImageControl;

class CrossingSnapper {
  public:
    // toggle: the checkable menu item, checked from the settings and kept there when changed.
    CrossingSnapper(QAction& toggle, const ViewState& view, const ImageControl& image);

    bool snapping() const;
    // The crossing near picture pixel; nothing when snapping is off, Shift is held or the
    // picture shows none there.
    std::optional<CrossingSnap> near(QPoint pixel, bool shiftHeld) const;

  private:
    QAction& toggle_;
    const ViewState& view_;
    const ImageControl& image_;
};

} // namespace quivel
