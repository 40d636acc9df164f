#include "app/frmSplash.h"

#include "app/application.h"
#include "app/navy.h"
#include "core/version.h"
#include "ui/window_style.h"
#include "ui_frmSplash.h"

#include <QTimer>

namespace quivel {

frmSplash::frmSplash(Application& app)
    : app_(app), ui_(std::make_unique<Ui::frmSplash>()), timer_(new QTimer(this)) {
    ui_->setupUi(this);
    makePlainFixedFrame(*this);
    applyBackground(*this);
    timer_->setInterval(3000);
    // A coarse timer may fire up to 5 % early: the splash stays its full three seconds.
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { guarded([this] { Timer1_Timer(); }); });
    // The timer counts from the moment the window is loaded.
    timer_->start();
}

frmSplash::~frmSplash() = default;

void frmSplash::Form_Load() {
    ui_->lblVersion->setText(QStringLiteral("Version " QUIVEL_VERSION));
    ui_->lblVersion->adjustSize(); // the label sizes itself to its text
}

void frmSplash::showCentred() {
    show();
    centreOnScreen(*this);
}

void frmSplash::Timer1_Timer() {
    handingOver_ = true;
    Unload();
    app_.navy().showCentred();
    app_.openFileGivenAtStart();
}

void frmSplash::Form_Unload(int& /*cancel*/) {
    timer_->stop();
    // Closed by the system before its time: no main window will come, so the run ends.
    if (!handingOver_)
        app_.end();
}

} // namespace quivel
