#pragma once
// The window frames and the background every window shares.

class QWidget;

namespace quivel {

// Narrow title bar with only a close box, not sizable, no taskbar entry.
void makeFixedToolWindow(QWidget& window);
// Thin fixed border, no title bar at all.
void makePlainFixedFrame(QWidget& window);
// The common background picture, unscaled from the top-left corner of the widget.
void applyBackground(QWidget& widget);
// Places a top-level window so that its frame is centred on its screen.
void centreOnScreen(QWidget& window);

} // namespace quivel
