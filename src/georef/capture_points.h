#pragma once
// The three control points a capture asks for, in order, and how each is named to the user.

#include "core/version.h"

#include <QString>

namespace quivel {

inline const QString MainTitle = QStringLiteral("Quivel Ver " QUIVEL_VERSION);

// The main window's title while a picture is open and no capture waits for a point.
QString pictureTitle(const QString& path);
// What the capture waits for while index points are stored (0, 1 or 2): "Prise du 1er Point…".
QString pointPrompt(int index);
// The main window's title while the capture waits for point index + 1.
QString promptTitle(int index);
// The point's short name for the coordinate dialog: "Point 2 : en haut à droite".
QString pointName(int index);

} // namespace quivel
