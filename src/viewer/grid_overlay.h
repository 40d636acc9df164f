#pragma once
// The layer that draws the ground grid over the picture.

#include "viewer/grid_shape.h"

#include <QColor>
#include <QLineF>
#include <QPoint>
#include <QWidget>
#include <vector>

class QPainter;

namespace quivel {

// Magenta is rare on maps; the white halo keeps it readable on dark and busy areas alike.
inline const QColor GridLineColour(255, 0, 255);
inline const QColor GridHaloColour(255, 255, 255, 170);
inline const QColor GridLabelColour(150, 0, 150);

// The pixels a line lights, one for each whole row it crosses (columns for a line nearer the
// horizontal): the pixel (x to x + 1, y to y + 1) that holds the line's point at that row's centre,
// so that no lit pixel's centre lies more than half a pixel from the line.
std::vector<QPoint> linePixels(const QLineF& line);

// Draws each line 1 pixel wide, whole pixels only, so that it stays crisp at any zoom. Halos
// first, so no halo hides another line; labels last, just inside the view's edge.
void drawGrid(QPainter& painter, const std::vector<GridLineShape>& lines);

// Transparent layer above the picture that paints the grid it is given.
class GridOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit GridOverlay(QWidget* parent = nullptr);
    void setLines(std::vector<GridLineShape> lines);
    const std::vector<GridLineShape>& lines() const { return lines_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<GridLineShape> lines_;
};

} // namespace quivel
