#include "app/navy.h"

#include "app/application.h"
#include "app/frmAbout.h"
#include "georef/FrmTraitement.h"
#include "georef/cmdInfo.h"
#include "georef/markers.h"
#include "ui/modal.h"
#include "ui/window_style.h"
#include "ui_navy.h"
#include "viewer/image_control.h"
#include "viewer/picture.h"
#include "viewer/picture_box.h"
#include "viewer/view_rules.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QMenuBar>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

namespace quivel {
namespace {

constexpr int OfnExplorer = 0x80000;
constexpr int BarThickness = 17;
constexpr int WheelStepPixels = 60; // per notch of a mouse wheel
const QString FirstPrompt =
    QStringLiteral("Quivel Ver 2.0: Prise du 1er Point en haut à gauche de l'image");

} // namespace

navy::navy(Application& app) : app_(app), ui_(std::make_unique<Ui::navy>()) {
    ui_->setupUi(this);
    applyBackground(*ui_->client);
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
    };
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

    resize(ui_->client->size() + QSize(0, menuBar()->sizeHint().height()));
}

navy::~navy() = default;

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
    app_.end();
}

bool navy::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Wheel && (watched == ui_->Image1 || watched == ui_->Picture1)) {
        auto* wheel = static_cast<QWheelEvent*>(e);
        onInput([&] {
            const QPoint delta = wheel->angleDelta();
            const bool horizontal = (wheel->modifiers() & Qt::ShiftModifier) ||
                                    std::abs(delta.x()) > std::abs(delta.y());
            const int notches = (horizontal && delta.x() != 0 ? delta.x() : delta.y()) / 120;
            QScrollBar* bar = horizontal ? ui_->HScroll1 : ui_->VScroll1;
            if (bar->isVisible())
                bar->setValue(bar->value() - notches * WheelStepPixels);
        });
        return true;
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
    app_.end();
}

void navy::mnuAbout_Click() {
    setEnabled(false);
    showOwned(app_.frmAbout(), *this);
}

void navy::mnuOuvrir_Click() {
    if (ImageOpen &&
        MsgBox(QStringLiteral("Un fichier est déjà ouvert, continuer ?"), vbYesNo) == vbNo)
        return;
    const QString chosen = modalUi().openFileName(
        openDialogFilter(QImageReader::supportedImageFormats()), OfnExplorer);

    // Nothing changes until the new picture is fully loaded: a cancel or a bad file leaves the
    // title, the names, the picture, the view and the capture exactly as they were.
    std::shared_ptr<const Picture> picture;
    try {
        if (chosen.isEmpty())
            throw LoadError(LoadError::Cancelled, QStringLiteral("Ouverture annulée"));
        picture = loadPictureWaiting(chosen);
    } catch (const LoadError& failure) {
        if (app_.ending())
            return;
        // The user's own cancel needs no reason; any other failure says why on a second line.
        MsgBox(failure.kind() == LoadError::Cancelled
                   ? QStringLiteral("Ouverture annulée")
                   : QStringLiteral("Ouverture annulée\n") + failure.message(),
               vbInformation);
        return;
    }

    vars().ImageFileName = chosen;
    setWindowTitle(QStringLiteral("Quivel Ver 2.0: ") + vars().ImageFileName);
    vars().WorldFileName = worldFileNameFor(vars().ImageFileName);
    vars().PickingActive = VbFalse;
    ui_->Image1->setPicture(picture);
    ui_->Image1->resize(picture->size());
    vars().ImageWidth = toInt16(ui_->Image1->width());
    vars().ImageHeight = toInt16(ui_->Image1->height());
    BaseWidth = vars().ImageWidth;
    BaseHeight = vars().ImageHeight;
    ZoomFactor = 1.0;
    ui_->mnuZoomm->setEnabled(true);
    ui_->mnuZoomp->setEnabled(true);
    ui_->mnuZoomEq->setEnabled(true);
    ui_->HScroll1->setValue(0);
    ui_->VScroll1->setValue(0);
    ArrangeView();
    ui_->Image1->update();
    vars().PointCount = 0;
    storedPointsShown_ = 0;
    clickedPoint_.reset();
    ImageOpen = VbTrue;
    refreshMarkers();
}

std::shared_ptr<const Picture> navy::loadPictureWaiting(const QString& path) {
    // Shared with the worker, so that a program that ends mid-load need not wait for it.
    struct Load {
        std::atomic<bool> cancel{false};
        std::shared_ptr<const Picture> picture;
        std::exception_ptr failure;
    };
    const auto load = std::make_shared<Load>();
    QFuture<void> work = QtConcurrent::run([load, path] {
        try {
            load->picture = loadPicture(path, load->cancel);
        } catch (...) {
            load->failure = std::current_exception();
        }
    });
    const bool completed =
        modalUi().waitForWork(QStringLiteral("Ouverture de %1…").arg(QFileInfo(path).fileName()),
                              work, [load] { load->cancel = true; });
    if (app_.ending()) {
        load->cancel = true;
        failCancelled();
    }
    work.waitForFinished();
    if (!completed)
        failCancelled();
    if (load->failure)
        std::rethrow_exception(load->failure);
    if (!load->picture)
        failCancelled();
    return load->picture;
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

void navy::zoomTo(double zoom) {
    const std::optional<QSize> size = zoomedSize(naturalSize(), zoom);
    if (!size) {
        QApplication::beep(); // the step would leave the picture's drawable range: refused
        return;
    }
    const QSize before = ui_->Image1->size();
    const QSize view =
        computeViewLayout(ui_->client->size(), before, BarThickness, ui_->Picture1->frameWidth())
            .view;
    const QPoint target = recentredScroll(QPoint(ui_->HScroll1->value(), ui_->VScroll1->value()),
                                          view, before, *size);
    ui_->Image1->resize(*size);
    vars().ImageWidth = toInt16(ui_->Image1->width());
    vars().ImageHeight = toInt16(ui_->Image1->height());
    ZoomFactor = zoom;
    ArrangeView();
    ui_->HScroll1->setValue(target.x());
    ui_->VScroll1->setValue(target.y());
    ui_->Image1->update();
    refreshMarkers();
}

// ---- control-point capture ----

void navy::mnuTraitement_Click() {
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
    setEnabled(false);
    showOwned(app_.cmdInfo(), *this);
    setWindowTitle(FirstPrompt);
}

void navy::Image1_MouseDown(int Button, int /*Shift*/, double X, double Y) {
    if (Button != 1 || !vars().PickingActive)
        return;
    pickAt(X, Y); // the pixel under the click, even if no movement came before it
    DrawCurrentMarker();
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

} // namespace quivel
