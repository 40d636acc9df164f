#pragma once
// Opening a large PNG against Qt's reader of the same file, which Quivel used before: how soon
// its first rows are there, and how long the whole open takes.

#include "bench_support.h"

#include <QString>
#include <vector>

namespace quivel::bench {

// The 8000 x 6000 map scan is saved as an RGB PNG in picturesDir on first use.
void registerPngBenchmarks(const QString& picturesDir);
std::vector<RatioRow> pngRows();

} // namespace quivel::bench
