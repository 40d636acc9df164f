#include "app/view_state.h"

namespace quivel {

// Zooming needs a picture. The capture's own commands exist only while it runs; Esc also stops a
// load.
CommandStates commandStates(const ViewState& view, bool capturing, bool loading) {
    return {.zoom = view.ImageOpen != 0, .undoPoint = capturing, .abandon = capturing || loading};
}

} // namespace quivel
