#pragma once
// The red circle-and-cross that shows a control point on the picture.

#include <QLineF>
#include <QPointF>
#include <QSize>
#include <QWidget>
#include <vector>

namespace quivel {

struct MarkerShape {
    QPointF centre;
    double radius = 0;
    QLineF horizontalArm;
    QLineF verticalArm;
};

constexpr double MarkerRadius = 20;    // grows and shrinks with the zoom
constexpr double MarkerArmLength = 30; // half-length of each arm; does not follow the zoom

// The marker of picture pixel (px, py), in viewport pixels: centred on that pixel as it is
// displayed, moved by the scroll offset.
MarkerShape markerShape(QPointF pixel, double zoomFactor, QSize natural, QSize displayed,
                        QPoint scroll);

// Transparent layer above the picture that paints the markers it is given.
class MarkerOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit MarkerOverlay(QWidget* parent = nullptr);
    void setMarkers(std::vector<MarkerShape> markers);
    const std::vector<MarkerShape>& markers() const { return markers_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<MarkerShape> markers_;
};

} // namespace quivel
