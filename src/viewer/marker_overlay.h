#pragma once
// The layer that draws the markers over the picture.

#include "viewer/marker_shape.h"

#include <QWidget>
#include <vector>

namespace quivel {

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
