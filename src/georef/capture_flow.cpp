#include "georef/capture_flow.h"

#include "files/file_write.h"
#include "georef/capture_points.h"
#include "georef/capture_questions.h"
#include "ui/modal.h"

#include <QDir>

namespace quivel {

void CaptureFlow::start() {
    // 1. One capture at a time, on a chosen picture, once the user confirms.
    if (running()) {
        MsgBox(QStringLiteral("Un fichier est en cours de traitement"), vbOKOnly);
        return;
    }
    if (v_.ImageFileName.isEmpty()) {
        MsgBox(QStringLiteral("Il faut choisir une image avant !!!"), vbCritical);
        return;
    }
    if (MsgBox(QStringLiteral("Commencer le traitement ?"), vbYesNo) == vbNo)
        return;
    // 2. Told now rather than after the third point; the points can still be taken and written
    // once the folder is mended.
    try {
        checkWritable(v_.WorldFileName);
    } catch (const FileWriteError& e) {
        if (MsgBox(QStringLiteral("Le fichier « %1 » ne pourra pas être écrit : %2\nCommencer "
                                  "quand même ?")
                       .arg(QDir::toNativeSeparators(v_.WorldFileName), e.message()),
                   vbYesNo | vbExclamation) == vbNo)
            return;
    }
    // 3. The instructions, where the system is chosen.
    view_().openInstructions();
    view_().showTitle(promptTitle(0));
}

CaptureStep CaptureFlow::systemChosen() {
    if (v_.ChoosingSystemAgain) {
        // The points are all stored: the checks run again in the system now chosen.
        v_.ChoosingSystemAgain = VbFalse;
        return v_.WriteWorldFile(view_().sheetCheck());
    }
    v_.PointCount = 0;
    v_.PickingActive = VbTrue;
    view_().showStoredPoints(0);
    view_().giveBack();
    return {};
}

// Closed from its title bar while the system is chosen again: nothing is written.
void CaptureFlow::instructionsClosed() {
    v_.ChoosingSystemAgain = VbFalse;
    view_().giveBack();
}

void CaptureFlow::pointClicked(const ClickedPixel& clicked) {
    v_.PickX = static_cast<std::int16_t>(clicked.pixel.x());
    v_.PickY = static_cast<std::int16_t>(clicked.pixel.y());
    view_().DrawCurrentMarker(clicked.at);
    openPointDialog(clicked);
}

void CaptureFlow::openPointDialog(const ClickedPixel& clicked) {
    clicked_ = clicked;
    view_().openPointDialog(clicked.pixel);
}

DialogPoint CaptureFlow::dialogPoint() const {
    DialogPoint point;
    point.index = v_.CorrectedPoint >= 0 ? v_.CorrectedPoint : v_.PointCount;
    point.pixel = clicked_;
    if (v_.CorrectedPoint >= 0)
        point.ground = QPointF(v_.GroundX.at(point.index), v_.GroundY.at(point.index));
    return point;
}

CaptureStep CaptureFlow::pointTyped(double groundX, double groundY) {
    // 1. The point stored, and said so.
    const bool correcting = v_.CorrectedPoint >= 0;
    const int i = correcting ? v_.CorrectedPoint : v_.PointCount;
    v_.PixelX.at(i) = clicked_.at.x();
    v_.PixelY.at(i) = clicked_.at.y();
    v_.PixelOnCrossing.at(i) = clicked_.crossing;
    v_.GroundX.at(i) = groundX;
    v_.GroundY.at(i) = groundY;
    MsgBox(QStringLiteral("Point %1 mis en mémoire !!!").arg(i + 1), vbInformation);
    v_.CorrectedPoint = -1;
    if (!correcting)
        v_.PointCount = static_cast<std::int16_t>(i + 1);

    // 2. Point 1 is checked against the chosen system at once.
    CaptureStep next;
    if (i == 0 && running() && settleSystemOfFirstPoint(v_))
        next = {CaptureStep::CorrectPoint, 0};
    // 3. The next point asked for, or after the third (or a correction once all three were
    // stored) the files written. The finished capture's points stay marked for the user to check.
    if (!running()) {
        view_().showStoredPoints(3);
        next = v_.WriteWorldFile(view_().sheetCheck());
    } else if (v_.PointCount == 1 || v_.PointCount == 2) {
        view_().showStoredPoints(v_.PointCount);
        view_().showTitle(promptTitle(v_.PointCount));
    } else if (v_.PointCount == 3) {
        v_.PointCount = 0;
        v_.PickingActive = VbFalse;
        view_().showStoredPoints(3);
        next = v_.WriteWorldFile(view_().sheetCheck());
    }
    view_().giveBack();
    return next;
}

// Closing without "Valider" stores nothing: the capture waits for another click for the same point.
// Closing a correction keeps the point as it was stored; once the three points are stored, nothing
// is written.
void CaptureFlow::pointDialogClosed() {
    v_.CorrectedPoint = -1;
    view_().forgetClickedPoint();
    view_().giveBack();
}

void CaptureFlow::continueWith(const CaptureStep& next) {
    switch (next.kind) {
    case CaptureStep::Done:
        return;
    case CaptureStep::CorrectPoint: {
        const auto i = std::size_t(next.point);
        v_.CorrectedPoint = static_cast<std::int16_t>(next.point);
        const QPointF stored(v_.PixelX.at(i), v_.PixelY.at(i));
        v_.PickX = static_cast<std::int16_t>(qRound(stored.x()));
        v_.PickY = static_cast<std::int16_t>(qRound(stored.y()));
        openPointDialog({QPoint(v_.PickX, v_.PickY), stored, v_.PixelOnCrossing.at(i)});
        return;
    }
    case CaptureStep::ChooseSystem:
        v_.ChoosingSystemAgain = VbTrue;
        view_().openInstructions();
        return;
    }
}

void CaptureFlow::undoPoint() {
    if (!running())
        return;
    if (v_.PointCount == 0) {
        view_().tell(QStringLiteral("Aucun point à reprendre : le premier point n'est pas encore "
                                    "pris."));
        return;
    }
    v_.PointCount = static_cast<std::int16_t>(v_.PointCount - 1);
    view_().showStoredPoints(v_.PointCount);
    view_().showTitle(promptTitle(v_.PointCount));
    view_().showCaptureState();
}

void CaptureFlow::abandon() {
    if (!running())
        return;
    if (MsgBox(QStringLiteral("Abandonner le traitement ? Aucun fichier ne sera écrit."),
               vbYesNo) == vbNo)
        return;
    v_.PickingActive = VbFalse;
    v_.PointCount = 0;
    view_().showStoredPoints(0);
    view_().showTitle(pictureTitle(v_.ImageFileName));
    view_().showCaptureState();
}

} // namespace quivel
