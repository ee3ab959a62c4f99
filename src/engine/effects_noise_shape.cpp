// Noise shaping for 8-bit linear output (-EFns): the quantisation error of
// the last samples is fed back through the coefficients of (x - 1)^m, which
// moves the 8-bit noise towards high frequencies.
#include "engine/effects.h"
#include "engine/engine_parts.h"
#include "core/settings.h"
#include "output/output.h"

namespace {

// The mix buffer's full scale is 2^28; an 8-bit sample keeps the top 8 bits.
constexpr int kQuantShift = 21;
constexpr int kMaxDegree = 4;

// The error of the last m samples, weighted by the coefficients of z^-1..z^-4
// in 1 - (1 - z^-1)^m, makes the quantisation noise of the output
// (1 - z^-1)^m times the new error: zero at DC and rising towards half the
// rate. (Those are the coefficients of x^1..x^m in (x - 1)^m for odd m; for
// even m the signs are the opposite ones, or the noise would be doubled at
// low frequencies and the level offset by a step.)
constexpr int32_t kCoefficients[kMaxDegree + 1][kMaxDegree] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {2, -1, 0, 0}, {3, -3, 1, 0}, {4, -6, 4, -1},
};

}  // namespace

struct NoiseShapeState {
    int32_t error[2][kMaxDegree];  // left (or mono), right; newest first
};

namespace {

inline int32_t shapeOne(int32_t x, int32_t *e, const int32_t *c) {
    // The sum wraps as 32-bit arithmetic does.
    const int64_t sum = static_cast<int64_t>(x) + static_cast<int64_t>(c[0]) * e[0] +
                        static_cast<int64_t>(c[1]) * e[1] + static_cast<int64_t>(c[2]) * e[2] +
                        static_cast<int64_t>(c[3]) * e[3];
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
    int32_t q = v >> kQuantShift;
    if (q < -128) q = -128;
    if (q > 127) q = 127;
    const int32_t out = static_cast<int32_t>(static_cast<uint32_t>(q) << kQuantShift);
    e[3] = e[2];
    e[2] = e[1];
    e[1] = e[0];
    e[0] = static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(out));
    return out;
}

}  // namespace

void noiseShape(int32_t *buffer, int32_t frames) {
    const int32_t m = playerSettings().noiseShaping;
    if (m < 1 || m > kMaxDegree || !buffer || frames <= 0 || !play_mode()) return;
    const int32_t *c = kCoefficients[m];
    NoiseShapeState &shaping = *engineParts().shaping;
    if (play_mode()->encoding & ENC_MONO) {
        for (int32_t i = 0; i < frames; i++) buffer[i] = shapeOne(buffer[i], shaping.error[0], c);
        return;
    }
    for (int32_t i = 0; i < 2 * frames; i += 2) {
        buffer[i] = shapeOne(buffer[i], shaping.error[0], c);
        buffer[i + 1] = shapeOne(buffer[i + 1], shaping.error[1], c);
    }
}

void clearNoiseShaping() { *engineParts().shaping = NoiseShapeState{}; }

NoiseShapeState *makeNoiseShapeState() { return new NoiseShapeState(); }
void EnginePartFree::operator()(NoiseShapeState *p) const { delete p; }
