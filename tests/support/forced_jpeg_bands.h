#pragma once
// Cuts every JPEG whose restart markers allow it into a given number of bands while it lives, so
// that small files and any machine reach the band decoder.

#include "picture/jpeg_decoder.h"

namespace quivel::testing {

class ForcedJpegBands {
  public:
    explicit ForcedJpegBands(int count) { forceJpegBands(count); }
    ~ForcedJpegBands() { forceJpegBands(0); }
    ForcedJpegBands(const ForcedJpegBands&) = delete;
    ForcedJpegBands& operator=(const ForcedJpegBands&) = delete;
};

} // namespace quivel::testing
