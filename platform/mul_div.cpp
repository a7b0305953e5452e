/*
 * Scales a 32-bit integer by a fraction, dividing unsigned magnitudes and restoring the sign last,
 * so both signs round alike.
 */
#include "platform/mul_div.h"

#include <limits>

namespace platform {

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) return -1;
    const int64_t product = static_cast<int64_t>(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const uint64_t magnitude = product < 0 ? 0 - static_cast<uint64_t>(product)
                                           : static_cast<uint64_t>(product);
    const uint64_t divisor = denominator < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(denominator))
                                             : static_cast<uint64_t>(denominator);
    // Half the divisor is added before dividing: 7 * 1 / 2 gives (7 + 1) / 2 = 4.
    const uint64_t quotient = (magnitude + divisor / 2) / divisor;
    // The negative side reaches one further, so -2147483648 is still a valid result.
    const uint64_t limit = negative ? uint64_t{1} << 31 : uint64_t{std::numeric_limits<int32_t>::max()};
    if (quotient > limit) return -1;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(quotient))
                    : static_cast<int32_t>(quotient);
}

}  // namespace platform
