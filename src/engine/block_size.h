// The largest block the play driver renders, which bounds the buffers of the
// mixer and the resampler: 2^12 frames (the -B fragment-size exponent is 0..12).
#pragma once

#include <cstdint>

#include "core/settings.h"

constexpr int32_t kMaxBlockBits = kMaxFragmentBits;
constexpr int32_t kMaxBlockFrames = 1 << kMaxBlockBits;
