#include "georef/cmdInfo.h"

#include "app/application.h"
#include "georef/coordinate_systems.h"
#include "georef/geotiff.h"
#include "ui/window_style.h"
#include "ui_cmdInfo.h"

#include <QFileInfo>
#include <QShortcut>

namespace quivel {

cmdInfo::cmdInfo(Application& app) : app_(app), ui_(std::make_unique<Ui::cmdInfo>()) {
    ui_->setupUi(this);
    if (const auto& embedded = app_.vars.PictureGeoreferencing) {
        // Said before any point is taken: the user may want to keep the picture's own placement.
        ui_->lblGeoreference->setText(
            georeferencedPictureNote(*embedded, QFileInfo(app_.vars.ImageFileName).fileName()));
        ui_->lblGeoreference->show();
        setFixedSize(width(), ui_->lblGeoreference->geometry().bottom() + 8);
    }
    makeFixedToolWindow(*this);
    applyBackground(*this);
    connect(ui_->cmdSuivant, &QPushButton::clicked, this,
            [this] { guarded([this] { cmdSuivant_Click(); }); });
    // Enter presses "Suivant >>" wherever the focus is in the window.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, ui_->cmdSuivant,
                &QPushButton::click);

    const int remembered = rememberedCoordinateSystem();
    for (const auto& system : coordinateSystems()) {
        ui_->cboSysteme->addItem(
            system.epsg == NoCoordinateSystem ? system.name : describeSystem(system), system.epsg);
        if (system.epsg == remembered)
            ui_->cboSysteme->setCurrentIndex(ui_->cboSysteme->count() - 1);
    }
    cboSysteme_Click();
    // Only the user's choice is written back; showing the window reads the store alone.
    connect(ui_->cboSysteme, &QComboBox::currentIndexChanged, this, [this] {
        guarded([this] {
            cboSysteme_Click();
            rememberCoordinateSystem(app_.vars.CoordinateSystemEpsg);
        });
    });
}

void cmdInfo::cboSysteme_Click() {
    const int epsg = ui_->cboSysteme->currentData().toInt();
    app_.vars.CoordinateSystemEpsg = epsg;
    ui_->Label1->setText(instructionText(coordinateSystem(epsg)));
}

cmdInfo::~cmdInfo() = default;

void cmdInfo::cmdSuivant_Click() {
    const CaptureStep next = app_.capture.systemChosen();
    Unload();
    app_.capture.continueWith(next);
}

void cmdInfo::Form_Unload(int& /*cancel*/) {
    app_.capture.instructionsClosed();
}

} // namespace quivel
