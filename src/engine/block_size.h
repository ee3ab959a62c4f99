// The largest block the play driver renders, which bounds the buffers of the
// mixer and the resampler: 2^12 frames (the -B fragment-size exponent is 0..12).
#pragma once

#include <cstdint>

constexpr int32_t kMaxBlockBits = 12;
constexpr int32_t kMaxBlockFrames = 1 << kMaxBlockBits;
