#pragma once
// The window frames, the background every window shares, and where windows go on the desktop.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>

class QWidget;

namespace quivel {

// Narrow title bar with only a close box, not sizable, no taskbar entry.
void makeFixedToolWindow(QWidget& window);
// Thin fixed border, no title bar at all. The border lies around the window's design size.
void makePlainFixedFrame(QWidget& window);
// The common background picture, unscaled from the top-left corner of the widget.
void applyBackground(QWidget& widget);

// The top-left corner of a frame of this size centred in area.
QPoint centredIn(QSize frame, QRect area);
// Where a frame asked to stand at frame.topLeft() goes so that it lies wholly inside area, moved as
// little as possible; a frame larger than the area keeps its top-left corner (and title bar) in it.
QPoint keptInside(QRect frame, QRect area);

// Where a window's frame goes, from the frame's size and the screen's available area.
using Placement = std::function<QPoint(QSize frame, QRect area)>;
// Places a top-level window by its frame. The window manager's frame is known only once it has
// framed the window, so the placement runs now with the frame as far as it is known, and again the
// first time the window is exposed.
void placeOnScreen(QWidget& window, Placement where);
// Places a top-level window so that its frame is centred on its screen.
void centreOnScreen(QWidget& window);

// Shows a secondary window the way the user expects one over a disabled main window: owned by (so
// kept above) the owner, active, with the keyboard; when it goes, the owner is activated again.
void showOwned(QWidget& window, QWidget& owner);
// The window a message box speaks for: the secondary window shown last while it is still open,
// otherwise the active window if it is enabled (none when no window of the program is active).
QWidget* windowInUse();
// Brings a window to the front with the keyboard.
void activate(QWidget& window);

} // namespace quivel
