#pragma once
// The main window: the viewport with the picture, the scroll bars and the menus.

#include "app/application.h"
#include "app/view_state.h"
#include "core/runtime.h"
#include "picture/picture_load.h"
#include "ui/form.h"

#include <QMainWindow>
#include <QPointF>
#include <memory>
#include <optional>

namespace Ui {
class navy;
}

namespace quivel {

class CaptureWindow;
class GroundLayers;
class LoadProgress;
class Loupe;
class Navigator;
class PointMarkers;
class PointerReadout;
class PictureOpening;
class Readout;
class RecentFiles;
class ViewArea;
struct Picture;

// The view's state is a base of its own, so that its fields keep the window's names and an open's
// undo copies it whole.
class navy : public FormOf<QMainWindow>, public ViewState {
    Q_OBJECT
  public:
    explicit navy(Application& app);
    ~navy() override;

    // Shows the window at its design size, centred on the screen.
    void showCentred();

    // Where the capture shows itself.
    CaptureView& captureView();

    // The one way a picture is opened, whatever names it (the dialog, the command line, a drop,
    // the recent files): the same question, the same all-or-nothing load, the same messages.
    void openPictureFile(const QString& path);
    // A picture is being loaded: the view shows its rows as they come.
    bool loading() const;
    // What loads a picture, on a worker thread; tests put a hand on the decoder's progress here.
    PictureLoader pictureLoader = loadPicture;

    void ArrangeView();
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
    void wireOpening();
    void makeViewParts();
    void wireInput();
    // Runs a handler for user input: nothing gets through while a secondary window is open.
    void onInput(const std::function<void()>& handler) {
        if (isEnabled())
            guarded(handler);
    }
    void schedulePaint();
    void placePicture();
    // pointer: where the view is pointed at, from the view's corner; that picture pixel stays
    // under it. Without one the view's centre stays.
    void zoomTo(double zoom, std::optional<QPointF> pointer = std::nullopt);
    void zoomAtPointer(int steps, QPointF pointerOnPicture);
    bool confirmReplace();
    void openChosen(const QString& path);
    // The commands' enabled state, derived from the view's state and the capture's alone.
    void updateActions();
    // The readout, the loupe, the cursor and the commands follow the capture's state.
    void showCaptureState();
    // A capture asked for during a load: it waits for the load's end.
    bool waitedForLoad();
    bool refusedWhileLoading();
    void pictureOpened(const QString& path, std::shared_ptr<const Picture> picture,
                       bool shownWhileLoading);
    // Shows a picture as an open does: new names and title, natural size, top-left corner, no
    // points.
    void showOpened(const QString& path, std::shared_ptr<const Picture> picture, int readyRows);
    struct SavedView;
    SavedView savedView() const;
    void restore(const SavedView& saved);
    Variables& vars() { return app_.vars; }

    Application& app_;
    std::unique_ptr<Ui::navy> ui_;
    bool paintPending_ = false;
    Readout* readout_;
    Loupe* loupe_;
    Navigator* navigator_;
    std::unique_ptr<PointerReadout> pointer_;
    std::unique_ptr<PointMarkers> markers_;
    std::unique_ptr<ViewArea> area_;
    std::unique_ptr<CaptureWindow> captureWindow_;
    GroundLayers* groundLayers_;
    RecentFiles* recentFiles_;
    LoadProgress* loadProgress_;
    std::unique_ptr<PictureOpening> opening_;
    bool captureAfterLoad_ = false;
    bool captureAsked_ = false; // while the load that was asked to end in a capture settles
};

} // namespace quivel
