#pragma once
// The check of a world file over the whole sheet: the crossings of the printed ground grid that the
// terms predict, each looked for on the picture, and the affine that all those found give.

#include "core/runtime.h"
#include "georef/affine.h"
#include "georef/worldfile.h"

#include <QPointF>
#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace quivel {

// The spacing of the printed grid the typed coordinates were read on: the largest round step (1,
// 2, 2.5 or 5 × 10^n ground units) that divides the differences between the typed X and between
// the typed Y. When only a step finer than a printed grid can be (its crossings would lie closer
// than MinimumCrossingPixels on the picture), one coordinate is taken as mistyped and left out.
// Nothing when the points show no grid at all.
std::optional<double> gridSpacingFrom(const ControlPoints& points);

// Crossings closer than this on the picture cannot be told apart by a look around each.
constexpr double MinimumCrossingPixels = 32;
// Crossings nearer the picture's edge than this have no room for the look around them.
constexpr double CrossingEdgeMargin = 24;
// More crossings than this are a grid no picture prints.
constexpr int MostCrossings = 200000;

struct Crossing {
    QPointF ground;    // round coordinates of the crossing
    QPointF predicted; // where the terms put it, in picture pixels
};

// Every crossing of the grid of `spacing` that the terms put inside the picture at least `margin`
// pixels from its edges, by rows then columns of the picture. Empty when the terms have no inverse
// or the grid would have more than MostCrossings.
std::vector<Crossing> predictedCrossings(const WorldFileTerms& terms, QSize pictureSize,
                                         double spacing, double margin = CrossingEdgeMargin);

struct Match {
    QPointF pixel;
    QPointF ground;
};

struct ResidualStats {
    int count = 0;
    double rmsMetres = 0; // ground units, metres for every system but « aucun »
    double largestMetres = 0;
    double rmsPixels = 0;
    double largestPixels = 0;
};

struct AffineFit {
    WorldFileTerms terms;
    std::vector<bool> rejected; // one per match: left out of the fit as an outlier
    ResidualStats stats;        // over the matches kept
};

// The affine (six terms) that fits N >= 3 matches best in the least-squares sense. Matches whose
// residual is beyond 3 × the RMS are left out and the fit done again, until none is. Throws
// AffineError when fewer than three matches remain or they lie on one line.
AffineFit leastSquaresAffine(const std::vector<Match>& matches);

// How far each match lies from where the terms put it: in ground units and in picture pixels.
ResidualStats residualStats(const WorldFileTerms& terms, const std::vector<Match>& matches);

struct CrossingResult {
    Crossing crossing;
    std::optional<QPointF> found; // where the picture shows it, in picture pixels
    QPointF residual;             // found less predicted, in picture pixels; 0 when not found
};

struct CrossingCheck {
    std::vector<CrossingResult> crossings; // in the order of predictedCrossings
    bool cancelled = false;                // then only some were looked for
    std::vector<Match> found() const;
};

using CrossingFinder = std::function<std::optional<QPointF>(QPointF predicted)>;
// Called on the thread that runs the check, a few times a second: crossings looked at, of total.
using CrossingProgress = std::function<void(int done, int total)>;

// Looks for every predicted crossing with snap, on `threads` threads (0: one per core, at least
// 2); snap must be safe to call from several threads at once. Setting cancel stops the work within
// one snap per thread. A snap that throws stops the check, and the error is thrown again here.
CrossingCheck checkCrossings(const WorldFileTerms& terms, double spacing, QSize pictureSize,
                             const CrossingFinder& snap, const CrossingProgress& progress,
                             const std::atomic<bool>& cancel, int threads = 0);

// What the check found, in French, one line each: the number found, the RMS and the largest
// residual in ground units and pixels.
QString crossingSummary(const ResidualStats& stats, bool metres = true);
// The label of the command that writes the refitted terms.
QString recomputeLabel(int found);

} // namespace quivel
