// Real-to-integer conversion shared by the instrument loaders and the engine:
// truncation toward zero that saturates instead of overflowing.
#pragma once

#include <cstdint>

// Values beyond the int32 range (only reachable with absurd instrument data)
// become the nearest bound; NaN becomes 0.
inline int32_t truncToInt32(double x) {
    if (!(x > -2147483648.0)) return x != x ? 0 : INT32_MIN;
    if (!(x < 2147483648.0)) return INT32_MAX;
    return static_cast<int32_t>(x);
}
