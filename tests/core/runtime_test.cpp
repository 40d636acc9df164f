/*
 * Checks toInt16: it rounds halves to even, then throws OverflowError for results outside
 * -32768..32767 and for NaN or infinity.
 */
#include "core/runtime.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quivel {
namespace {

TEST(ToInt16, RoundsToNearestWithHalvesToEven) {
    struct Case {
        double in;
        int out;
    };
    // -32768.5 rounds to even -32768 and fits, while 32767.5 rounds to 32768 and overflows.
    const Case cases[] = {{0.0, 0},         {2.5, 2},           {3.5, 4},
                          {-2.5, -2},       {-3.5, -4},         {101.149, 101},
                          {363.63635, 364}, {32767.4, 32767},   {-32768.4, -32768},
                          {32766.5, 32766}, {-32767.5, -32768}, {-32768.5, -32768}};
    for (const auto& c : cases)
        EXPECT_EQ(toInt16(c.in), c.out) << c.in;
}

TEST(ToInt16, OutOfRangeOrNotANumberIsAnOverflow) {
    for (double v : {32767.5, 32768.0, -32768.6, -32769.5, 1e300, -1e300, std::nan(""),
                     std::numeric_limits<double>::infinity()})
        EXPECT_THROW(toInt16(v), OverflowError) << v;
}

} // namespace
} // namespace quivel
