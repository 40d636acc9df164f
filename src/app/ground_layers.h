#pragma once
// What the world file says over the picture: the ground grid it places (« Afficher la grille »)
// and the check of every printed crossing (« Vérifier le calage », and after a capture's third
// point), with its residual arrows until the user puts them away.

#include "georef/sheet_check.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <optional>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;

namespace quivel {

class Application;
class GridOverlay;
class ImageControl;
class PictureBox;
class ResidualOverlay;

// The radius a crossing is looked for in around where the terms put it, picture pixels: the snap's
// own reach.
constexpr double CheckSnapRadius = 8;

class GroundLayers : public QObject, public WholeSheetCheck {
    Q_OBJECT
  public:
    // Adds its commands to main's file menu.
    GroundLayers(Application& app, QMainWindow& main, PictureBox& viewport, ImageControl& image);

    // The world file may have changed (a picture opened, a capture wrote one): the grid follows
    // it, and the commands the view's state.
    void updateActions(bool capturing, bool loading);

    std::optional<CrossingCheck> run(const WorldFileTerms& terms, double spacing) override;

    QAction* showGridAction() const { return showGrid_; }
    QAction* checkAction() const { return check_; }
    QAction* residualsAction() const { return residuals_; }
    const GridOverlay& gridOverlay() const { return *grid_; }
    const ResidualOverlay& residualOverlay() const { return *arrows_; }
    const std::optional<CrossingCheck>& lastCheck() const { return checked_; }
    // The summary shown over the view with the arrows.
    QString summary() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void checkOnDemand();
    void showResiduals(const WorldFileTerms& terms, const CrossingCheck& check);
    void redraw();
    QPoint scroll() const;

    Application& app_;
    QMainWindow& main_;
    PictureBox& viewport_;
    ImageControl& image_;
    QAction* showGrid_;
    QAction* check_;
    QAction* residuals_;
    QAction* putAway_;  // Esc, when it stops nothing else
    bool busy_ = false; // a capture runs or a picture loads
    GridOverlay* grid_;
    ResidualOverlay* arrows_;
    QLabel* summary_;
    std::optional<WorldFileTerms> terms_;  // of the world file beside the picture
    QString termsOf_;                      // the world file they were read from
    std::optional<CrossingCheck> checked_; // the last check shown
    std::vector<bool> rejected_;
    double largestPixels_ = 0;
};

} // namespace quivel
