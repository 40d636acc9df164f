#include "app/load_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace quivel {

LoadProgress::LoadProgress(QWidget* parent)
    : QWidget(parent), label_(new QLabel(this)), bar_(new QProgressBar(this)),
      cancel_(new QPushButton(QStringLiteral("Annuler"), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_, 1);
    layout->addWidget(bar_);
    layout->addWidget(cancel_);
    // A long file name is cut at the window's edge rather than widening the window.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label_->setMinimumWidth(0);
    bar_->setObjectName(QStringLiteral("barChargement"));
    bar_->setFixedWidth(120);
    bar_->setTextVisible(false);
    cancel_->setObjectName(QStringLiteral("cmdAnnulerChargement"));
    // The view keeps the keyboard: the button is for the mouse, Esc cancels from the keyboard.
    cancel_->setFocusPolicy(Qt::NoFocus);
    connect(cancel_, &QPushButton::clicked, this, &LoadProgress::cancelRequested);
    hide();
}

void LoadProgress::start(const QString& fileName) {
    label_->setText(QStringLiteral("Ouverture de %1…").arg(fileName));
    bar_->setRange(0, 0); // busy until the header gives the picture's height
    cancel_->setEnabled(true);
    show();
}

void LoadProgress::setRows(int done, int total) {
    if (total <= 0)
        return;
    bar_->setRange(0, total);
    bar_->setValue(std::min(done, total));
}

void LoadProgress::cancelling() {
    label_->setText(QStringLiteral("Annulation…"));
    cancel_->setEnabled(false);
}

void LoadProgress::stop() {
    hide();
}

} // namespace quivel
