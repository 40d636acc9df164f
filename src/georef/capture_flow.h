#pragma once
// The capture from the menu to the files: the instructions, the three points with their
// coordinate dialogs, taking a point back, abandoning, and the end with its questions and its
// corrections. The state stays in Variables, where the world-file writer reads it; the windows
// are reached through CaptureView.

#include "georef/clicked_pixel.h"
#include "georef/variables.h"

#include <QPoint>
#include <QPointF>
#include <QString>
#include <functional>
#include <optional>

namespace quivel {

class WholeSheetCheck;

// What the capture asks of the window the points are clicked in.
class CaptureView {
  public:
    virtual ~CaptureView() = default;

    // The markers of the first `count` stored points.
    virtual void showStoredPoints(int count) = 0;
    // The marker of the point just clicked, at the point it takes (in picture pixels).
    virtual void DrawCurrentMarker(QPointF at) = 0;
    // The clicked point's marker goes once its dialog closes (stored points keep theirs).
    virtual void forgetClickedPoint() = 0;
    virtual void showTitle(const QString& title) = 0;
    // The readout, the loupe, the cursor and the commands follow the capture's state.
    virtual void showCaptureState() = 0;
    // A passing word in the status line.
    virtual void tell(const QString& text) = 0;
    // The window goes quiet while the instructions or a coordinate dialog are open...
    virtual void openInstructions() = 0;
    // ...pixel: the one the dialog is for, which it opens near.
    virtual void openPointDialog(QPoint pixel) = 0;
    // ...and takes input again when they close.
    virtual void giveBack() = 0;
    // What looks for the printed grid's crossings before the files are written; none: no check.
    virtual WholeSheetCheck* sheetCheck() { return nullptr; }
};

// The coordinate dialog's point, as it opens.
struct DialogPoint {
    int index = 0; // 0 to 2
    ClickedPixel pixel;
    std::optional<QPointF> ground; // when correcting, the coordinates stored
};

class CaptureFlow {
  public:
    // view: the window the capture shows itself in, made when first asked for.
    CaptureFlow(Variables& vars, std::function<CaptureView&()> view)
        : v_(vars), view_(std::move(view)) {}
    // Points are being taken.
    bool running() const { return v_.PickingActive != 0; }

    // The menu's command: checks that a capture can start, then opens the instructions.
    void start();
    // "Suivant >>": the first point is awaited, or once all three are stored the checks run again
    // in the system now chosen. Returns what to open next once the instructions are closed.
    CaptureStep systemChosen();
    void instructionsClosed();

    // A click on the picture while points are taken: the point the dialog stores.
    void pointClicked(const ClickedPixel& clicked);
    DialogPoint dialogPoint() const;
    // "Valider": stores the point and, after the third or after a correction, writes the files.
    // Returns what to open next once the dialog is closed.
    CaptureStep pointTyped(double groundX, double groundY);
    void pointDialogClosed();
    // Opens again what the end of a capture asks to correct: a point's coordinate dialog, or the
    // instructions to choose the system.
    void continueWith(const CaptureStep& next);

    // Takes back the last point stored.
    void undoPoint();
    // Ends the capture, once the user confirms, without writing anything.
    void abandon();

  private:
    void openPointDialog(const ClickedPixel& clicked);

    Variables& v_;
    std::function<CaptureView&()> view_;
    ClickedPixel clicked_; // of the open coordinate dialog
};

} // namespace quivel
