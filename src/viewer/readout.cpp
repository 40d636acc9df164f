/*
 * Turns a ReadoutState into the French status line and keeps it inside the label's width.
 * readoutFields builds the fields in order, fitReadout drops them from the end until the rest
 * fits, and Readout::fit shows what is kept and puts the dropped fields in the tooltip. Readout
 * keeps the last state and fits it again whenever the state changes or the label is resized.
 * Notices from tell cover the line for a few seconds through the status bar's own message.
 */
#include "viewer/readout.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>

namespace quivel {
namespace {

constexpr int NoticeMilliseconds = 6000;
const QString Separator = QStringLiteral("   ");

QString french(double value, int decimals) {
    return QLocale(QLocale::French, QLocale::France).toString(value, 'f', decimals);
}

} // namespace

QStringList readoutFields(const ReadoutState& state) {
    QStringList fields;
    if (state.pixel)
        fields << QStringLiteral("Pixel : colonne %1, ligne %2")
                      .arg(state.pixel->x())
                      .arg(state.pixel->y());
    // Ground X and Y, and the world file's name below, appear only while a pixel is under the
    // pointer, even if a ground point is set.
    const bool ground = state.pixel && state.ground;
    if (ground)
        fields << QStringLiteral("X = %1  Y = %2")
                      .arg(french(state.ground->x(), state.groundDecimals),
                           french(state.ground->y(), state.groundDecimals));
    const double percent = state.zoom * 100;
    // Below 10 % the zoom keeps one decimal: zoom 0.05 reads "5,0 %", zoom 1.5 reads "150 %".
    fields << QStringLiteral("Zoom : %1 %").arg(french(percent, percent < 10 ? 1 : 0));
    if (!state.prompt.isEmpty())
        fields << state.prompt;
    if (ground && !state.worldFileName.isEmpty())
        fields << QStringLiteral("Calage (%1)").arg(state.worldFileName);
    return fields;
}

QString readoutText(const ReadoutState& state) {
    return readoutFields(state).join(Separator);
}

FittedReadout fitReadout(const QStringList& fields, int width,
                         const std::function<int(const QString&)>& textWidth) {
    FittedReadout fitted;
    qsizetype kept = fields.size();
    // Fields are dropped from the end until the joined line fits. If even the first field alone is
    // too wide, kept reaches 0: the line is empty and every field goes into the tooltip.
    while (kept > 0 && textWidth(fields.first(kept).join(Separator)) > width)
        --kept;
    fitted.shown = fields.first(kept).join(Separator);
    fitted.dropped = fields.mid(kept);
    return fitted;
}

Readout::Readout(QWidget* parent) : QStatusBar(parent), label_(new QLabel(this)) {
    setSizeGripEnabled(false);
    // The line never widens the window, which would move the view under the pointer: it leaves out
    // what does not fit.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label's width changes without a call to display, so its resize events are watched to fit
    // again.
    label_->installEventFilter(this);
    addWidget(label_, 1);
    // With the default state, the only field is "Zoom : 100 %".
    fit();
}

void Readout::display(const ReadoutState& state) {
    state_ = state;
    fit();
}

QString Readout::text() const {
    return readoutText(state_);
}

QString Readout::shownText() const {
    return label_->text();
}

void Readout::tell(const QString& notice) {
    showMessage(notice, NoticeMilliseconds);
}

bool Readout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && event->type() == QEvent::Resize)
        fit();
    return QStatusBar::eventFilter(watched, event);
}

void Readout::fit() {
    const QFontMetrics metrics = label_->fontMetrics();
    const FittedReadout fitted =
        fitReadout(readoutFields(state_), label_->contentsRect().width(),
                   [&](const QString& text) { return metrics.horizontalAdvance(text); });
    label_->setText(fitted.shown);
    // Dropped fields go one per line in the tooltip, which is empty when everything fits.
    label_->setToolTip(fitted.dropped.join(QLatin1Char('\n')));
}

} // namespace quivel
