#include "georef/crossing_snap.h"

#include "picture/picture.h"

#include <QtMath>
#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

namespace quivel {
namespace {

// Beyond this distance from the click, pixels say nothing about the crossing near it.
constexpr int Reach = SnapWindowSide / 2;
constexpr int AngleSteps = 180;
// Two lines of a grid cross at a right angle give or take the sheet's skew; anything flatter is
// a line and its own blur, or text.
constexpr double MinCrossingAngle = 55.0;
// A line's profile is looked for this far either side of where the line is expected.
constexpr int SearchHalf = 3;
// Half a line's width at most, blur included: thicker ink is a blot or text touching the line.
constexpr int MaxHalfWidth = 7;
constexpr int MinProfiles = 12;
constexpr double MinSpan = 12.0;
// Profiles across a real line agree to a fifth of a pixel even on a noisy scan; across a row of
// text they scatter over the glyphs' height.
constexpr double MaxMisfit = 0.22;
constexpr std::size_t MaxCandidates = 8;
// Each profile is averaged with this many neighbours either side along the line, against noise.
constexpr int Smoothing = 1;

// The ink of the window as darkness over the paper, in the channel where the ink stands out most.
struct Darkness {
    int width = 0;
    int height = 0;
    std::vector<float> values;
    double noise = 0.0;
    float at(int x, int y) const { return values[std::size_t(y) * width + x]; }
};

int medianOf(const std::array<int, 256>& histogram, int count) {
    int seen = 0;
    for (int level = 0; level < 256; ++level) {
        seen += histogram[level];
        if (2 * seen >= count)
            return level;
    }
    return 255;
}

Darkness darknessOf(const QImage& window, const QRect& area) {
    Darkness dark;
    dark.width = area.width();
    dark.height = area.height();
    const int count = dark.width * dark.height;
    std::vector<std::uint8_t> levels(std::size_t(count) * 3);
    int channels = 1;
    if (window.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < dark.height; ++y) {
            const uchar* row = window.constScanLine(area.top() + y) + area.left();
            std::copy(row, row + dark.width, levels.begin() + std::ptrdiff_t(y) * dark.width);
        }
    } else {
        channels = 3;
        for (int y = 0; y < dark.height; ++y) {
            const auto* row =
                reinterpret_cast<const QRgb*>(window.constScanLine(area.top() + y)) + area.left();
            for (int x = 0; x < dark.width; ++x) {
                const std::size_t i = std::size_t(y) * dark.width + x;
                levels[i] = std::uint8_t(qRed(row[x]));
                levels[count + i] = std::uint8_t(qGreen(row[x]));
                levels[2 * count + i] = std::uint8_t(qBlue(row[x]));
            }
        }
    }
    // Red or blue grids on beige paper vanish in one channel and stand out in another: take the
    // channel whose levels spread most.
    int best = 0;
    double bestSpread = -1.0;
    for (int c = 0; c < channels; ++c) {
        double sum = 0.0, squares = 0.0;
        for (int i = 0; i < count; ++i) {
            const double v = levels[std::size_t(c) * count + i];
            sum += v;
            squares += v * v;
        }
        const double spread = squares / count - (sum / count) * (sum / count);
        if (spread > bestSpread) {
            bestSpread = spread;
            best = c;
        }
    }
    const std::uint8_t* chosen = levels.data() + std::size_t(best) * count;
    std::array<int, 256> histogram{};
    for (int i = 0; i < count; ++i)
        ++histogram[chosen[i]];
    // Lines and labels cover a small part of the window: its median level is the paper's.
    const int paper = medianOf(histogram, count);
    std::array<int, 256> deviations{};
    for (int i = 0; i < count; ++i)
        ++deviations[std::abs(int(chosen[i]) - paper)];
    dark.noise = std::max(1.0, 1.4826 * medianOf(deviations, count));
    dark.values.resize(std::size_t(count));
    for (int i = 0; i < count; ++i)
        dark.values[i] = float(paper - int(chosen[i]));
    return dark;
}

// A line as the voting found it: unit normal angle and distance from the click along it.
struct RoughLine {
    int angle = -1;
    double offset = 0.0;
    double score = 0.0;
};

struct AngleTable {
    std::array<double, AngleSteps> cosines{};
    std::array<double, AngleSteps> sines{};
    AngleTable() {
        for (int a = 0; a < AngleSteps; ++a) {
            cosines[a] = std::cos(qDegreesToRadians(double(a)));
            sines[a] = std::sin(qDegreesToRadians(double(a)));
        }
    }
};

int angleBetween(int a, int b) {
    const int d = std::abs(a - b) % AngleSteps;
    return std::min(d, AngleSteps - d);
}

// The strongest straight bands of ink through the radius around the click, strongest first: a
// label can outweigh a thin line, so the profiles decide between them.
std::vector<RoughLine> voteForLines(const Darkness& dark, QPointF click, double radius) {
    static const AngleTable table;
    struct Ink {
        float dx, dy, weight;
    };
    std::vector<Ink> ink;
    ink.reserve(std::size_t(dark.width) * dark.height / 4);
    const float floor = float(std::max(1.5 * dark.noise, 4.0));
    for (int y = 0; y < dark.height; ++y)
        for (int x = 0; x < dark.width; ++x) {
            const float dx = float(x - click.x()), dy = float(y - click.y());
            const float v = dark.at(x, y);
            if (v > floor && dx * dx + dy * dy <= float(Reach * Reach))
                ink.push_back({dx, dy, v - floor});
        }

    constexpr int Bins = 2 * Reach + 3;
    const int near = std::min(int(std::ceil(radius)) + 2, Reach - 1);
    std::vector<RoughLine> peaks;
    for (int a = 0; a < AngleSteps; ++a) {
        std::array<double, Bins> bins{};
        const double c = table.cosines[a], s = table.sines[a];
        for (const Ink& p : ink) {
            const int bin = int(std::lround(p.dx * c + p.dy * s)) + Reach + 1;
            bins[bin] += p.weight;
        }
        for (int b = Reach + 1 - near; b <= Reach + 1 + near; ++b) {
            const double sum = bins[b - 1] + bins[b] + bins[b + 1];
            const double before = bins[b - 2] + bins[b - 1] + bins[b];
            const double after = bins[b] + bins[b + 1] + bins[b + 2];
            if (sum > 0.0 && sum >= before && sum > after)
                peaks.push_back({a, (b - Reach - 1) + (bins[b + 1] - bins[b - 1]) / sum, sum});
        }
    }
    std::sort(peaks.begin(), peaks.end(), [](const RoughLine& p, const RoughLine& q) {
        return p.score != q.score ? p.score > q.score
                                  : std::tie(p.angle, p.offset) < std::tie(q.angle, q.offset);
    });
    // Each band votes at the neighbouring angles and offsets too: keep its best vote only.
    std::vector<RoughLine> lines;
    for (const RoughLine& peak : peaks) {
        if (lines.size() == MaxCandidates)
            break;
        const bool known = std::any_of(lines.begin(), lines.end(), [&](const RoughLine& l) {
            const int turn = std::abs(l.angle - peak.angle);
            // Normals half a turn apart are the same line with its offset negated.
            const double offset = turn > AngleSteps / 2 ? -peak.offset : peak.offset;
            return angleBetween(l.angle, peak.angle) <= 10 && std::abs(l.offset - offset) < 4.0;
        });
        if (!known)
            lines.push_back(peak);
    }
    return lines;
}

// A line in the frame of the axis it runs along: across = intercept + slope * along. A line
// closer to the horizontal runs along x (profiles are columns), the other along y (rows).
struct AxisLine {
    bool alongX = true;
    double intercept = 0.0;
    double slope = 0.0;
    double across(double along) const { return intercept + slope * along; }
};

AxisLine axisLineOf(const RoughLine& rough, QPointF click) {
    static const AngleTable table;
    const double nx = table.cosines[rough.angle], ny = table.sines[rough.angle];
    // nx * (x - cx) + ny * (y - cy) = offset
    AxisLine line;
    line.alongX = std::abs(ny) >= std::abs(nx);
    if (line.alongX) {
        line.slope = -nx / ny;
        line.intercept = click.y() + (rough.offset + nx * click.x()) / ny;
    } else {
        line.slope = -ny / nx;
        line.intercept = click.x() + (rough.offset + ny * click.y()) / nx;
    }
    return line;
}

// Where two lines meet, in window coordinates; nothing when they are parallel.
std::optional<QPointF> meetingPoint(const AxisLine& a, const AxisLine& b) {
    // Both as u*x + v*y = w.
    auto coefficients = [](const AxisLine& l) {
        return l.alongX ? std::array<double, 3>{-l.slope, 1.0, l.intercept}
                        : std::array<double, 3>{1.0, -l.slope, l.intercept};
    };
    const auto p = coefficients(a), q = coefficients(b);
    const double det = p[0] * q[1] - p[1] * q[0];
    if (std::abs(det) < 1e-9)
        return std::nullopt;
    return QPointF((p[2] * q[1] - p[1] * q[2]) / det, (p[0] * q[2] - p[2] * q[0]) / det);
}

struct Profile {
    double along;
    double centre;
    double width;
    double height;
};

// The noise left in a profile once averaged along the line.
double profileNoise(const Darkness& dark) {
    return dark.noise / std::sqrt(2.0 * Smoothing + 1.0);
}

// One line's centre across each column (or row) it runs through: the midpoint of the two places
// where its profile, averaged over a few neighbours along the line, crosses half its height,
// interpolated between pixels. Profiles near the other line, too faint, too wide or running off
// the window are left out.
std::vector<Profile> profilesAcross(const Darkness& dark, const AxisLine& line,
                                    const AxisLine& other, double otherWidth, QPointF click) {
    const int alongSize = line.alongX ? dark.width : dark.height;
    const int acrossSize = line.alongX ? dark.height : dark.width;
    auto at = [&](int along, int across) {
        return line.alongX ? dark.at(along, across) : dark.at(across, along);
    };
    const double centre = line.alongX ? click.x() : click.y();
    std::vector<Profile> profiles;
    // Steeper than this, a line runs along the other axis: a fit gone astray.
    if (!(std::abs(line.slope) <= 1.5))
        return profiles;
    const auto meeting = meetingPoint(line, other);
    if (!meeting)
        return profiles;
    const double meetingAlong = line.alongX ? meeting->x() : meeting->y();
    // The other line covers the profiles over its width, widened by the angle it crosses at.
    const QPointF ours = line.alongX ? QPointF(1.0, line.slope) : QPointF(line.slope, 1.0);
    const QPointF theirs = other.alongX ? QPointF(1.0, other.slope) : QPointF(other.slope, 1.0);
    const double crossingSine =
        std::abs(ours.x() * theirs.y() - ours.y() * theirs.x()) /
        (std::hypot(ours.x(), ours.y()) * std::hypot(theirs.x(), theirs.y()));
    const double keepOut = (otherWidth / 2.0 + 2.0) / std::max(crossingSine, 0.5) + Smoothing;
    const double faint = std::max(3.5 * profileNoise(dark), 8.0);

    constexpr int Half = SearchHalf + MaxHalfWidth + 2;
    std::array<double, 2 * Half + 1> profile{};
    const int first = std::max(Smoothing, int(std::ceil(centre - Reach)));
    const int last = std::min(alongSize - 1 - Smoothing, int(std::floor(centre + Reach)));
    for (int along = first; along <= last; ++along) {
        if (std::abs(along - meetingAlong) < keepOut)
            continue;
        const int expected = int(std::lround(line.across(along)));
        const int low = expected - Half;
        // Only where every neighbour of the average lies inside the window.
        const int shift = int(std::ceil(std::abs(line.slope) * Smoothing));
        const int firstK = std::max(0, shift - low),
                  lastK = std::min(2 * Half, acrossSize - 2 - shift - low);
        if (firstK > Half - SearchHalf || lastK < Half + SearchHalf)
            continue;
        // Neighbours shifted by the line's slope, so that the average follows the line; worked
        // out only where the search and the walk to the edges look.
        std::array<bool, 2 * Half + 1> known{};
        auto value = [&](int k) {
            if (!known[k]) {
                double sum = 0.0;
                for (int j = -Smoothing; j <= Smoothing; ++j) {
                    const double across = low + k + line.slope * j;
                    const int base = int(std::floor(across));
                    const double f = across - base;
                    sum += (1.0 - f) * at(along + j, base) + f * at(along + j, base + 1);
                }
                profile[k] = sum / (2 * Smoothing + 1);
                known[k] = true;
            }
            return profile[k];
        };
        int peak = Half - SearchHalf;
        for (int k = peak + 1; k <= Half + SearchHalf; ++k)
            if (value(k) > value(peak))
                peak = k;
        const double height = value(peak);
        if (height < faint)
            continue;
        const double half = height / 2.0;
        int left = peak;
        while (left > firstK && peak - left <= MaxHalfWidth && value(left - 1) >= half)
            --left;
        int right = peak;
        while (right < lastK && right - peak <= MaxHalfWidth && value(right + 1) >= half)
            ++right;
        if (left == firstK || right == lastK || peak - left > MaxHalfWidth ||
            right - peak > MaxHalfWidth)
            continue;
        const double leftEdge =
            (left - 1) + (half - profile[left - 1]) / (profile[left] - profile[left - 1]);
        const double rightEdge =
            right + (profile[right] - half) / (profile[right] - profile[right + 1]);
        profiles.push_back(
            {double(along), low + (leftEdge + rightEdge) / 2.0, rightEdge - leftEdge, height});
    }
    return profiles;
}

struct LineFit {
    AxisLine line;
    int used = 0;
    int offered = 0;
    double misfit = 0.0;
    double span = 0.0;
    double width = 0.0;
    double height = 0.0;
};

double medianOf(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The straight line through the profiles' centres by least squares, the profiles that stray from
// it (text beside the line, a blot, a gap filled by noise) rejected until the set settles.
std::optional<LineFit> fitLine(const std::vector<Profile>& profiles, const AxisLine& expected,
                               double firstTolerance) {
    std::vector<char> inlier(profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i)
        inlier[i] =
            std::abs(profiles[i].centre - expected.across(profiles[i].along)) <= firstTolerance;
    LineFit fit;
    fit.line = expected;
    for (int round = 0; round < 10; ++round) {
        double n = 0, sa = 0, sc = 0, saa = 0, sac = 0;
        for (std::size_t i = 0; i < profiles.size(); ++i)
            if (inlier[i]) {
                const double a = profiles[i].along, c = profiles[i].centre;
                n += 1;
                sa += a;
                sc += c;
                saa += a * a;
                sac += a * c;
            }
        if (n < 3)
            return std::nullopt;
        const double det = n * saa - sa * sa;
        if (det <= 1e-9)
            return std::nullopt;
        fit.line.slope = (n * sac - sa * sc) / det;
        fit.line.intercept = (sc - fit.line.slope * sa) / n;

        std::vector<double> deviations;
        deviations.reserve(profiles.size());
        for (std::size_t i = 0; i < profiles.size(); ++i)
            if (inlier[i])
                deviations.push_back(
                    std::abs(profiles[i].centre - fit.line.across(profiles[i].along)));
        // Tightened round by round, so that a start among many strays still ends on the line.
        constexpr double Caps[] = {1.5, 1.0, 0.7};
        const double cap = round < 3 ? Caps[round] : Caps[2];
        const double tolerance = std::min(cap, std::max(3.0 * 1.4826 * medianOf(deviations), 0.3));
        bool changed = false;
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            const bool keep =
                std::abs(profiles[i].centre - fit.line.across(profiles[i].along)) <= tolerance;
            changed = changed || keep != bool(inlier[i]);
            inlier[i] = keep;
        }
        if (!changed && round >= 2)
            break;
    }
    double squares = 0, low = 1e9, high = -1e9;
    std::vector<double> widths, heights;
    for (std::size_t i = 0; i < profiles.size(); ++i)
        if (inlier[i]) {
            const double r = profiles[i].centre - fit.line.across(profiles[i].along);
            squares += r * r;
            low = std::min(low, profiles[i].along);
            high = std::max(high, profiles[i].along);
            widths.push_back(profiles[i].width);
            heights.push_back(profiles[i].height);
            ++fit.used;
        }
    if (fit.used < 3)
        return std::nullopt;
    fit.misfit = std::sqrt(squares / fit.used);
    fit.offered = int(profiles.size());
    fit.span = high - low;
    fit.width = medianOf(widths);
    fit.height = medianOf(heights);
    return fit;
}

// A line worth snapping to: enough profiles over enough of its length, two thirds of those measured
// on one straight line, and ink well above the noise.
bool convincing(const LineFit& fit, const Darkness& dark) {
    return fit.used >= MinProfiles && 3 * fit.used >= 2 * fit.offered && fit.span >= MinSpan &&
           fit.misfit <= MaxMisfit && fit.height >= std::max(5.0 * profileNoise(dark), 12.0);
}

// Both lines fitted from a pair of rough ones: a first pass from the rough lines, a second from
// the fitted ones, which keeps clear of the crossing by the other line's measured width and looks
// where the line really is.
std::optional<std::array<LineFit, 2>> fitPair(const Darkness& dark, const RoughLine& a,
                                              const RoughLine& b, QPointF click) {
    AxisLine lines[2] = {axisLineOf(a, click), axisLineOf(b, click)};
    if (lines[0].alongX == lines[1].alongX)
        return std::nullopt;
    std::array<LineFit, 2> fits;
    double widths[2] = {4.0, 4.0};
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 2; ++i) {
            const auto profiles =
                profilesAcross(dark, lines[i], lines[1 - i], widths[1 - i], click);
            const auto fit = fitLine(profiles, lines[i], pass == 0 ? 2.5 : 1.0);
            if (!fit)
                return std::nullopt;
            fits[i] = *fit;
        }
        for (int i = 0; i < 2; ++i) {
            lines[i] = fits[i].line;
            widths[i] = fits[i].width;
        }
    }
    if (!convincing(fits[0], dark) || !convincing(fits[1], dark))
        return std::nullopt;
    return fits;
}

QPointF directionOf(const AxisLine& line) {
    const double length = std::hypot(1.0, line.slope);
    return line.alongX ? QPointF(1.0 / length, line.slope / length)
                       : QPointF(line.slope / length, 1.0 / length);
}

bool readable(QImage::Format format) {
    switch (format) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return true;
    default:
        return false;
    }
}

// The same snap in a frame whose origin lies at -shift.
std::optional<CrossingSnap> movedBy(std::optional<CrossingSnap> snap, QPointF shift) {
    if (snap) {
        snap->point += shift;
        for (FittedLine& line : snap->lines)
            line.point += shift;
    }
    return snap;
}

} // namespace

QRect snapWindowAround(QPointF click) {
    const QPoint centre(int(std::lround(click.x())), int(std::lround(click.y())));
    return QRect(centre - QPoint(Reach, Reach), QSize(SnapWindowSide, SnapWindowSide));
}

std::optional<CrossingSnap> snapToCrossing(const QImage& window, QPointF click, double radius) {
    if (window.isNull() || !QRectF(-0.5, -0.5, window.width(), window.height()).contains(click) ||
        !(radius > 0.0))
        return std::nullopt;
    // Beyond the window's reach no crossing can be found anyway.
    radius = std::min(radius, double(Reach));
    const QRect area = snapWindowAround(click) & window.rect();
    if (area.width() < 2 * SearchHalf + 3 || area.height() < 2 * SearchHalf + 3 ||
        !area.contains(QPoint(int(std::lround(click.x())), int(std::lround(click.y())))))
        return std::nullopt;
    if (!readable(window.format()))
        return movedBy(snapToCrossing(window.copy(area).convertToFormat(QImage::Format_RGB32),
                                      click - QPointF(area.topLeft()), radius),
                       area.topLeft());
    const Darkness dark = darknessOf(window, area);
    const QPointF local = click - QPointF(area.topLeft());

    // Of the pairs of bands crossing near the click, the one whose profiles line up best.
    const auto rough = voteForLines(dark, local, radius);
    std::optional<std::array<LineFit, 2>> best;
    for (std::size_t i = 0; i < rough.size(); ++i)
        for (std::size_t j = i + 1; j < rough.size(); ++j) {
            if (angleBetween(rough[i].angle, rough[j].angle) < MinCrossingAngle)
                continue;
            const auto roughMeeting =
                meetingPoint(axisLineOf(rough[i], local), axisLineOf(rough[j], local));
            if (!roughMeeting || std::hypot(roughMeeting->x() - local.x(),
                                            roughMeeting->y() - local.y()) > radius + 3.0)
                continue;
            const auto fits = fitPair(dark, rough[i], rough[j], local);
            if (!fits)
                continue;
            const auto meeting = meetingPoint((*fits)[0].line, (*fits)[1].line);
            if (!meeting || std::hypot(meeting->x() - local.x(), meeting->y() - local.y()) > radius)
                continue;
            const QPointF u = directionOf((*fits)[0].line), v = directionOf((*fits)[1].line);
            if (std::abs(u.x() * v.x() + u.y() * v.y()) >
                std::cos(qDegreesToRadians(MinCrossingAngle)))
                continue;
            if (!best || (*fits)[0].used + (*fits)[1].used > (*best)[0].used + (*best)[1].used)
                best = fits;
        }
    if (!best)
        return std::nullopt;
    const LineFit* fits = best->data();
    const QPointF meeting = *meetingPoint(fits[0].line, fits[1].line) + QPointF(area.topLeft());
    CrossingSnap snap;
    snap.point = meeting;
    for (int i = 0; i < 2; ++i) {
        snap.lines[i] = {meeting, directionOf(fits[i].line)};
        snap.profilesUsed[i] = fits[i].used;
        snap.misfit[i] = fits[i].misfit;
    }
    snap.contrast = std::min(fits[0].height, fits[1].height);
    return snap;
}

namespace {

// Reads the window around click out of a picture of size, read(rect) giving the pixels of rect,
// and answers in picture coordinates.
template <typename Read>
std::optional<CrossingSnap> snapThroughWindow(QSize size, int rowsReady, QPointF click,
                                              double radius, Read read) {
    if (!QRectF(-0.5, -0.5, size.width(), size.height()).contains(click))
        return std::nullopt;
    const QRect wanted = snapWindowAround(click) & QRect(QPoint(0, 0), size);
    if (wanted.isEmpty() || wanted.bottom() >= rowsReady)
        return std::nullopt;
    return movedBy(snapToCrossing(read(wanted), click - QPointF(wanted.topLeft()), radius),
                   wanted.topLeft());
}

} // namespace

std::optional<CrossingSnap> snapInPicture(const QImage& picture, int rowsReady, QPointF click,
                                          double radius) {
    return snapThroughWindow(picture.size(), rowsReady, click, radius,
                             [&](const QRect& rect) { return picture.copy(rect); });
}

std::optional<CrossingSnap> snapInPicture(const Picture& picture, int rowsReady, QPointF click,
                                          double radius) {
    return snapThroughWindow(picture.size(), rowsReady, click, radius,
                             [&](const QRect& rect) { return regionOf(picture, rect); });
}

} // namespace quivel
