#pragma once
// A magnifier beside the pointer while a click would pick a point: the picture's own pixels around
// the one under the pointer, enlarged with their grid, that one outlined; or, when the click would
// take the crossing of two printed lines, the lines as fitted and their crossing.

#include "viewer/loupe_shape.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <optional>

namespace quivel {

struct Picture;

class Loupe : public QWidget {
    Q_OBJECT
  public:
    static constexpr int Radius = 7;        // pixels shown on each side of the picked one
    static constexpr int Magnification = 8; // screen pixels per picture pixel
    static constexpr int Gap = 16;          // between the pointer and the loupe's nearest edge
    static constexpr int Side = (2 * Radius + 1) * Magnification + 2;
    static inline const QColor LineColour{0, 160, 255};
    static inline const QColor PointColour{255, 0, 0};

    explicit Loupe(QWidget* parent);

    // Shows pixel of picture around pointer (in the parent's coordinates), kept inside area;
    // with a crossing, shows it and its lines around the crossing instead.
    void showAt(const Picture& picture, QPoint pixel, QPoint pointer, QRect area,
                const std::optional<LoupeCrossing>& crossing = std::nullopt);

    // The picture pixel at the loupe's centre, outlined when no crossing is shown.
    QPoint outlinedPixel() const { return pixel_; }
    const std::optional<LoupeCrossing>& crossing() const { return crossing_; }
    // The picture pixels shown, the outlined one at (Radius, Radius); outside the picture is clear.
    const QImage& patch() const { return patch_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage patch_;
    QPoint pixel_;
    std::optional<LoupeCrossing> crossing_;
};

// Where a point in picture pixels (a pixel's centre at whole numbers) lies on a loupe centred on
// pixel centre, in the loupe's own coordinates.
QPointF onLoupe(QPointF picturePoint, QPoint centre);

} // namespace quivel
