#pragma once
// Rounded multiply-divide, as the Win32 MulDiv the toolkit's scaling was written against.

#include <cstdint>

namespace platform {

// number × numerator / denominator through a 64-bit product, rounded to the nearest integer
// with halves away from zero (MulDiv(-3, 150, 100) = -5). -1 for a denominator of 0 or a result
// outside 32 bits.
int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator);

}  // namespace platform
