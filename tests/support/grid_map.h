#pragma once
// A scanned map reduced to its grid: ink lines two pixels wide, blurred as a scanner does, at known
// positions to a fraction of a pixel, on paper; the lines' crossings are the points a capture takes.

#include <QImage>
#include <QPointF>
#include <QSize>

namespace quivel::testing {

struct GridMap {
    QSize size{2200, 2150};
    // Where the first column line and the first row line lie (the pixel-centre convention: a
    // pixel's centre at whole numbers), and the distance between lines.
    QPointF first{150.3, 120.6};
    double spacing = 950.35;
    int lines = 3; // each way

    QPointF crossing(int column, int row) const {
        return first + QPointF(column * spacing, row * spacing);
    }
};

// Format_RGB32.
QImage drawGridMap(const GridMap& map);

} // namespace quivel::testing
