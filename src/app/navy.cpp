#include "app/navy.h"

#include "app/application.h"
#include "app/file_drop.h"
#include "app/frmAbout.h"
#include "app/load_progress.h"
#include "app/open_dialog_filter.h"
#include "app/picture_opening.h"
#include "app/recent_files.h"
#include "files/file_write.h"
#include "georef/FrmTraitement.h"
#include "georef/capture_points.h"
#include "georef/cmdInfo.h"
#include "georef/geotiff.h"
#include "georef/ground_reference.h"
#include "georef/markers.h"
#include "georef/worldfile.h"
#include "picture/picture.h"
#include "ui/modal.h"
#include "ui/settings.h"
#include "ui/window_style.h"
#include "ui_navy.h"
#include "viewer/image_control.h"
#include "viewer/loupe.h"
#include "viewer/marker_overlay.h"
#include "viewer/navigation_rules.h"
#include "viewer/navigator.h"
#include "viewer/picture_box.h"
#include "viewer/readout.h"
#include "viewer/view_rules.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMenuBar>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace quivel {
namespace {

constexpr int OfnExplorer = 0x80000;
constexpr int BarThickness = 17;

// The title while a picture is open and no capture waits for a point.
QString pictureTitle(const QString& path) {
    return MainTitle + QStringLiteral(": ") + path;
}

} // namespace

// Everything an open changes, as it was before.
struct navy::ViewState {
    Variables vars;
    QString title;
    std::shared_ptr<const Picture> picture;
    QSize displayed;
    double zoom;
    VbBoolean imageOpen;
    std::int16_t baseWidth;
    std::int16_t baseHeight;
    QPoint scroll;
    int storedPointsShown;
    std::optional<QPoint> clickedPoint;
};

navy::navy(Application& app) : app_(app), ui_(std::make_unique<Ui::navy>()) {
    ui_->setupUi(this);
    readout_ = new Readout(this);
    setStatusBar(readout_);
    loadProgress_ = new LoadProgress(readout_);
    readout_->addPermanentWidget(loadProgress_);
    opening_ = std::make_unique<PictureOpening>(app_, *loadProgress_, [this] {
        return [this, before = savedViewState()] { restore(before); };
    });
    PictureOpening* const opening = opening_.get();
    connect(loadProgress_, &LoadProgress::cancelRequested, opening, &PictureOpening::cancel);
    connect(opening, &PictureOpening::firstRows, this, &navy::showOpened);
    connect(opening, &PictureOpening::moreRows, ui_->Image1, &ImageControl::setReadyRows);
    connect(opening, &PictureOpening::settled, this, [this] {
        updateActions();
        captureAsked_ = std::exchange(captureAfterLoad_, false);
    });
    connect(opening, &PictureOpening::opened, this, &navy::pictureOpened);
    loupe_ = new Loupe(ui_->Picture1);
    navigator_ = new Navigator(this, ui_->Picture1, ui_->Image1, ui_->HScroll1, ui_->VScroll1);
    navigator_->zoomAtPointer = [this](int steps, QPointF pointer) {
        onInput([&] { zoomAtPointer(steps, pointer); });
    };
    navigator_->leftButtonPans = [this] { return !vars().PickingActive; };
    const auto open = [this](const QString& path) { onInput([&] { openPictureFile(path); }); };
    recentFiles_ = new RecentFiles(ui_->mnuRecents, open);
    new FileDrop(this, open);
    applyBackground(*ui_->client);
    // The square between the two bars hides the picture as the bars do.
    corner_ = new QWidget(ui_->client);
    corner_->setObjectName(QStringLiteral("corner"));
    QPalette cornerPalette = corner_->palette();
    cornerPalette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    corner_->setPalette(cornerPalette);
    corner_->setAutoFillBackground(true);
    corner_->hide();
    ui_->HScroll1->raise();
    ui_->VScroll1->raise();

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
    ui_->mnuZoomp->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    ui_->mnuZoomm->setShortcuts(QKeySequence::ZoomOut);
    ui_->mnuZoomEq->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    for (const auto& [item, handler] : commands)
        connect(item, &QAction::triggered, this,
                [this, handler = handler] { onInput([this, handler] { (this->*handler)(); }); });

    // A bar's value also changes when a layout narrows its range; that placement is not user input.
    connect(ui_->HScroll1, &QScrollBar::valueChanged, this,
            [this] { guarded([this] { HScroll1_Change(); }); });
    connect(ui_->HScroll1, &QScrollBar::sliderMoved, this,
            [this] { onInput([this] { HScroll1_Scroll(); }); });
    connect(ui_->VScroll1, &QScrollBar::valueChanged, this,
            [this] { guarded([this] { VScroll1_Change(); }); });
    connect(ui_->VScroll1, &QScrollBar::sliderMoved, this,
            [this] { onInput([this] { VScroll1_Scroll(); }); });

    connect(ui_->Image1, &ImageControl::mouseMove, this, [this](int b, int s, double x, double y) {
        onInput([&] { Image1_MouseMove(b, s, x, y); });
    });
    connect(ui_->Image1, &ImageControl::mouseDown, this, [this](int b, int s, double x, double y) {
        onInput([&] { Image1_MouseDown(b, s, x, y); });
    });
    ui_->Image1->installEventFilter(this);
    ui_->Picture1->installEventFilter(this);

    // The status line adds to the window: the client area keeps its own size.
    resize(ui_->client->size() +
           QSize(0, menuBar()->sizeHint().height() + readout_->sizeHint().height()));
    showReadout();
    updateActions();
}

// The navigator watches the window's children; it goes first, so that it never hears the events
// a child sends while it is being destroyed, after the widgets it reaches are gone.
navy::~navy() {
    delete navigator_;
}

Variables& navy::vars() {
    return app_.vars;
}

void navy::showCentred() {
    show();
    centreOnScreen(*this);
}

void navy::onInput(const std::function<void()>& handler) {
    if (!isEnabled())
        return;
    guarded(handler);
}

// ---- start-up, resize and repaint ----

void navy::Form_Load() {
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
    refreshMarkers();
}

bool navy::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Resize:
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
    paintPending_ = true;
    QTimer::singleShot(0, this, [this] {
        paintPending_ = false;
        guarded([this] { Form_Paint(); });
    });
}

void navy::closeEvent(QCloseEvent* e) {
    if (!isEnabled()) {
        e->ignore();
        return;
    }
    e->accept();
    opening_->abandon();
    app_.end();
}

bool navy::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Leave && watched == ui_->Image1) {
        pointerPixel_.reset();
        loupe_->hide();
        showReadout();
    }
    return FormOf<QMainWindow>::eventFilter(watched, e);
}

void navy::ArrangeView() {
    const QSize client = ui_->client->size();
    if (client.isEmpty())
        return; // minimised: nothing to lay out
    const int border = ui_->Picture1->frameWidth();
    const QSize displayed(vars().ImageWidth, vars().ImageHeight);
    const ViewLayout layout = computeViewLayout(client, displayed, BarThickness, border);

    ui_->Picture1->setGeometry(0, 0, ui_->Image1->width() + 2 * border,
                               ui_->Image1->height() + 2 * border);
    // Until a picture is open the window shows its background, not an empty viewport.
    ui_->Picture1->setVisible(ui_->Image1->picture() != nullptr);
    vars().PointerScaleX = TwipsPerPixel;
    vars().PointerScaleY = TwipsPerPixel;

    const int hBarWidth = client.width() - (layout.vBarVisible ? BarThickness : 0);
    const int vBarHeight = client.height() - (layout.hBarVisible ? BarThickness : 0);
    ui_->HScroll1->setGeometry(0, client.height() - BarThickness, hBarWidth, BarThickness);
    ui_->VScroll1->setGeometry(client.width() - BarThickness, 0, BarThickness, vBarHeight);
    ui_->HScroll1->setVisible(layout.hBarVisible);
    ui_->VScroll1->setVisible(layout.vBarVisible);
    corner_->setGeometry(client.width() - BarThickness, client.height() - BarThickness,
                         BarThickness, BarThickness);
    corner_->setVisible(layout.hBarVisible && layout.vBarVisible);
    corner_->raise();
    // Narrowing a range clamps the bar's value, which moves the picture through its Change.
    ui_->HScroll1->setMaximum(layout.hMax);
    ui_->VScroll1->setMaximum(layout.vMax);
    moveImage();
}

// ---- scrolling: the picture's offset is exactly minus each bar's value ----

void navy::moveImage() {
    const int border = ui_->Picture1->frameWidth();
    ui_->Image1->move(border - ui_->HScroll1->value(), border - ui_->VScroll1->value());
}

// The markers follow the picture as it scrolls.
void navy::placePicture() {
    moveImage();
    refreshMarkers();
    followPointer();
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

void navy::Image1_MouseMove(int /*Button*/, int /*Shift*/, double X, double Y) {
    pickAt(X, Y);
    if (BaseWidth <= 0 || BaseHeight <= 0)
        return;
    pointerPixel_ = QPoint(vars().PickX, vars().PickY);
    pointerInViewport_ =
        ui_->Image1->mapTo(ui_->Picture1, QPointF(twipsToPixels(X), twipsToPixels(Y)));
    showReadout();
    showLoupe();
}

// The picture moved under a pointer that did not: the readout and the loupe show the pixel now
// under it, the one a click there would take. PickX and PickY wait for the pointer's next move.
void navy::followPointer() {
    if (!pointerPixel_ || BaseWidth <= 0 || BaseHeight <= 0)
        return;
    const QPointF onImage = ui_->Image1->mapFrom(ui_->Picture1, pointerInViewport_);
    if (!QRectF(ui_->Image1->rect()).contains(onImage)) {
        pointerPixel_.reset();
        loupe_->hide();
        showReadout();
        return;
    }
    pointerPixel_ = QPoint(pixelUnderPointer(pixelsToTwips(onImage.x()), vars().PointerScaleX,
                                             ui_->Image1->width(), BaseWidth),
                           pixelUnderPointer(pixelsToTwips(onImage.y()), vars().PointerScaleY,
                                             ui_->Image1->height(), BaseHeight));
    showReadout();
    showLoupe();
}

void navy::pickAt(double X, double Y) {
    if (BaseWidth <= 0 || BaseHeight <= 0)
        return;
    vars().PickX = static_cast<std::int16_t>(
        pixelUnderPointer(X, vars().PointerScaleX, ui_->Image1->width(), BaseWidth));
    vars().PickY = static_cast<std::int16_t>(
        pixelUnderPointer(Y, vars().PointerScaleY, ui_->Image1->height(), BaseHeight));
}

// ---- markers ----

void navy::showStoredPoints(int count) {
    storedPointsShown_ = count;
    refreshMarkers();
}

void navy::forgetClickedPoint() {
    clickedPoint_.reset();
    refreshMarkers();
}

void navy::DrawCurrentMarker() {
    clickedPoint_ = QPoint(vars().PickX, vars().PickY);
    refreshMarkers();
}

void navy::refreshMarkers() {
    std::vector<MarkerShape> shapes;
    if (ImageOpen || clickedPoint_) {
        const QPoint scroll(ui_->HScroll1->value(), ui_->VScroll1->value());
        const QSize displayed = ui_->Image1->size();
        const auto add = [&](QPointF pixel) {
            shapes.push_back(markerShape(pixel, ZoomFactor, naturalSize(), displayed, scroll));
        };
        for (int i = 0; i < storedPointsShown_ && i < 3; ++i)
            add(QPointF(vars().PixelX[i], vars().PixelY[i]));
        if (clickedPoint_)
            add(QPointF(*clickedPoint_));
    }
    ui_->Picture1->overlay()->setMarkers(std::move(shapes));
}

// ---- commands ----

void navy::mnuQuitter_Click() {
    opening_->abandon();
    app_.end();
}

void navy::mnuAbout_Click() {
    setEnabled(false);
    showOwned(app_.frmAbout(), *this);
}

void navy::mnuOuvrir_Click() {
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
    updateActions();
}

void navy::pictureOpened(const QString& path, std::shared_ptr<const Picture> picture,
                         bool shownWhileLoading) {
    if (shownWhileLoading) {
        // The view the user has moved meanwhile stays: only the pixels are now all there.
        ui_->Image1->setPicture(std::move(picture));
    } else {
        showOpened(path, std::move(picture), ImageControl::AllRows);
    }
    recentFiles_->add(path);
    if (std::exchange(captureAsked_, false) && !app_.ending()) {
        // A secondary window may have the main one closed meanwhile: the capture waits for it.
        if (isEnabled())
            mnuTraitement_Click();
        else
            captureAfterLoad_ = true;
    }
}

bool navy::loading() const {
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
    return !ImageOpen ||
           MsgBox(QStringLiteral("Un fichier est déjà ouvert, continuer ?"), vbYesNo) != vbNo;
}

void navy::showOpened(const QString& path, std::shared_ptr<const Picture> picture, int readyRows) {
    vars().ImageFileName = path;
    setWindowTitle(pictureTitle(vars().ImageFileName));
    vars().WorldFileName = worldFileNameFor(vars().ImageFileName);
    vars().PictureGeoreferencing = readEmbeddedGeoreferencing(vars().ImageFileName);
    vars().PickingActive = VbFalse;
    ui_->Image1->resize(picture->size());
    ui_->Image1->setPicture(std::move(picture), readyRows);
    vars().ImageWidth = toInt16(ui_->Image1->width());
    vars().ImageHeight = toInt16(ui_->Image1->height());
    BaseWidth = vars().ImageWidth;
    BaseHeight = vars().ImageHeight;
    ZoomFactor = 1.0;
    ui_->HScroll1->setValue(0);
    ui_->VScroll1->setValue(0);
    ArrangeView();
    ui_->Image1->update();
    vars().PointCount = 0;
    storedPointsShown_ = 0;
    clickedPoint_.reset();
    ImageOpen = VbTrue;
    refreshMarkers();
    pointerPixel_.reset(); // of the picture before
    showCaptureState();
}

navy::ViewState navy::savedViewState() const {
    return {.vars = app_.vars,
            .title = windowTitle(),
            .picture = ui_->Image1->picture(),
            .displayed = ui_->Image1->size(),
            .zoom = ZoomFactor,
            .imageOpen = ImageOpen,
            .baseWidth = BaseWidth,
            .baseHeight = BaseHeight,
            .scroll = QPoint(ui_->HScroll1->value(), ui_->VScroll1->value()),
            .storedPointsShown = storedPointsShown_,
            .clickedPoint = clickedPoint_};
}

void navy::restore(const ViewState& state) {
    vars() = state.vars;
    setWindowTitle(state.title);
    ui_->Image1->resize(state.displayed);
    ui_->Image1->setPicture(state.picture);
    ZoomFactor = state.zoom;
    ImageOpen = state.imageOpen;
    BaseWidth = state.baseWidth;
    BaseHeight = state.baseHeight;
    ArrangeView();
    ui_->HScroll1->setValue(state.scroll.x());
    ui_->VScroll1->setValue(state.scroll.y());
    storedPointsShown_ = state.storedPointsShown;
    clickedPoint_ = state.clickedPoint;
    pointerPixel_.reset();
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
    // The whole picture shows without bars, so the view is the client area inside the frame.
    const QSize view = computeViewLayout(ui_->client->size(), QSize(1, 1), BarThickness,
                                         ui_->Picture1->frameWidth())
                           .view;
    zoomTo(zoomAfterSteps(fitZoomSteps(naturalSize(), view)));
}

void navy::zoomAtPointer(int steps, QPointF pointerOnPicture) {
    if (!ImageOpen)
        return;
    const QPointF pointer =
        pointerOnPicture - QPointF(ui_->HScroll1->value(), ui_->VScroll1->value());
    for (int i = 0; i < std::abs(steps); ++i)
        zoomTo(steps > 0 ? ZoomFactor * ZoomStep : ZoomFactor / ZoomStep, pointer);
}

void navy::zoomTo(double zoom, std::optional<QPointF> pointer) {
    const std::optional<QSize> size = zoomedSize(naturalSize(), zoom);
    if (!size) {
        QApplication::beep(); // the step would leave the picture's drawable range: refused
        readout_->tell(zoomRefusal(naturalSize(), zoom));
        return;
    }
    const QSize before = ui_->Image1->size();
    const QPoint scroll(ui_->HScroll1->value(), ui_->VScroll1->value());
    QPoint target;
    if (pointer) {
        target = scrollKeepingPointer(*pointer, scroll, naturalSize(), before, *size);
    } else {
        const QSize view = computeViewLayout(ui_->client->size(), before, BarThickness,
                                             ui_->Picture1->frameWidth())
                               .view;
        target = recentredScroll(scroll, view, before, *size);
    }
    ui_->Image1->resize(*size);
    vars().ImageWidth = toInt16(ui_->Image1->width());
    vars().ImageHeight = toInt16(ui_->Image1->height());
    ZoomFactor = zoom;
    ArrangeView();
    ui_->HScroll1->setValue(target.x());
    ui_->VScroll1->setValue(target.y());
    ui_->Image1->update();
    refreshMarkers();
    followPointer();
    showReadout();
}

// ---- control-point capture ----

void navy::mnuTraitement_Click() {
    if (loading()) {
        captureAfterLoad_ = true;
        MsgBox(QStringLiteral("L'image est en cours de chargement : le traitement commencera à la "
                              "fin du chargement."),
               vbInformation);
        return;
    }
    if (vars().PickingActive) {
        MsgBox(QStringLiteral("Un fichier est en cours de traitement"), vbOKOnly);
        return;
    }
    if (vars().ImageFileName.isEmpty()) {
        MsgBox(QStringLiteral("Il faut choisir une image avant !!!"), vbCritical);
        return;
    }
    if (MsgBox(QStringLiteral("Commencer le traitement ?"), vbYesNo) == vbNo)
        return;
    // Told now rather than after the third point; the points can still be taken and written once
    // the folder is mended.
    try {
        checkWritable(vars().WorldFileName);
    } catch (const FileWriteError& e) {
        if (MsgBox(QStringLiteral("Le fichier « %1 » ne pourra pas être écrit : %2\nCommencer "
                                  "quand même ?")
                       .arg(QDir::toNativeSeparators(vars().WorldFileName), e.message()),
                   vbYesNo | vbExclamation) == vbNo)
            return;
    }
    setEnabled(false);
    showOwned(app_.cmdInfo(), *this);
    setWindowTitle(promptTitle(0));
}

void navy::mnuAnnulerPoint_Click() {
    if (!vars().PickingActive)
        return;
    if (vars().PointCount == 0) {
        readout_->tell(QStringLiteral("Aucun point à reprendre : le premier point n'est pas encore "
                                      "pris."));
        return;
    }
    vars().PointCount = static_cast<std::int16_t>(vars().PointCount - 1);
    showStoredPoints(vars().PointCount);
    setWindowTitle(promptTitle(vars().PointCount));
    showCaptureState();
}

void navy::mnuAbandonner_Click() {
    // Esc during a load cancels the load.
    if (loading()) {
        opening_->cancel();
        return;
    }
    if (!vars().PickingActive)
        return;
    if (MsgBox(QStringLiteral("Abandonner le traitement ? Aucun fichier ne sera écrit."),
               vbYesNo) == vbNo)
        return;
    vars().PickingActive = VbFalse;
    vars().PointCount = 0;
    showStoredPoints(0);
    setWindowTitle(pictureTitle(vars().ImageFileName));
    showCaptureState();
}

void navy::showCaptureState() {
    // A capture may have just written the world file: the readout reads it afresh.
    ground_ = readWorldFileTerms(vars().WorldFileName);
    updateActions();
    const bool picking = vars().PickingActive;
    ui_->Image1->setCursor(picking ? Qt::CrossCursor : Qt::ArrowCursor);
    if (!picking)
        loupe_->hide();
    showReadout();
}

void navy::updateActions() {
    // Zooming needs a picture. The capture's own commands exist only while it runs; Esc also
    // stops a load.
    for (QAction* command : {ui_->mnuZoomm, ui_->mnuZoomp, ui_->mnuZoomEq, ui_->mnuZoomAjuste})
        command->setEnabled(ImageOpen != 0);
    ui_->mnuAnnulerPoint->setEnabled(vars().PickingActive != 0);
    ui_->mnuAbandonner->setEnabled(vars().PickingActive != 0 || loading());
}

void navy::showReadout() {
    ReadoutState state;
    state.zoom = ZoomFactor;
    state.pixel = pointerPixel_;
    if (ground_ && pointerPixel_) {
        state.ground = groundOfPixel(*ground_, *pointerPixel_);
        state.groundDecimals = groundDecimals(*ground_);
        state.worldFileName = QFileInfo(vars().WorldFileName).fileName();
    }
    if (vars().PickingActive)
        state.prompt = pointPrompt(vars().PointCount);
    readout_->display(state);
}

void navy::showLoupe() {
    const std::shared_ptr<const Picture>& picture = ui_->Image1->picture();
    if (!vars().PickingActive || !picture || !pointerPixel_) {
        loupe_->hide();
        return;
    }
    loupe_->showAt(*picture, *pointerPixel_, pointerInViewport_.toPoint(),
                   navigator_->visibleArea());
}

void navy::Image1_MouseDown(int Button, int /*Shift*/, double X, double Y) {
    if (Button == 1 && captureAfterLoad_)
        readout_->tell(QStringLiteral("Chargement en cours : les points se prendront une fois "
                                      "l'image chargée."));
    if (Button != 1 || !vars().PickingActive)
        return;
    pickAt(X, Y); // the pixel under the click, even if no movement came before it
    DrawCurrentMarker();
    openPointDialog();
}

void navy::openPointDialog() {
    setEnabled(false);
    // The pixel numbers are used as twips, so the dialog opens near the screen's top-left corner;
    // a click far out on a large scan must not put it off the screen.
    auto& dialog = app_.FrmTraitement();
    const QPoint asked(qRound(twipsToPixels(vars().PickX)), qRound(twipsToPixels(vars().PickY)));
    placeOnScreen(dialog, [asked](QSize frame, QRect area) {
        return keptInside({asked, frame}, area);
    });
    showOwned(dialog, *this);
}

void navy::reviseCapture(const CaptureStep& next) {
    switch (next.kind) {
    case CaptureStep::Done:
        return;
    case CaptureStep::CorrectPoint:
        vars().CorrectedPoint = static_cast<std::int16_t>(next.point);
        vars().PickX = static_cast<std::int16_t>(vars().PixelX.at(std::size_t(next.point)));
        vars().PickY = static_cast<std::int16_t>(vars().PixelY.at(std::size_t(next.point)));
        openPointDialog();
        return;
    case CaptureStep::ChooseSystem:
        vars().ChoosingSystemAgain = VbTrue;
        setEnabled(false);
        showOwned(app_.cmdInfo(), *this);
        return;
    }
}

} // namespace quivel
