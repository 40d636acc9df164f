#pragma once
// The main window: the viewport with the picture, the scroll bars and the menus.

#include "core/runtime.h"
#include "georef/worldfile.h"
#include "picture/picture_load.h"
#include "ui/form.h"

#include <QMainWindow>
#include <QPointF>
#include <QSize>
#include <memory>
#include <optional>

namespace Ui {
class navy;
}

namespace quivel {

class Application;
class LoadProgress;
class Loupe;
class Navigator;
class PictureOpening;
class Readout;
class RecentFiles;
struct Picture;
struct Variables;

class navy : public FormOf<QMainWindow> {
    Q_OBJECT
  public:
    explicit navy(Application& app);
    ~navy() override;

    // Shows the window at its design size, centred on the screen.
    void showCentred();

    double ZoomFactor = 1.0; // displayed size / natural size, a running product of the steps
    VbBoolean ImageOpen = VbFalse;
    std::int16_t BaseWidth = 0; // natural size of the open picture
    std::int16_t BaseHeight = 0;

    // What the markers show besides the clicked point: the first `count` stored points.
    void showStoredPoints(int count);
    // The clicked point's marker goes once its dialog closes (stored points keep theirs).
    void forgetClickedPoint();
    // Opens again what the end of a capture asks to correct: a point's coordinate dialog, or the
    // instruction window to choose the system.
    void reviseCapture(const CaptureStep& next);

    // The one way a picture is opened, whatever names it (the dialog, the command line, a drop,
    // the recent files): the same question, the same all-or-nothing load, the same messages.
    void openPictureFile(const QString& path);
    // A picture is being loaded: the view shows its rows as they come.
    bool loading() const;
    // What loads a picture, on a worker thread; tests put a hand on the decoder's progress here.
    PictureLoader pictureLoader = loadPicture;

    void ArrangeView();
    void DrawCurrentMarker();
    void Form_Paint();

    void mnuOuvrir_Click();
    void mnuTraitement_Click();
    void mnuQuitter_Click();
    void mnuZoomp_Click();
    void mnuZoomm_Click();
    void mnuZoomEq_Click();
    void mnuAbout_Click();
    void mnuZoomAjuste_Click();
    void mnuAnnulerPoint_Click();
    void mnuAbandonner_Click();
    void HScroll1_Change();
    void HScroll1_Scroll();
    void VScroll1_Change();
    void VScroll1_Scroll();
    void Image1_MouseMove(int Button, int Shift, double X, double Y);
    void Image1_MouseDown(int Button, int Shift, double X, double Y);

  protected:
    void Form_Load() override;
    void Form_Resize();

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Runs a handler for user input: nothing gets through while a secondary window is open.
    void onInput(const std::function<void()>& handler);
    void schedulePaint();
    void moveImage();
    void placePicture();
    // Keeps PickX, PickY on the picture pixel under a pointer position in twips.
    void pickAt(double X, double Y);
    void refreshMarkers();
    // pointer: where the view is pointed at, from the view's corner; that picture pixel stays
    // under it. Without one the view's centre stays.
    void zoomTo(double zoom, std::optional<QPointF> pointer = std::nullopt);
    void zoomAtPointer(int steps, QPointF pointerOnPicture);
    bool confirmReplace();
    void openChosen(const QString& path);
    // The readout, the loupe and the cursor follow the capture's state.
    void showCaptureState();
    // The commands' enabled state, derived from the view's and the capture's state alone.
    void updateActions();
    void showReadout();
    void showLoupe();
    void followPointer();
    // Opens the coordinate dialog for the pixel in PickX, PickY.
    void openPointDialog();
    bool refusedWhileLoading();
    void pictureOpened(const QString& path, std::shared_ptr<const Picture> picture,
                       bool shownWhileLoading);
    // Shows a picture as an open does: new names and title, natural size, top-left corner, no
    // points.
    void showOpened(const QString& path, std::shared_ptr<const Picture> picture, int readyRows);
    struct ViewState;
    ViewState savedViewState() const;
    void restore(const ViewState& state);
    QSize naturalSize() const { return QSize(BaseWidth, BaseHeight); }
    Variables& vars();

    Application& app_;
    std::unique_ptr<Ui::navy> ui_;
    bool paintPending_ = false;
    int storedPointsShown_ = 0;
    std::optional<QPoint> clickedPoint_;
    std::optional<QPoint> pointerPixel_;
    std::optional<WorldFileTerms> ground_; // the world file beside the picture
    QPointF pointerInViewport_;            // where the pointer last moved, in the viewport
    Readout* readout_;
    Loupe* loupe_;
    Navigator* navigator_;
    RecentFiles* recentFiles_;
    LoadProgress* loadProgress_;
    QWidget* corner_;
    std::unique_ptr<PictureOpening> opening_;
    bool captureAfterLoad_ = false;
    bool captureAsked_ = false; // while the load that was asked to end in a capture settles
};

} // namespace quivel
