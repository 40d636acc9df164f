/*
 * Main window: it builds the status line, the open's progress and the view's parts, and routes
 * every menu command, scroll and mouse event to them, user input through onInput and other changes
 * through guarded. An open runs through PictureOpening: its signals show the first rows, add rows
 * as they decode and finally report the whole picture, and a snapshot of the view taken when it
 * starts can be put back. A capture asked for during a load is held in captureAfterLoad_, handed
 * to captureAsked_ when the load settles, and started once the picture is whole and the window
 * enabled. updateActions derives every command's state from the capture, the load and the open
 * picture.
 */
#include "app/navy.h"

#include "app/application.h"
#include "app/capture_window.h"
#include "app/file_drop.h"
#include "app/frmAbout.h"
#include "app/ground_layers.h"
#include "app/load_progress.h"
#include "app/open_dialog_filter.h"
#include "app/picture_opening.h"
#include "app/point_markers.h"
#include "app/pointer_readout.h"
#include "app/recent_files.h"
#include "app/view_area.h"
#include "georef/capture_points.h"
#include "georef/geotiff.h"
#include "georef/worldfile.h"
#include "picture/picture.h"
#include "ui/modal.h"
#include "ui/settings.h"
#include "ui/window_style.h"
#include "ui_navy.h"
#include "viewer/image_control.h"
#include "viewer/loupe.h"
#include "viewer/navigator.h"
#include "viewer/readout.h"
#include "viewer/view_rules.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QScrollBar>
#include <QTimer>

namespace quivel {

// Everything an open changes, as it was before.
struct navy::SavedView {
    // What restore puts back: the view area, the shared variables, the title and the markers
    // shown.
    ViewArea::Saved area;
    Variables vars;
    QString title;
    PointMarkers::Shown markers;
};

navy::navy(Application& app) : app_(app), ui_(std::make_unique<Ui::navy>()) {
    // The readout must exist before the progress it holds, and the view's parts before the pointer
    // and updateActions use them below.
    ui_->setupUi(this);
    readout_ = new Readout(this);
    setStatusBar(readout_);
    loadProgress_ = new LoadProgress(readout_);
    readout_->addPermanentWidget(loadProgress_);
    wireOpening();
    makeViewParts();
    wireInput();
    // The status line adds to the window: the client area keeps its own size.
    resize(ui_->client->size() +
           QSize(0, menuBar()->sizeHint().height() + readout_->sizeHint().height()));
    pointer_->showReadout();
    updateActions();
}

void navy::wireOpening() {
    // The factory snapshots the view each time it is called and returns the closure that brings
    // that snapshot back.
    opening_ = std::make_unique<PictureOpening>(
        app_, *loadProgress_, [this] { return [this, before = savedView()] { restore(before); }; });
    PictureOpening* const opening = opening_.get();
    connect(loadProgress_, &LoadProgress::cancelRequested, opening, &PictureOpening::cancel);
    connect(opening, &PictureOpening::firstRows, this, &navy::showOpened);
    connect(opening, &PictureOpening::moreRows, ui_->Image1, &ImageControl::setReadyRows);
    connect(opening, &PictureOpening::coarseRows, ui_->Image1, &ImageControl::setCoarseRows);
    // Settling refreshes the commands and moves a pending capture request into captureAsked_,
    // which pictureOpened consumes.
    connect(opening, &PictureOpening::settled, this, [this] {
        updateActions();
        captureAsked_ = std::exchange(captureAfterLoad_, false);
    });
    connect(opening, &PictureOpening::opened, this, &navy::pictureOpened);
    // Shared by the recent-files menu and by files dropped on the window.
    const auto open = [this](const QString& path) { onInput([&] { openPictureFile(path); }); };
    recentFiles_ = new RecentFiles(ui_->mnuRecents, open);
    new FileDrop(this, open);
}

void navy::makeViewParts() {
    loupe_ = new Loupe(ui_->Picture1);
    navigator_ = new Navigator(this, ui_->Picture1, ui_->Image1, ui_->HScroll1, ui_->VScroll1);
    navigator_->zoomAtPointer = [this](int steps, QPointF pointer) {
        onInput([&] { zoomAtPointer(steps, pointer); });
    };
    // While a capture runs, the left button takes points instead of panning.
    navigator_->leftButtonPans = [this] { return !app_.capture.running(); };
    pointer_ =
        std::make_unique<PointerReadout>(*this, vars(), *ui_->Image1, *ui_->Picture1, *readout_,
                                         *loupe_, *navigator_, *ui_->mnuAccrocher);
    markers_ = std::make_unique<PointMarkers>(*this, vars(), *ui_->Image1, *ui_->Picture1,
                                              *ui_->HScroll1, *ui_->VScroll1);
    // Made before the capture window, which is given a reference to it.
    groundLayers_ = new GroundLayers(app_, *this, *ui_->Picture1, *ui_->Image1);
    captureWindow_ = std::make_unique<CaptureWindow>(
        app_, *this, *markers_, *readout_, *groundLayers_, [this] { showCaptureState(); });
    applyBackground(*ui_->client);
    area_ = std::make_unique<ViewArea>(*this, vars(), *ui_->client, *ui_->Picture1, *ui_->Image1,
                                       *ui_->HScroll1, *ui_->VScroll1);
}

void navy::wireInput() {
    using Command = void (navy::*)();
    const std::pair<QAction*, Command> commands[] = {
        {ui_->mnuOuvrir, &navy::mnuOuvrir_Click},
        {ui_->mnuTraitement, &navy::mnuTraitement_Click},
        {ui_->mnuQuitter, &navy::mnuQuitter_Click},
        {ui_->mnuZoomp, &navy::mnuZoomp_Click},
        {ui_->mnuZoomm, &navy::mnuZoomm_Click},
        {ui_->mnuZoomEq, &navy::mnuZoomEq_Click},
        {ui_->mnuAbout, &navy::mnuAbout_Click},
        {ui_->mnuZoomAjuste, &navy::mnuZoomAjuste_Click},
        {ui_->mnuAnnulerPoint, &navy::mnuAnnulerPoint_Click},
        {ui_->mnuAbandonner, &navy::mnuAbandonner_Click},
    };
    // Ctrl+= as well, so zooming in works where plus needs Shift.
    ui_->mnuZoomp->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ui_->mnuZoomm->setShortcuts(QKeySequence::ZoomOut);
    ui_->mnuZoomEq->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    for (const auto& [item, handler] : commands)
        connect(item, &QAction::triggered, this,
                [this, handler = handler] { onInput([this, handler] { (this->*handler)(); }); });

    // A bar's value also changes when a layout narrows its range; that placement is not user input.
    const std::tuple<QScrollBar*, Command, Command> bars[] = {
        {ui_->HScroll1, &navy::HScroll1_Change, &navy::HScroll1_Scroll},
        {ui_->VScroll1, &navy::VScroll1_Change, &navy::VScroll1_Scroll},
    };
    for (const auto& [bar, change, scroll] : bars) {
        // A value change runs under guarded only; just sliderMoved, which the user's drag sends,
        // goes through onInput.
        connect(bar, &QScrollBar::valueChanged, this,
                [this, change = change] { guarded([this, change] { (this->*change)(); }); });
        connect(bar, &QScrollBar::sliderMoved, this,
                [this, scroll = scroll] { onInput([this, scroll] { (this->*scroll)(); }); });
    }

    connect(ui_->Image1, &ImageControl::mouseMove, this, [this](int b, int s, double x, double y) {
        onInput([&] { Image1_MouseMove(b, s, x, y); });
    });
    connect(ui_->Image1, &ImageControl::mouseDown, this, [this](int b, int s, double x, double y) {
        onInput([&] { Image1_MouseDown(b, s, x, y); });
    });
    // Both are filtered so the pointer's leaving the image reaches eventFilter.
    ui_->Image1->installEventFilter(this);
    ui_->Picture1->installEventFilter(this);
}

// The navigator watches the window's children; it goes first, so that it never hears the events
// a child sends while it is being destroyed, after the widgets it reaches are gone.
navy::~navy() {
    delete navigator_;
}

CaptureView& navy::captureView() {
    return *captureWindow_;
}

void navy::showCentred() {
    show();
    centreOnScreen(*this);
}

// ---- start-up, resize and repaint ----

void navy::Form_Load() {
    // No capture, zoom 1 and nothing open until a picture is shown.
    vars().PickingActive = VbFalse;
    ZoomFactor = 1.0;
    ImageOpen = VbFalse;
    ui_->HScroll1->setMinimum(0);
    ui_->VScroll1->setMinimum(0);
}

void navy::Form_Resize() {
    ArrangeView();
}

void navy::Form_Paint() {
    ArrangeView();
    markers_->refresh();
}

bool navy::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Resize:
        // The layout follows the size at once; the markers' redraw waits for the deferred paint.
        guarded([this] { Form_Resize(); });
        schedulePaint();
        break;
    case QEvent::EnabledChange:
        // Every step of a capture ends by giving the main window back: show where it stands.
        if (isEnabled())
            guarded([this] { showCaptureState(); });
        // A capture asked for during a load that ended while another window was open.
        if (isEnabled() && captureAfterLoad_ && !loading()) {
            captureAfterLoad_ = false;
            // Started after this event has returned, through the same input path as the menu.
            QTimer::singleShot(0, this, [this] { onInput([this] { mnuTraitement_Click(); }); });
        }
        break;
    case QEvent::Show:
    case QEvent::WindowStateChange:
    case QEvent::ActivationChange:
        schedulePaint();
        break;
    default:
        break;
    }
    return FormOf<QMainWindow>::event(e);
}

// Qt must not have widgets moved inside a paint event, so the layout and the markers' redraw run
// just after the window asked to be repainted, from stored state.
void navy::schedulePaint() {
    if (paintPending_)
        return;
    // Requests made before the deferred call runs add nothing: several repaints in one pass cost
    // one Form_Paint.
    paintPending_ = true;
    QTimer::singleShot(0, this, [this] {
        paintPending_ = false;
        guarded([this] { Form_Paint(); });
    });
}

void navy::closeEvent(QCloseEvent* e) {
    // Closing is refused while a secondary window holds the main one disabled.
    if (!isEnabled()) {
        e->ignore();
        return;
    }
    e->accept();
    // The open under way is given up before the run ends.
    opening_->abandon();
    app_.end();
}

bool navy::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Leave && watched == ui_->Image1)
        pointer_->left();
    return FormOf<QMainWindow>::eventFilter(watched, e);
}

void navy::ArrangeView() {
    area_->arrange();
}

// ---- scrolling ----

// The markers follow the picture as it scrolls.
void navy::placePicture() {
    // The image moves first, then the markers and the pointer follow it.
    area_->moveImage();
    markers_->refresh();
    pointer_->follow();
}

void navy::HScroll1_Change() {
    placePicture();
}
void navy::HScroll1_Scroll() {
    placePicture();
}
void navy::VScroll1_Change() {
    placePicture();
}
void navy::VScroll1_Scroll() {
    placePicture();
}

// ---- pointer ----

void navy::Image1_MouseMove(int /*Button*/, int Shift, double X, double Y) {
    // Bit 1 of Shift is the Shift key.
    pointer_->moved(X, Y, Shift & 1);
}

// ---- commands ----

void navy::mnuQuitter_Click() {
    opening_->abandon();
    app_.end();
}

void navy::mnuAbout_Click() {
    // The window stays disabled while About is up; re-enabling it runs the EnabledChange handling
    // in event.
    setEnabled(false);
    showOwned(app_.frmAbout(), *this);
}

void navy::mnuOuvrir_Click() {
    constexpr int OfnExplorer = 0x80000;
    if (refusedWhileLoading() || !confirmReplace())
        return;
    // The dialog starts beside the picture shown, however that one came.
    if (ImageOpen && !vars().ImageFileName.isEmpty())
        appSettings().setValue(OpenFolderKey, QFileInfo(vars().ImageFileName).absolutePath());
    openChosen(modalUi().openFileName(openDialogFilter(QImageReader::supportedImageFormats()),
                                      OfnExplorer));
}

void navy::openPictureFile(const QString& path) {
    if (refusedWhileLoading() || !confirmReplace())
        return;
    openChosen(path);
}

void navy::openChosen(const QString& path) {
    opening_->start(path, pictureLoader);
    // loading() is now true, so the commands are refreshed for the load.
    updateActions();
}

void navy::pictureOpened(const QString& path, std::shared_ptr<const Picture> picture,
                         bool shownWhileLoading) {
    // shownWhileLoading means showOpened already ran from the first rows.
    if (shownWhileLoading) {
        // The view the user has moved meanwhile stays: only the pixels are now all there.
        ui_->Image1->setPicture(std::move(picture));
    } else {
        showOpened(path, std::move(picture), ImageControl::AllRows);
    }
    recentFiles_->add(path);
    // The request is used once, and not while the run is ending.
    if (std::exchange(captureAsked_, false) && !app_.ending()) {
        // A secondary window may have the main one closed meanwhile: the capture waits for it.
        if (isEnabled())
            mnuTraitement_Click();
        else
            captureAfterLoad_ = true;
    }
}

bool navy::loading() const {
    // opening_ is null until wireOpening runs, and events can reach callers of this before that.
    return opening_ && opening_->busy();
}

bool navy::refusedWhileLoading() {
    if (!loading())
        return false;
    MsgBox(QStringLiteral("Une image est en cours d'ouverture : attendez la fin du chargement ou "
                          "annulez-le."),
           vbInformation);
    return true;
}

bool navy::confirmReplace() {
    // With nothing open there is no question; only an explicit No refuses.
    return !ImageOpen ||
           MsgBox(QStringLiteral("Un fichier est déjà ouvert, continuer ?"), vbYesNo) != vbNo;
}

void navy::showOpened(const QString& path, std::shared_ptr<const Picture> picture, int readyRows) {
    // A new picture resets the derived state: its world file name, its embedded georeferencing, no
    // points, no markers, and no pointer history.
    vars().ImageFileName = path;
    setWindowTitle(pictureTitle(vars().ImageFileName));
    vars().WorldFileName = worldFileNameFor(vars().ImageFileName);
    vars().PictureGeoreferencing = readEmbeddedGeoreferencing(vars().ImageFileName);
    vars().PickingActive = VbFalse;
    area_->showOpened(std::move(picture), readyRows);
    vars().PointCount = 0;
    ImageOpen = VbTrue;
    markers_->show({});
    pointer_->forget(); // of the picture before
    showCaptureState();
}

navy::SavedView navy::savedView() const {
    // The variables are copied whole, so restore can put them all back.
    return {.area = area_->saved(),
            .vars = app_.vars,
            .title = windowTitle(),
            .markers = markers_->shown()};
}

void navy::restore(const SavedView& saved) {
    // The variables come back before the area and markers, and placePicture then lines the markers
    // up with the restored scroll.
    vars() = saved.vars;
    setWindowTitle(saved.title);
    area_->restore(saved.area);
    markers_->show(saved.markers);
    pointer_->forget();
    placePicture();
    ui_->Image1->update();
    showCaptureState();
}

void navy::mnuZoomp_Click() {
    zoomTo(ZoomFactor * ZoomStep);
}
void navy::mnuZoomm_Click() {
    zoomTo(ZoomFactor / ZoomStep);
}
void navy::mnuZoomEq_Click() {
    zoomTo(1.0);
}

void navy::mnuZoomAjuste_Click() {
    zoomTo(area_->fittingZoom());
}

void navy::zoomAtPointer(int steps, QPointF pointerOnPicture) {
    if (!ImageOpen)
        return;
    // The pointer in viewport coordinates, the point a pointer zoom keeps in place.
    const QPointF pointer = pointerOnPicture - QPointF(area_->scroll());
    // One zoom step per wheel step: -2 divides by ZoomStep twice, and a refused step beeps and
    // leaves the zoom as it was.
    for (int i = 0; i < std::abs(steps); ++i)
        zoomTo(steps > 0 ? ZoomFactor * ZoomStep : ZoomFactor / ZoomStep, pointer);
}

void navy::zoomTo(double zoom, std::optional<QPointF> pointer) {
    if (const std::optional<QString> refusal = area_->zoomTo(zoom, pointer)) {
        QApplication::beep(); // the step would leave the picture's drawable range: refused
        readout_->tell(*refusal);
        return;
    }
    // After an accepted zoom the markers and readout follow the new scale.
    markers_->refresh();
    pointer_->follow();
    pointer_->showReadout();
}

// ---- control-point capture ----

void navy::mnuTraitement_Click() {
    // A load under way defers the capture instead of starting it.
    if (!waitedForLoad())
        app_.capture.start();
}

void navy::mnuAnnulerPoint_Click() {
    app_.capture.undoPoint();
}

void navy::mnuAbandonner_Click() {
    // Esc during a load cancels the load.
    if (loading())
        opening_->cancel();
    else
        app_.capture.abandon();
}

// A capture asked for during a load starts once the picture is whole.
bool navy::waitedForLoad() {
    if (!loading())
        return false;
    // Picked up when the load settles, then started once the picture is whole.
    captureAfterLoad_ = true;
    MsgBox(QStringLiteral("L'image est en cours de chargement : le traitement commencera à la "
                          "fin du chargement."),
           vbInformation);
    return true;
}

void navy::showCaptureState() {
    updateActions();
    pointer_->showCaptureState();
}

void navy::updateActions() {
    // One set of states drives both the menu items here and the ground layers' commands.
    const CommandStates states = commandStates(*this, app_.capture.running(), loading());
    for (QAction* command : {ui_->mnuZoomm, ui_->mnuZoomp, ui_->mnuZoomEq, ui_->mnuZoomAjuste})
        command->setEnabled(states.zoom);
    ui_->mnuAnnulerPoint->setEnabled(states.undoPoint);
    ui_->mnuAbandonner->setEnabled(states.abandon);
    groundLayers_->updateActions(app_.capture.running(), loading());
}

void navy::Image1_MouseDown(int Button, int Shift, double X, double Y) {
    // A left click while a capture waits for the load only gets a message.
    if (Button == 1 && captureAfterLoad_)
        readout_->tell(QStringLiteral("Chargement en cours : les points se prendront une fois "
                                      "l'image chargée."));
    // Only a left click during a running capture takes a point.
    if (Button != 1 || !app_.capture.running())
        return;
    app_.capture.pointClicked(pointer_->clickedAt(X, Y, Shift & 1));
}

} // namespace quivel
