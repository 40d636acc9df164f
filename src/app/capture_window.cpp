#include "app/capture_window.h"

#include "app/application.h"
#include "app/point_markers.h"
#include "georef/FrmTraitement.h"
#include "georef/cmdInfo.h"
#include "ui/window_style.h"
#include "viewer/readout.h"

namespace quivel {

CaptureWindow::CaptureWindow(Application& app, QWidget& main, PointMarkers& markers,
                             Readout& readout, WholeSheetCheck& sheet,
                             std::function<void()> showState)
    : app_(app), main_(main), markers_(markers), readout_(readout), sheet_(sheet),
      showState_(std::move(showState)) {}

void CaptureWindow::showStoredPoints(int count) {
    markers_.showStored(count);
}

void CaptureWindow::DrawCurrentMarker(QPointF at) {
    markers_.showClicked(at);
}

void CaptureWindow::forgetClickedPoint() {
    markers_.forgetClicked();
}

void CaptureWindow::showTitle(const QString& title) {
    main_.setWindowTitle(title);
}

void CaptureWindow::tell(const QString& text) {
    readout_.tell(text);
}

void CaptureWindow::openInstructions() {
    main_.setEnabled(false);
    showOwned(app_.cmdInfo(), main_);
}

void CaptureWindow::openPointDialog(QPoint pixel) {
    main_.setEnabled(false);
    // The pixel numbers are used as twips, so the dialog opens near the screen's top-left corner;
    // a click far out on a large scan must not put it off the screen.
    auto& dialog = app_.FrmTraitement();
    const QPoint asked(qRound(twipsToPixels(pixel.x())), qRound(twipsToPixels(pixel.y())));
    placeOnScreen(dialog, [asked](QSize frame, QRect area) {
        return keptInside({asked, frame}, area);
    });
    showOwned(dialog, main_);
}

void CaptureWindow::giveBack() {
    main_.setEnabled(true);
}

} // namespace quivel
