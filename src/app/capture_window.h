#pragma once
// The capture as the main window shows it: the markers, the title, the status line and the
// instruction and coordinate windows it opens over the main one.

#include "georef/capture_flow.h"

#include <functional>

class QWidget;

namespace quivel {

class Application;
class PointMarkers;
class Readout;

class CaptureWindow : public CaptureView {
  public:
    // showState: the main window's readout, loupe, cursor and commands follow the capture.
    // sheet: what checks the crossings before the files are written.
    CaptureWindow(Application& app, QWidget& main, PointMarkers& markers, Readout& readout,
                  WholeSheetCheck& sheet, std::function<void()> showState);

    void showStoredPoints(int count) override;
    void DrawCurrentMarker(QPointF at) override;
    void forgetClickedPoint() override;
    void showTitle(const QString& title) override;
    void showCaptureState() override { showState_(); }
    void tell(const QString& text) override;
    void openInstructions() override;
    void openPointDialog(QPoint pixel) override;
    void giveBack() override;
    WholeSheetCheck* sheetCheck() override { return &sheet_; }

  private:
    Application& app_;
    QWidget& main_;
    PointMarkers& markers_;
    Readout& readout_;
    WholeSheetCheck& sheet_;
    std::function<void()> showState_;
};

} // namespace quivel
