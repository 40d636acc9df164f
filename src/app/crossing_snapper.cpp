/*
 * Ties the snap menu item to its stored setting, and answers which crossing a click would take
 * from the image's decoded rows at the view's zoom.
 */
#include "app/crossing_snapper.h"

#include "georef/clicked_pixel.h"
#include "ui/settings.h"
#include "viewer/image_control.h"

#include <QAction>

namespace quivel {
namespace {

const QString SnapKey = QStringLiteral("traitement/accrocherCroisements");

} // namespace

CrossingSnapper::CrossingSnapper(QAction& toggle, const ViewState& view, const ImageControl& image)
    : toggle_(toggle), view_(view), image_(image) {
    toggle_.setCheckable(true);
    // Checked when nothing is stored yet; each later toggle writes the new state back.
    toggle_.setChecked(appSettings().value(SnapKey, true).toBool());
    QObject::connect(&toggle_, &QAction::toggled,
                     [](bool on) { appSettings().setValue(SnapKey, on); });
}

bool CrossingSnapper::snapping() const {
    return toggle_.isChecked();
}

std::optional<CrossingSnap> CrossingSnapper::near(QPoint pixel, bool shiftHeld) const {
    const std::shared_ptr<const Picture>& picture = image_.picture();
    if (!snapping() || shiftHeld || !picture)
        return std::nullopt;
    return crossingNear(*picture, image_.readyRows(), pixel, view_.ZoomFactor);
}

} // namespace quivel
