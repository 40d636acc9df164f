#pragma once
// Small pictures that look like a scanned map around a grid crossing: anti-aliased ink lines of
// any width, angle and skew, the scanner's blur and noise, JPEG's blocks, and the labels, corner
// marks and dashes printed maps carry. The lines' true crossing is known to any precision.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <cstdint>

namespace quivel {

struct ScanLine {
    double width = 1.0;
    // Direction of the line, degrees clockwise from the picture's x axis (y runs down).
    double angle = 0.0;
    bool drawn = true;
    // Only the half starting at the crossing, as one arm of an L-shaped corner mark.
    bool halfOnly = false;
    bool dashed = false;
};

struct ScanCrop {
    QSize size{72, 72};
    QPointF crossing{36.0, 36.0};
    ScanLine lines[2] = {{1.0, 0.0}, {1.0, 90.0}};
    // Standard deviation of the Gaussian blur, pixels.
    double blur = 0.8;
    // Standard deviation of the noise added to each channel, levels.
    double noise = 3.0;
    // 0 keeps the picture as drawn.
    int jpegQuality = 75;
    QColor ink{25, 25, 30};
    QColor paper{236, 233, 226};
    // Part of the way from the paper to the ink that the lines reach: below 1, faint ink.
    double strength = 1.0;
    // Labels of made-up glyphs written along the first line's direction, each between the
    // gaps apart from a line's edge.
    int labels = 0;
    double labelGapMin = 1.0;
    double labelGapMax = 8.0;
    std::uint32_t seed = 1;
};

// Format_RGB32, the same for the same crop.
QImage scanLikeCrop(const ScanCrop& crop);

} // namespace quivel
