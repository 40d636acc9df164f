#include "app/frmAbout.h"

#include "app/application.h"
#include "app/navy.h"
#include "app/registry.h"
#include "app/sysinfo.h"
#include "core/version.h"
#include "ui/window_style.h"
#include "ui_frmAbout.h"

#include <QKeyEvent>

namespace quivel {

frmAbout::frmAbout(Application& app) : app_(app), ui_(std::make_unique<Ui::frmAbout>()) {
    ui_->setupUi(this);
    makeFixedToolWindow(*this);
    applyBackground(*this);
    // Placed by its client area, not its frame.
    setGeometry(QRect(QPoint(2340 / TwipsPerPixel, 1890 / TwipsPerPixel), size()));
    ui_->cmdOK->setDefault(true);
    ui_->cmdOK->setAutoDefault(true);
    connect(ui_->cmdOK, &QPushButton::clicked, this,
            [this] { guarded([this] { cmdOK_Click(); }); });
    connect(ui_->cmdSysInfo, &QPushButton::clicked, this,
            [this] { guarded([this] { cmdSysInfo_Click(); }); });
}

frmAbout::~frmAbout() = default;

void frmAbout::Form_Load() {
    setWindowTitle(QStringLiteral("À propos de Quivel"));
    ui_->lblVersion->setText(QStringLiteral("Version " QUIVEL_VERSION));
    ui_->lblTitle->setText(QStringLiteral("Quivel"));
}

void frmAbout::cmdOK_Click() {
    app_.navy().setEnabled(true);
    Unload();
}

// The title bar's close box re-enables the main window exactly as "OK" does.
void frmAbout::Form_Unload(int& /*cancel*/) {
    app_.navy().setEnabled(true);
}

void frmAbout::cmdSysInfo_Click() {
    registry::Registry reg(registry::Hive::fromFile(app_.registryHive));
    StartSysInfo(reg);
}

// "OK" is both the default and the cancel button: Enter and Esc press it.
void frmAbout::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        ui_->cmdOK->click();
        return;
    }
    Form::keyPressEvent(event);
}

} // namespace quivel
