#include "georef/cmdInfo.h"

#include "app/application.h"
#include "app/navy.h"
#include "ui/window_style.h"
#include "ui_cmdInfo.h"

namespace quivel {

cmdInfo::cmdInfo(Application& app) : app_(app), ui_(std::make_unique<Ui::cmdInfo>()) {
    ui_->setupUi(this);
    makeFixedToolWindow(*this);
    applyBackground(*this);
    connect(ui_->cmdSuivant, &QPushButton::clicked, this,
            [this] { guarded([this] { cmdSuivant_Click(); }); });
}

cmdInfo::~cmdInfo() = default;

void cmdInfo::cmdSuivant_Click() {
    app_.vars.PointCount = 0;
    app_.vars.PickingActive = VbTrue;
    app_.navy().showStoredPoints(0);
    app_.navy().setEnabled(true);
    Unload();
}

void cmdInfo::Form_Unload(int& /*cancel*/) {
    app_.navy().setEnabled(true);
}

} // namespace quivel
