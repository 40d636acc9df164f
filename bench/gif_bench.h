#pragma once
// Opening a large GIF against Qt's reader of the same file, which Quivel used before: how soon
// its first rows are there, and how long the whole open takes.

#include "bench_support.h"

#include <QString>
#include <vector>

namespace quivel::bench {

// The 8000 x 6000 map scan is saved as a 256-colour GIF in picturesDir on first use.
void registerGifBenchmarks(const QString& picturesDir);
std::vector<RatioRow> gifRows();

} // namespace quivel::bench
