/*
 * Lays what the picture's world file says over the view: a ground grid, and the residual arrows
 * with their summary from a check of the sheet's printed crossings. The constructor adds the
 * commands to the file menu and puts the overlays on the viewport; updateActions rereads the terms
 * whenever the view's state changes; redraw rebuilds every overlay from the stored terms_,
 * checked_, rejected_ and largestPixels_. run does the check on a worker thread behind a modal
 * progress dialog and hands the result to showResiduals; checkOnDemand wraps run for the menu
 * command and may then offer a refit. redraw dereferences terms_ only when the grid command is
 * enabled, which updateActions allows only while terms_ holds a value.
 */
#include "app/ground_layers.h"

#include "app/application.h"
#include "georef/coordinate_systems.h"
#include "georef/crossing_snap.h"
#include "georef/ground_grid.h"
#include "georef/ground_reference.h"
#include "picture/picture.h"
#include "ui/modal.h"
#include "ui/settings.h"
#include "viewer/grid_overlay.h"
#include "viewer/image_control.h"
#include "viewer/picture_box.h"
#include "viewer/residual_overlay.h"

#include <QAction>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressDialog>
#include <QTimer>
#include <thread>

namespace quivel {
namespace {

// The grid command's checked state is kept in the settings, so the grid comes back on in the next
// run.
const QString ShowGridKey = QStringLiteral("affichage/grille");

// Viewport pixels of the part of the view where an arrow may start: a little past the edges, so
// that an arrow whose crossing just left the view still shows its head.
constexpr int ArrowMargin = 60;

} // namespace

GroundLayers::GroundLayers(Application& app, QMainWindow& main, PictureBox& viewport,
                           ImageControl& image)
    : QObject(&main), app_(app), main_(main), viewport_(viewport), image_(image) {
    // In the file menu, before « Quitter »: the menu bar keeps its items and its width.
    auto* menu = main.findChild<QMenu*>(QStringLiteral("mnuFichier"));
    QAction* const quit = main.findChild<QAction*>(QStringLiteral("mnuQuitter"));
    // Each command is owned by the main window, named so it can be found by name, and placed just
    // before « Quitter ».
    const auto command = [&](const QString& text, const char* name) {
        auto* action = new QAction(text, &main);
        action->setObjectName(QString::fromLatin1(name));
        menu->insertAction(quit, action);
        return action;
    };
    // Both separators go in before « Quitter », so the menu reads: separator, the three commands,
    // separator, « Quitter ».
    menu->insertSeparator(quit);
    showGrid_ = command(QStringLiteral("Afficher la grille"), "mnuGrille");
    showGrid_->setCheckable(true);
    // The saved state is set before the toggled connection further down exists, so it neither
    // writes the setting back nor redraws.
    showGrid_->setChecked(appSettings().value(ShowGridKey, false).toBool());
    showGrid_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    check_ = command(QStringLiteral("Vérifier le calage"), "mnuVerifier");
    check_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    residuals_ = command(QStringLiteral("Afficher les écarts"), "mnuEcarts");
    residuals_->setCheckable(true);
    menu->insertSeparator(quit);
    // putAway_ has no text and sits in no menu; being added to the main window makes Esc work
    // anywhere in it, and staying disabled until arrows show leaves Esc to the other commands.
    putAway_ = new QAction(&main);
    putAway_->setShortcut(QKeySequence(Qt::Key_Escape));
    putAway_->setEnabled(false);
    main.addAction(putAway_);

    // Children of the viewport, so they are drawn over the picture and clipped to the view.
    grid_ = new GridOverlay(&viewport);
    arrows_ = new ResidualOverlay(&viewport);
    summary_ = new QLabel(&viewport);
    summary_->setObjectName(QStringLiteral("ecartsResume"));
    summary_->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 215); color: black; "
                                           "padding: 4px; border: 1px solid gray;"));
    // Clicks go through the summary to the picture under it.
    summary_->setAttribute(Qt::WA_TransparentForMouseEvents);
    summary_->hide();
    arrows_->hide();
    // Matched to the viewport's contents at once; eventFilter keeps them matched afterwards.
    for (QWidget* layer : {static_cast<QWidget*>(grid_), static_cast<QWidget*>(arrows_)})
        layer->setGeometry(viewport.contentsRect());

    // Turns a member pointer into a slot that does nothing while the main window is disabled (a
    // secondary window holds it) and otherwise runs the member under guarded.
    const auto input = [this](auto handler) {
        return [this, handler] {
            if (main_.isEnabled())
                guarded([this, handler] { (this->*handler)(); });
        };
    };
    connect(showGrid_, &QAction::toggled, this, [this](bool on) {
        appSettings().setValue(ShowGridKey, on);
        redraw();
    });
    connect(check_, &QAction::triggered, this, input(&GroundLayers::checkOnDemand));
    connect(residuals_, &QAction::toggled, this, [this] { redraw(); });
    // Unchecking fires toggled, which redraws with the arrows hidden.
    connect(putAway_, &QAction::triggered, residuals_, [this] { residuals_->setChecked(false); });
    // The viewport is watched for its resizes, the image for its moves, which are the scrolls.
    viewport.installEventFilter(this);
    image.installEventFilter(this);
}

void GroundLayers::updateActions(bool capturing, bool loading) {
    const QString& picture = app_.vars.ImageFileName;
    // termsOf_ holds the picture file name the state belongs to: a new picture drops the last
    // check and unchecks the arrows.
    if (picture != termsOf_) {
        checked_.reset(); // the residuals were those of another picture
        residuals_->setChecked(false);
    }
    termsOf_ = picture;
    // Reread on every call, even for the same picture, so a world file that a capture has just
    // written is picked up; with no picture there are no terms.
    terms_ = picture.isEmpty() ? std::nullopt : readWorldFileTerms(app_.vars.WorldFileName);
    const bool shown = image_.picture() != nullptr && terms_.has_value();
    showGrid_->setEnabled(shown);
    // A check is refused while a capture runs or a picture loads.
    check_->setEnabled(shown && !capturing && !loading);
    // The arrows can be toggled only once a check has been made.
    residuals_->setEnabled(checked_.has_value());
    busy_ = capturing || loading;
    redraw();
}

QPoint GroundLayers::scroll() const {
    // The grid overlay stays at the viewport's top-left while the image moves the other way as it
    // scrolls: grid at (1, 1) and image at (-199, -49) give a scroll of (200, 50).
    return grid_->pos() - image_.pos();
}

bool GroundLayers::eventFilter(QObject* watched, QEvent* event) {
    // A move or resize of the viewport refits both overlays; any move of either watched widget
    // redraws. The event is never consumed.
    const bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize;
    if (moved && watched == &viewport_) {
        grid_->setGeometry(viewport_.contentsRect());
        arrows_->setGeometry(viewport_.contentsRect());
    }
    if (moved)
        redraw();
    return QObject::eventFilter(watched, event);
}

// Only the part of the view shown is drawn; the grid is the ground's, so rows still loading get it
// too.
void GroundLayers::redraw() {
    const std::shared_ptr<const Picture>& picture = image_.picture();
    const bool gridShown = showGrid_->isChecked() && showGrid_->isEnabled() && picture;
    grid_->setVisible(gridShown);
    // The grid lines are worked out from the terms, the picture's own size, its shown size, the
    // scroll and the overlay's size; a hidden grid gets none.
    grid_->setLines(
        gridShown ? gridShapes(*terms_, picture->size(), image_.size(), scroll(), grid_->size())
                  : std::vector<GridLineShape>{});

    // The arrows need their command checked, a stored check and a picture.
    const bool arrowsShown = residuals_->isChecked() && checked_ && picture;
    arrows_->setVisible(arrowsShown);
    summary_->setVisible(arrowsShown);
    // The capture and the load keep Esc for themselves.
    putAway_->setEnabled(arrowsShown && !busy_);
    if (!arrowsShown) {
        // Hidden arrows are also emptied, with no scale bar.
        arrows_->setResiduals({}, std::nullopt);
        return;
    }
    // The summary sits 8 pixels inside the view's top-left corner, above the overlays.
    summary_->move(viewport_.contentsRect().topLeft() + QPoint(8, 8));
    summary_->adjustSize();
    summary_->raise();
    const QSize natural = picture->size();
    // Shown size over natural size, per axis: 4000 × 3000 shown at 2000 × 1500 gives 0.5 on both.
    // The smaller of the two scales the arrow lengths.
    const double zoomX = double(image_.width()) / natural.width();
    const double zoomY = double(image_.height()) / natural.height();
    const double zoom = std::min(zoomX, zoomY);
    // The factor comes from the largest residual and the zoom; the arrows are drawn at zoom times
    // factor, and the scale bar is built from the same two values.
    const double factor = residualFactor(largestPixels_, zoom);
    // Arrows whose tail lies outside this rectangle are skipped.
    const QRectF visible = QRectF(QPointF(), arrows_->size())
                               .adjusted(-ArrowMargin, -ArrowMargin, ArrowMargin, ArrowMargin);
    const QPointF offset = scroll();
    std::vector<ResidualArrow> arrows;
    for (size_t i = 0; i < checked_->crossings.size(); ++i) {
        const CrossingResult& r = checked_->crossings[i];
        // The tail is at the centre of the predicted pixel, in view coordinates: predicted (100,
        // 40), zoom 0.5 and scroll (20, 0) give (30.25, 20.25).
        const QPointF from((r.crossing.predicted.x() + 0.5) * zoomX - offset.x(),
                           (r.crossing.predicted.y() + 0.5) * zoomY - offset.y());
        if (!visible.contains(from))
            continue;
        // A crossing not found gets an arrow with no residual; rejected_ is read only where it has
        // an entry for index i.
        arrows.push_back(residualArrow(from, r.found ? std::optional(r.residual) : std::nullopt,
                                       zoom * factor, i < rejected_.size() && rejected_[i]));
    }
    // The scale bar stands 12 pixels from the left and 16 above the bottom.
    arrows_->setResiduals(std::move(arrows),
                          residualScaleBar(QPointF(12, arrows_->height() - 16), factor, zoom));
}

QString GroundLayers::summary() const {
    // Empty while the arrows are put away.
    return summary_->isVisible() ? summary_->text() : QString();
}

void GroundLayers::showResiduals(const WorldFileTerms& terms, const CrossingCheck& check) {
    checked_ = check;
    const std::vector<Match> found = check.found();
    // The statistics are taken over the found crossings only, under the terms given.
    const ResidualStats stats = residualStats(terms, found);
    largestPixels_ = stats.largestPixels;
    // The outliers a refit leaves out are crossed out.
    rejected_.assign(check.crossings.size(), false);
    try {
        const AffineFit fit = leastSquaresAffine(found);
        // fit.rejected counts found crossings only, so m steps just over those: found [yes, no,
        // yes] with fit.rejected [false, true] gives rejected_ [false, false, true].
        size_t m = 0;
        for (size_t i = 0; i < check.crossings.size(); ++i)
            if (check.crossings[i].found)
                rejected_[i] = fit.rejected[m++];
    } catch (const AffineError&) {
    }
    // The second argument tells the summary whether a coordinate system is set.
    summary_->setText(QStringLiteral("Vérification du calage\n") +
                      crossingSummary(stats, app_.vars.CoordinateSystemEpsg != NoCoordinateSystem));
    residuals_->setEnabled(true);
    // Already checked means setChecked would not emit toggled, so the redraw is called directly;
    // otherwise the toggle itself redraws.
    if (residuals_->isChecked())
        redraw();
    else
        residuals_->setChecked(true);
}

std::optional<CrossingCheck> GroundLayers::run(const WorldFileTerms& terms, double spacing) {
    const std::shared_ptr<const Picture> picture = image_.picture();
    if (!picture)
        return std::nullopt;
    // The snap sees only the rows decoded when the check starts; the worker never reads that count
    // from the view again.
    const int rows = image_.readyRows();
    // 1. The work on threads of its own: the snap reads only the picture it is given.
    std::atomic<bool> cancel{false};
    std::atomic<int> done{0}, total{0};
    std::optional<CrossingCheck> result;
    // An exception on the worker is kept and rethrown on this thread after the join.
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            result = checkCrossings(
                terms, spacing, picture->size(),
                [&](QPointF predicted) -> std::optional<QPointF> {
                    const auto snap = snapInPicture(*picture, rows, predicted, CheckSnapRadius);
                    return snap ? std::optional(snap->point) : std::nullopt;
                },
                [&](int d, int t) {
                    done = d;
                    total = t;
                },
                cancel);
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued, so a worker that ends before exec starts still posts its quit, and the loop
        // leaves as soon as it runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    // 2. Its progress meanwhile, and the button that stops it.
    QProgressDialog progress(QStringLiteral("Recherche des croisements de la grille…"),
                             QStringLiteral("Annuler"), 0, 0);
    progress.setObjectName(QStringLiteral("verificationProgress"));
    progress.setWindowTitle(AppTitle);
    progress.setWindowModality(Qt::ApplicationModal);
    // The dialog neither closes nor resets by itself, and it shows at once.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    connect(&progress, &QProgressDialog::canceled, &progress, [&] { cancel = true; });
    // The counts are polled every 100 ms from the atomics instead of being sent across threads.
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, &progress, [&] {
        progress.setMaximum(total.load());
        progress.setValue(done.load());
    });
    ticks.start(100);
    progress.show();
    // Waits here, with the dialog modal, until the worker's quit arrives.
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);

    // 3. A cancel leaves everything as it was.
    if (cancel.load() || progress.wasCanceled() || !result || result->cancelled)
        return std::nullopt;
    // Shown here, so every caller of run gets the arrows, not just the menu command.
    showResiduals(terms, *result);
    return result;
}

void GroundLayers::checkOnDemand() {
    // 1. The world file beside the picture, and the grid to look for.
    const std::shared_ptr<const Picture> picture = image_.picture();
    // Read fresh from the file rather than taken from terms_.
    const std::optional<WorldFileTerms> terms = readWorldFileTerms(app_.vars.WorldFileName);
    if (!picture || !terms)
        return;
    // No step means the terms put the picture on no sheet, so there is no grid to look for.
    const std::optional<double> step = sheetGridStep(*terms, picture->size());
    if (!step) {
        MsgBox(QStringLiteral("Le fichier de calage ne place pas l'image sur un plan : il n'y a "
                              "rien à vérifier."),
               vbExclamation);
        return;
    }
    // 2. The crossings looked for and shown.
    const std::optional<CrossingCheck> result = run(*terms, *step);
    if (!result)
        return;
    // 3. When they say the terms are off, a refit on them is offered, written as a capture writes.
    const std::vector<Match> found = result->found();
    const ResidualStats stats = residualStats(*terms, found);
    const QString text = summary_->text();
    // The refit is offered only with enough crossings found and a root-mean-square residual above
    // CheckQuestionPixels; otherwise the summary is just shown.
    if (int(found.size()) < FewestCrossingsToRefit || stats.rmsPixels <= CheckQuestionPixels) {
        MsgBox(text, vbInformation);
        return;
    }
    const AffineFit fit = leastSquaresAffine(found);
    // Only the first answer, the refit, goes on; any other keeps the file.
    if (Ask({text,
             vbQuestion,
             {recomputeLabel(fit.stats.count), QStringLiteral("Garder le fichier de calage")},
             0,
             1}) != 0)
        return;
    app_.vars.WriteGivenTerms(fit.terms);
    // The grid follows the rewritten file; the arrows stay those of the check made before the
    // refit.
    terms_ = readWorldFileTerms(app_.vars.WorldFileName);
    redraw();
}

} // namespace quivel
