#include "georef/FrmTraitement.h"

#include "app/application.h"
#include "app/navy.h"
#include "georef/capture_points.h"
#include "georef/capture_questions.h"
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
    const Variables& v = app_.vars;
    const int point = v.CorrectedPoint >= 0 ? v.CorrectedPoint : v.PointCount;
    ui_->lblPoint->setText(
        pointName(point) +
        QStringLiteral("\nPixel : colonne %1, ligne %2").arg(v.PickX).arg(v.PickY));
    if (v.CorrectedPoint >= 0) {
        // The values as stored, in a form the fields read back exactly.
        ui_->Text3->setText(
            QString::number(v.GroundX.at(point), 'f', QLocale::FloatingPointShortest));
        ui_->Text4->setText(
            QString::number(v.GroundY.at(point), 'f', QLocale::FloatingPointShortest));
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

    Variables& v = app_.vars;
    const bool correcting = v.CorrectedPoint >= 0;
    const int i = correcting ? v.CorrectedPoint : v.PointCount;
    v.PixelX.at(i) = v.PickX;
    v.PixelY.at(i) = v.PickY;
    v.GroundX.at(i) = *groundX;
    v.GroundY.at(i) = *groundY;
    MsgBox(QStringLiteral("Point %1 mis en mémoire !!!").arg(i + 1), vbInformation);
    v.CorrectedPoint = -1;
    if (!correcting)
        v.PointCount = static_cast<std::int16_t>(i + 1);

    navy& main = app_.navy();
    CaptureStep next;
    if (i == 0 && v.PickingActive && settleSystemOfFirstPoint(v))
        next = {CaptureStep::CorrectPoint, 0};
    if (!v.PickingActive) {
        // A point corrected once all three were stored: the checks run again.
        main.showStoredPoints(3);
        next = v.WriteWorldFile();
    } else if (v.PointCount == 1) {
        main.showStoredPoints(1);
        main.setWindowTitle(promptTitle(1));
    } else if (v.PointCount == 2) {
        main.showStoredPoints(2);
        main.setWindowTitle(promptTitle(2));
    } else if (v.PointCount == 3) {
        v.PointCount = 0;
        v.PickingActive = VbFalse;
        // The finished capture's three points stay marked so the user can check them.
        main.showStoredPoints(3);
        next = v.WriteWorldFile();
    }
    main.setEnabled(true);
    Unload();
    main.reviseCapture(next);
}

// Closing without "Valider" stores nothing: the capture waits for another click for the same point.
// Closing a correction keeps the point as it was stored; once the three points are stored, nothing
// is written.
void FrmTraitement::Form_Unload(int& /*cancel*/) {
    app_.vars.CorrectedPoint = -1;
    app_.navy().forgetClickedPoint();
    app_.navy().setEnabled(true);
}

} // namespace quivel
