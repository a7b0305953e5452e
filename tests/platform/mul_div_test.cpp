/*
 * Runs MulDiv, which multiplies two 32-bit integers and divides by a third, over one table of
 * inputs and expected results.
 */
#include "platform/mul_div.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace platform {
namespace {

TEST(MulDiv, RoundsHalvesAwayFromZero) {
    struct Case {
        int32_t number, numerator, denominator, result;
    };
    // 3 * 150 / 100 is 4.5 and gives 5, while 4 * 1 / 3 is 1.33 and gives 1. INT32_MIN * -1 is one
    // more than INT32_MAX, so it counts as overflow.
    const Case cases[] = {
        {1, 150, 100, 2},   {3, 150, 100, 5},       {-3, 150, 100, -5},  {3, -150, 100, -5},
        {-3, 150, -100, 5}, {5, 1, 3, 2},           {4, 1, 3, 1},        {96, 100, 96, 100},
        {7, 0, 3, 0},       {1, 1, 0, -1},          // divisor 0
        {INT32_MAX, 2, 1, -1},                      // overflow
        {INT32_MIN, 1, 1, INT32_MIN},               {INT32_MIN, -1, 1, -1},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << "*" << c.numerator << "/" << c.denominator);
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result);
    }
}

}  // namespace
}  // namespace platform
