#pragma once
// What the main window shows of its picture, as one value: the commands' states are derived from
// it, and an open that fails puts it back whole.

#include "core/runtime.h"

#include <QSize>
#include <cstdint>

namespace quivel {

struct ViewState {
    double ZoomFactor = 1.0; // displayed size / natural size, a running product of the steps
    VbBoolean ImageOpen = VbFalse;
    std::int16_t BaseWidth = 0; // natural size of the open picture
    std::int16_t BaseHeight = 0;

    QSize naturalSize() const { return QSize(BaseWidth, BaseHeight); }
};

// Which of the view's and the capture's commands can be chosen.
struct CommandStates {
    bool zoom = false;      // Zoom +, Zoom -, Zoom =, Zoom ajusté
    bool undoPoint = false; // Reprendre le point précédent
    bool abandon = false;   // Abandonner le traitement, which also stops a load
};

CommandStates commandStates(const ViewState& view, bool capturing, bool loading);

} // namespace quivel
