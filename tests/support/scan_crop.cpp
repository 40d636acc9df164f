/*
 * Synthesises a scanner-like crop of a map: two grid lines crossing at crop.crossing, possibly
 * dashed or only half drawn, and random label strokes. Blur is modelled in closed form, then noise
 * and an optional JPEG round trip are added. One mt19937 seeded from crop.seed draws the dash
 * phase, then the label strokes, then the per-pixel noise in that order, so the same ScanCrop
 * gives the same draws. InkModel returns each pixel's ink darkness, and scanLikeCrop mixes the
 * paper and ink colours by it.
 */
#include "support/scan_crop.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace quivel {
namespace {

// The standard normal cumulative distribution, through erfc.
double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

QPointF directionOf(double degrees) {
    // 0 degrees points along +x and 90 along +y, which is down in image rows.
    const double a = degrees * M_PI / 180.0;
    return {std::cos(a), std::sin(a)};
}

// A stroke of a glyph: a segment of ink with round ends.
struct Stroke {
    QPointF from, to;
    double width;
};

// Darkness of ink, 0 (paper) to 1, over a pixel centred at p, the pixel's own area and the blur
// both counted as one Gaussian: exact enough for lines and strokes seen by a scanner.
class InkModel {
  public:
    InkModel(const ScanCrop& crop, double spread) : crop_(crop), spread_(spread) {}

    double lineAt(int i, QPointF p) const {
        const ScanLine& line = crop_.lines[i];
        if (!line.drawn)
            return 0.0;
        const QPointF d = directionOf(line.angle);
        const QPointF r = p - crop_.crossing;
        // The point's coordinates in the line's own frame; across is its signed distance from the
        // line's centre.
        const double along = r.x() * d.x() + r.y() * d.y();
        const double across = -r.x() * d.y() + r.y() * d.x();
        // More than five spreads beyond the edge, the ink is below 3e-7 and is returned as zero.
        if (std::abs(across) > line.width / 2 + 5 * spread_)
            return 0.0;
        // A band of width w blurred by a Gaussian: Φ((a+w/2)/s)−Φ((a−w/2)/s). At the centre of a
        // 2-pixel line with spread 1 this is Φ(1)−Φ(−1) ≈ 0.68.
        double ink = normalCdf((across + line.width / 2) / spread_) -
                     normalCdf((across - line.width / 2) / spread_);
        if (line.halfOnly)
            ink *= normalCdf((along + crop_.lines[1 - i].width / 2) / spread_);
        if (line.dashed) {
            constexpr double Period = 10.0, On = 6.0;
            // u is the position inside the 10-pixel period, in [0, 10).
            const double u =
                along - dashPhase_ - Period * std::floor((along - dashPhase_) / Period);
            // A dash covers u in [0, 6). The third term adds the blurred start of the next
            // period's dash near u = 10.
            ink *= normalCdf(u / spread_) - normalCdf((u - On) / spread_) +
                   normalCdf((u - Period) / spread_);
        }
        return ink;
    }

    static double strokeAt(const Stroke& s, QPointF p, double spread) {
        const QPointF d = s.to - s.from;
        const double length2 = d.x() * d.x() + d.y() * d.y();
        double t =
            length2 > 0 ? ((p - s.from).x() * d.x() + (p - s.from).y() * d.y()) / length2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const QPointF nearest = s.from + t * d;
        const double distance = std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
        // The edge sits at width/2 from the segment, blurred like the lines.
        return normalCdf((s.width / 2 - distance) / spread);
    }

    double dashPhase_ = 0.0;

  private:
    const ScanCrop& crop_;
    double spread_;
};

// Labels of three to five glyphs, each glyph two or three strokes with free ends in a 5 x 8 box,
// written along the first line beside one of the two lines, as a sheet's coordinates are.
std::vector<Stroke> labelStrokes(const ScanCrop& crop, std::mt19937& random) {
    std::vector<Stroke> strokes;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const QPointF along = directionOf(crop.lines[0].angle);
    const QPointF up(along.y(), -along.x());
    for (int label = 0; label < crop.labels; ++label) {
        const int beside = int(random() % 2);
        const int glyphs = 3 + int(random() % 3);
        const double gap = crop.labelGapMin + unit(random) * (crop.labelGapMax - crop.labelGapMin);
        const double side = random() % 2 ? 1.0 : -1.0;
        // Each glyph takes a 5-pixel cell at a 7-pixel pitch, so 3 glyphs span 19 pixels.
        const double length = glyphs * 7.0 - 2.0;
        // The label's corner nearest the crossing, in the frame (along, up).
        double start, rise;
        // Clear of the other line by two pixels or more, on a side of it chosen at random.
        const double clear = 3.0 + unit(random) * 10.0;
        const double otherSide = random() % 2 ? 1.0 : -1.0;
        if (beside == 0) {
            start = otherSide > 0 ? crop.lines[1].width / 2 + clear
                                  : -(crop.lines[1].width / 2 + clear) - length;
            // rise is the label's lower edge along up; on the negative side the 8-pixel glyph
            // height is taken off so the label still ends gap from the line.
            rise = side > 0 ? crop.lines[0].width / 2 + gap : -(crop.lines[0].width / 2 + gap + 8);
        } else {
            const double edge = crop.lines[1].width / 2 + gap;
            start = side > 0 ? edge : -edge - length;
            rise = otherSide > 0 ? crop.lines[0].width / 2 + clear
                                 : -(crop.lines[0].width / 2 + clear) - 8;
        }
        for (int g = 0; g < glyphs; ++g) {
            const int count = 2 + int(random() % 2);
            for (int k = 0; k < count; ++k) {
                auto point = [&] {
                    // Each stroke end falls at random inside its glyph's 5 × 8 cell.
                    const double a = start + g * 7.0 + unit(random) * 5.0;
                    const double u = rise + unit(random) * 8.0;
                    return crop.crossing + a * along + u * up;
                };
                strokes.push_back({point(), point(), 1.0 + 0.5 * unit(random)});
            }
        }
    }
    return strokes;
}

QImage throughJpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    QImage back;
    back.loadFromData(bytes, "JPG");
    // Converted back so both paths return Format_RGB32.
    return back.convertToFormat(QImage::Format_RGB32);
}

} // namespace

QImage scanLikeCrop(const ScanCrop& crop) {
    std::mt19937 random(crop.seed);
    // The pixel's own square counts as a Gaussian of variance 1/12, the variance of a unit
    // uniform, added to the blur's. Blur 0.7 gives sqrt(0.49 + 0.083) ≈ 0.757.
    const double spread = std::sqrt(crop.blur * crop.blur + 1.0 / 12.0);
    InkModel model(crop, spread);
    // Drawn before the strokes, keeping the order of the draws fixed.
    model.dashPhase_ = std::uniform_real_distribution<double>(0.0, 10.0)(random);
    const std::vector<Stroke> strokes = labelStrokes(crop, random);
    std::normal_distribution<double> noise(0.0, crop.noise);

    QImage image(crop.size, QImage::Format_RGB32);
    const int inkLevels[3] = {crop.ink.red(), crop.ink.green(), crop.ink.blue()};
    const int paperLevels[3] = {crop.paper.red(), crop.paper.green(), crop.paper.blue()};
    // Strokes whose bounding box lies farther than this from the pixel are skipped, since their
    // ink there is negligible.
    const double reach = 4.0 * spread + 1.0;
    for (int y = 0; y < crop.size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < crop.size.width(); ++x) {
            const QPointF p(x, y);
            // Overlapping ink takes the maximum, so crossings are no darker than a single line.
            double ink = std::max(model.lineAt(0, p), model.lineAt(1, p));
            for (const Stroke& s : strokes) {
                if (p.x() < std::min(s.from.x(), s.to.x()) - reach ||
                    p.x() > std::max(s.from.x(), s.to.x()) + reach ||
                    p.y() < std::min(s.from.y(), s.to.y()) - reach ||
                    p.y() > std::max(s.from.y(), s.to.y()) + reach)
                    continue;
                ink = std::max(ink, InkModel::strokeAt(s, p, spread));
            }
            int levels[3];
            for (int c = 0; c < 3; ++c) {
                // strength scales how far the ink pulls each channel from paper toward the ink
                // colour. Noise is drawn separately for each channel and clamped after; a zero
                // noise setting draws nothing.
                const double v = paperLevels[c] +
                                 ink * crop.strength * (inkLevels[c] - paperLevels[c]) +
                                 (crop.noise > 0 ? noise(random) : 0.0);
                levels[c] = std::clamp(int(std::lround(v)), 0, 255);
            }
            row[x] = qRgb(levels[0], levels[1], levels[2]);
        }
    }
    return crop.jpegQuality > 0 ? throughJpeg(image, crop.jpegQuality) : image;
}

} // namespace quivel
