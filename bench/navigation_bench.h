#pragma once
// The cost of picking on a large scan as the user meets it: a pointer move with the loupe shown,
// and a Ctrl+wheel zoom step, each on the large picture against the same on a small one.

#include "bench_support.h"

#include <QString>
#include <string>
#include <vector>

namespace quivel::bench {

// largePath: the 16000 x 12000 scan; the 1000 x 800 reference is drawn in picturesDir.
void registerNavigationBenchmarks(const QString& picturesDir, const QString& largePath);

std::vector<RatioRow> navigationRows();

} // namespace quivel::bench
