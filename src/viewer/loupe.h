#pragma once
// A magnifier beside the pointer while a click would pick a point: the picture's own pixels around
// the one under the pointer, enlarged with their grid, that one outlined.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

namespace quivel {

struct Picture;

class Loupe : public QWidget {
    Q_OBJECT
  public:
    static constexpr int Radius = 7;        // pixels shown on each side of the picked one
    static constexpr int Magnification = 8; // screen pixels per picture pixel
    static constexpr int Gap = 16;          // between the pointer and the loupe's nearest edge
    static constexpr int Side = (2 * Radius + 1) * Magnification + 2;

    explicit Loupe(QWidget* parent);

    // Shows pixel of picture around pointer (in the parent's coordinates), kept inside area.
    void showAt(const Picture& picture, QPoint pixel, QPoint pointer, QRect area);

    QPoint outlinedPixel() const { return pixel_; }
    // The picture pixels shown, the outlined one at (Radius, Radius); outside the picture is clear.
    const QImage& patch() const { return patch_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage patch_;
    QPoint pixel_;
};

} // namespace quivel
