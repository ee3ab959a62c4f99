// Load-time work on sample data: turning stored 8/16-bit, signed/unsigned,
// reversed data into the signed 16-bit forward form the engine plays, and
// the antialiasing low-pass filter.
#pragma once

#include <cstddef>
#include <cstdint>

// Stored bytes to 16-bit values. 8-bit data: each byte, taken as unsigned,
// shifted left by 8. 16-bit data: little-endian pairs. `frames` values are
// written to `out`; `in` holds frames (8-bit) or 2 * frames (16-bit) bytes.
void widenPatchData(const uint8_t *in, int16_t *out, int32_t frames, bool wide);
// Unsigned data: bit 15 of every value inverted.
void flipSignBits(int16_t *data, int32_t frames);
// First with last, end for end.
void reverseFrames(int16_t *data, int32_t frames);
// Largest absolute value (32768 for -32768); 0 for silence.
int32_t peakMagnitude(const int16_t *data, int32_t frames);

// The 20 filter taps for the cutoff ratio fc = output rate / sample rate.
constexpr int kAntialiasTaps = 20;
void designAntialiasTaps(double fc, double taps[kAntialiasTaps]);
// Low-pass filters `data` in place when the sample rate is above the output
// rate, so that resampling down to the output rate does not alias.
void antialiasSample(int16_t *data, int32_t count, int32_t sampleRate, int32_t outputRate);
