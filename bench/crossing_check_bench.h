#pragma once
// The whole-sheet check of a 16000 x 12000 sheet with about a thousand crossings, on two threads
// against one, with a stand-in snap of a fixed cost.

#include "bench_support.h"

#include <vector>

namespace quivel::bench {

void registerCrossingCheckBenchmarks();
std::vector<RatioRow> crossingCheckRows();

} // namespace quivel::bench
