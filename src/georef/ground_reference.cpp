/*
 * Reads a world file's six terms and puts them to use. groundOfPixel applies the affine to a pixel
 * centre, and groundDecimals sets the readout's precision from the pixel's size on the ground.
 */
#include "georef/ground_reference.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <cmath>

namespace quivel {
namespace {

// A world file is six short lines; anything much larger is not one.
constexpr qint64 MaxWorldFileBytes = 4096;

} // namespace

std::optional<WorldFileTerms> parseWorldFile(const QByteArray& text) {
    // Splitting on '\n' leaves the '\r' of any Windows line end, which trimmed() removes. Blank
    // lines at the end are dropped, but a blank line among the six fails as an empty number.
    QList<QByteArray> lines = text.split('\n');
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    if (lines.size() != 6)
        return std::nullopt;
    double terms[6];
    for (int i = 0; i < 6; ++i) {
        const QByteArray number = lines[i].trimmed();
        bool ok = false;
        terms[i] = number.toDouble(&ok); // the C locale's "." whatever the user's locale
        if (!ok || number.isEmpty() || !std::isfinite(terms[i]))
            return std::nullopt;
    }
    return WorldFileTerms{terms[0], terms[1], terms[2], terms[3], terms[4], terms[5]};
}

std::optional<WorldFileTerms> readWorldFileTerms(const QString& path) {
    QFile file(path);
    // A file larger than MaxWorldFileBytes is refused before anything is read.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > MaxWorldFileBytes)
        return std::nullopt;
    return parseWorldFile(file.read(MaxWorldFileBytes));
}

QPointF groundOfPixel(const WorldFileTerms& t, QPoint pixel) {
    const double column = pixel.x();
    const double row = pixel.y();
    return {t.A * column + t.B * row + t.C, t.D * column + t.E * row + t.F};
}

int groundDecimals(const WorldFileTerms& t) {
    // The step is a tenth of the larger pixel side, in ground units. A 0.5 pixel gives 0.05, and
    // ceil(1.30) = 2 decimals; a 1e-5 pixel gives 6 decimals. Zero or NaN terms fall back to 2.
    const double step = std::max(std::hypot(t.A, t.D), std::hypot(t.B, t.E)) / 10;
    if (!(step > 0))
        return 2;
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step))), 2, 8);
}

} // namespace quivel
