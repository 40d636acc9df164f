#include "georef/FrmTraitement.h"

#include "app/application.h"
#include "georef/capture_points.h"
#include "georef/number_input.h"
#include "ui/window_style.h"
#include "ui_FrmTraitement.h"

#include <QLocale>
#include <QShortcut>
#include <QSignalBlocker>

namespace quivel {
namespace {

TypedNumber fieldValue(const QLineEdit& field) {
    return readTypedNumber(field.text());
}

} // namespace

FrmTraitement::FrmTraitement(Application& app)
    : app_(app), ui_(std::make_unique<Ui::FrmTraitement>()) {
    ui_->setupUi(this);
    makeFixedToolWindow(*this);
    applyBackground(*this);
    connect(ui_->Text3, &QLineEdit::textChanged, this,
            [this] { guarded([this] { Text3_Change(); }); });
    connect(ui_->Text4, &QLineEdit::textChanged, this,
            [this] { guarded([this] { Text4_Change(); }); });
    connect(ui_->cmdValider, &QPushButton::clicked, this,
            [this] { guarded([this] { cmdValider_Click(); }); });
    // Enter in a field or on the focused button presses "Valider".
    ui_->cmdValider->setAutoDefault(true);
    for (QLineEdit* field : {ui_->Text3, ui_->Text4})
        connect(field, &QLineEdit::returnPressed, ui_->cmdValider, &QPushButton::click);
    // Esc drops the click, as the close box does.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
}

FrmTraitement::~FrmTraitement() = default;

void FrmTraitement::Form_Load() {
    // Made at the click, so the point and the pixel are the ones this dialog is for.
    const DialogPoint point = app_.capture.dialogPoint();
    ui_->lblPoint->setText(pointName(point.index) + u'\n' + pixelLine(point.pixel));
    if (point.ground) {
        // The values as stored, in a form the fields read back exactly.
        ui_->Text3->setText(
            QString::number(point.ground->x(), 'f', QLocale::FloatingPointShortest));
        ui_->Text4->setText(
            QString::number(point.ground->y(), 'f', QLocale::FloatingPointShortest));
    }
    ui_->cmdValider->setFocus();
}

void FrmTraitement::Text3_Change() {
    testField(*ui_->Text3);
}
void FrmTraitement::Text4_Change() {
    testField(*ui_->Text4);
}

void FrmTraitement::testField(QLineEdit& field) {
    if (fieldValue(field).legal)
        return;
    MsgBox(QStringLiteral("Caractère illégal !"), vbCritical);
    {
        // Emptying the field is our doing, not the user's: it is not tested (and told) again.
        const QSignalBlocker quiet(field);
        field.clear();
    }
    field.setFocus();
}

void FrmTraitement::cmdValider_Click() {
    // A field holding only a sign has no number yet, like an empty one.
    const std::optional<double> groundX = fieldValue(*ui_->Text3).value;
    const std::optional<double> groundY = fieldValue(*ui_->Text4).value;
    if (!groundX || !groundY) {
        MsgBox(QStringLiteral("Tous les champs doivent être remplis !"), vbCritical);
        return;
    }

    const CaptureStep next = app_.capture.pointTyped(*groundX, *groundY);
    Unload();
    app_.capture.continueWith(next);
}

void FrmTraitement::Form_Unload(int& /*cancel*/) {
    app_.capture.pointDialogClosed();
}

} // namespace quivel
