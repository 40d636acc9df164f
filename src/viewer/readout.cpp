#include "viewer/readout.h"

#include <QLabel>
#include <QLocale>

namespace quivel {
namespace {

constexpr int NoticeMilliseconds = 6000;

QString french(double value, int decimals) {
    return QLocale(QLocale::French, QLocale::France).toString(value, 'f', decimals);
}

} // namespace

QString readoutText(const ReadoutState& state) {
    QStringList parts;
    const double percent = state.zoom * 100;
    parts << QStringLiteral("Zoom : %1 %").arg(french(percent, percent < 10 ? 1 : 0));
    if (state.pixel)
        parts << QStringLiteral("Pixel : colonne %1, ligne %2")
                     .arg(state.pixel->x())
                     .arg(state.pixel->y());
    if (state.pixel && state.ground)
        parts << QStringLiteral("X = %1  Y = %2 (%3)")
                     .arg(french(state.ground->x(), state.groundDecimals),
                          french(state.ground->y(), state.groundDecimals), state.worldFileName);
    if (!state.prompt.isEmpty())
        parts << state.prompt;
    return parts.join(QStringLiteral("   "));
}

Readout::Readout(QWidget* parent) : QStatusBar(parent), label_(new QLabel(this)) {
    setSizeGripEnabled(false);
    // A long line is cut at the window's edge: the readout never widens the window, which would
    // move the view under the pointer.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(label_, 1);
    label_->setText(readoutText(state_));
}

void Readout::display(const ReadoutState& state) {
    state_ = state;
    label_->setText(readoutText(state_));
}

QString Readout::text() const {
    return label_->text();
}

void Readout::tell(const QString& notice) {
    showMessage(notice, NoticeMilliseconds);
}

} // namespace quivel
