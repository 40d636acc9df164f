#pragma once
// The layer that shows how far each checked crossing lies from where the world file puts it: an
// arrow from the predicted place towards the place found, magnified so that a tenth of a pixel
// shows, coloured by size, with a scale bar that gives the magnification.

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QPainter;

namespace quivel {

// A residual under half a pixel is what a careful click reaches; one and a half is still a click
// slightly off; beyond that a point or the terms are wrong.
constexpr double SmallResidualPixels = 0.5;
constexpr double MediumResidualPixels = 1.5;

enum class ResidualSize { Small, Medium, Large, NotFound };
ResidualSize residualSize(std::optional<QPointF> residual);
QColor residualColour(ResidualSize size); // green, orange, red; grey when not found

struct ResidualArrow {
    QPointF from; // the predicted crossing, viewport pixels
    QPointF to;   // from + magnification x residual; from when not found
    ResidualSize size;
    bool rejected = false; // left out of the refit as an outlier: crossed out
};

// The arrow of a crossing predicted at viewport position `from` and found `residual` picture
// pixels away (nothing: not found). magnification: viewport pixels per picture pixel of residual,
// the zoom times the factor shown.
ResidualArrow residualArrow(QPointF from, std::optional<QPointF> residual, double magnification,
                            bool rejected);

// The round factor (1, 2 or 5 × 10^n, at least 1) that draws the largest residual some 40 viewport
// pixels long at `zoom`.
double residualFactor(double largestPixels, double zoom);

struct ResidualScaleBar {
    QLineF bar;    // its length in the viewport stands for `pixels` pixels of residual
    double pixels; // a round number of picture pixels
    QString label; // « 1 pixel (flèches × 50) »
};

// A bar 30 to 75 viewport pixels long starting at `at`, for arrows drawn `factor` times their size
// at `zoom`.
ResidualScaleBar residualScaleBar(QPointF at, double factor, double zoom);

void drawResiduals(QPainter& painter, const std::vector<ResidualArrow>& arrows,
                   const std::optional<ResidualScaleBar>& scale);

// Transparent layer above the picture that paints the arrows it is given.
class ResidualOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit ResidualOverlay(QWidget* parent = nullptr);
    void setResiduals(std::vector<ResidualArrow> arrows, std::optional<ResidualScaleBar> scale);
    const std::vector<ResidualArrow>& arrows() const { return arrows_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<ResidualArrow> arrows_;
    std::optional<ResidualScaleBar> scale_;
};

} // namespace quivel
