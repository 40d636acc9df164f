#include "support/grid_map.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quivel::testing {
namespace {

constexpr double LineWidth = 2.0;
constexpr double ScannerBlur = 0.7; // standard deviation, pixels

// How dark each pixel along one axis is: the lines' bands as the scanner's blur spreads them,
// read at the pixel's centre; the blur is symmetric, so a line's centre stays where it was drawn.
std::vector<double> coverage(int pixels, const GridMap& map, double first) {
    std::vector<double> covered(std::size_t(pixels), 0.0);
    const double spread = ScannerBlur * std::sqrt(2.0);
    for (int k = 0; k < map.lines; ++k) {
        const double centre = first + k * map.spacing;
        const double from = centre - LineWidth / 2, to = centre + LineWidth / 2;
        const int reach = int(LineWidth + 6 * ScannerBlur);
        for (int i = std::max(0, int(centre) - reach);
             i <= std::min(pixels - 1, int(centre) + reach); ++i)
            covered[std::size_t(i)] +=
                0.5 * (std::erf((to - i) / spread) - std::erf((from - i) / spread));
    }
    return covered;
}

} // namespace

QImage drawGridMap(const GridMap& map) {
    const QColor paper(236, 231, 220), ink(30, 30, 36);
    const std::vector<double> columns = coverage(map.size.width(), map, map.first.x());
    const std::vector<double> rows = coverage(map.size.height(), map, map.first.y());
    QImage picture(map.size, QImage::Format_RGB32);
    for (int y = 0; y < map.size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < map.size.width(); ++x) {
            // Where the lines cross the ink is laid once.
            const double t = std::min(1.0, std::max(columns[std::size_t(x)], rows[std::size_t(y)]));
            const auto mix = [t](int p, int i) { return int(std::lround(p + (i - p) * t)); };
            line[x] = qRgb(mix(paper.red(), ink.red()), mix(paper.green(), ink.green()),
                           mix(paper.blue(), ink.blue()));
        }
    }
    return picture;
}

} // namespace quivel::testing
