// Sample data conversion and the antialiasing filter. The filter is designed
// per sample at load time with deterministic arithmetic (no C library sin or
// pow), so every platform filters to the same values.
#include "instruments/sample_prep.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/message.h"
#include "instruments/det_math.h"

// Turns stored sample bytes into signed 16-bit values and low-pass filters them ahead of
// downsampling. Widening fills a separate buffer, while the other steps rewrite their data in
// place and keep no state between calls. Unsigned 8-bit silence, 0x80, widens to 0x8000 and
// becomes 0 only after flipSignBits. antialiasSample gets its symmetric taps from
// designAntialiasTaps and convolves a copy of the data with them.
void widenPatchData(const uint8_t *in, int16_t *out, int32_t frames, bool wide) {
    if (wide) {
        for (int32_t i = 0; i < frames; i++)
            out[i] = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
    } else {
        for (int32_t i = 0; i < frames; i++) out[i] = static_cast<int16_t>(static_cast<uint16_t>(in[i] << 8));
    }
}

void flipSignBits(int16_t *data, int32_t frames) {
    for (int32_t i = 0; i < frames; i++)
        data[i] = static_cast<int16_t>(static_cast<uint16_t>(data[i]) ^ 0x8000u);
}

void reverseFrames(int16_t *data, int32_t frames) {
    for (int32_t i = 0, j = frames - 1; i < j; i++, j--) {
        int16_t t = data[i];
        data[i] = data[j];
        data[j] = t;
    }
}

int32_t peakMagnitude(const int16_t *data, int32_t frames) {
    int32_t peak = 0;
    for (int32_t i = 0; i < frames; i++) {
        // Negated as 32 bits, because 32768 does not fit in int16_t.
        int32_t a = data[i] < 0 ? -static_cast<int32_t>(data[i]) : data[i];
        if (a > peak) peak = a;
    }
    return peak;
}

namespace {
constexpr double kPi = 3.14159265358979323846;
// Kaiser window for 40 dB attenuation: beta = (0.58417 (A - 20.96))^0.4 + 0.07886 (A - 20.96)
// with A = 40, evaluated once in double precision.
constexpr double kKaiserBeta = 0x1.07d87a0365546p+2;  // 4.122587683979253

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x) {
    double sum = 1.0, term = 1.0, half = x / 2.0;
    for (int k = 1; k < 26; k++) {
        double f = half / k;
        term *= f * f;
        sum += term;
        // Stops once a term no longer matters to the sum; 25 terms are the limit.
        if (term < 1e-8 * sum) break;
    }
    return sum;
}
}  // namespace

void designAntialiasTaps(double fc, double taps[kAntialiasTaps]) {
    constexpr int half = kAntialiasTaps / 2;
    double h[half];
    double i0Beta = besselI0(kKaiserBeta);
    for (int i = 0; i < half; i++) {
        // The taps sit at half steps from the centre, 0.5 to 9.5, so x is never 0 in the division
        // below.
        double x = kPi * (i + 0.5);
        double g = detSin(x * fc) / x;
        double t = (i + 0.5) * (i + 0.5);
        // 361 is 19 squared: at i = 9, 4 * t is exactly 361 and the root is 0, so it never goes
        // negative. Changing kAntialiasTaps means changing this number too.
        double w = besselI0(kKaiserBeta * std::sqrt(1.0 - 4.0 * t / 361.0)) / i0Beta;
        h[i] = g * w;
    }
    for (int i = 0; i < half; i++) {
        // The response is mirrored about the middle: h[0] lands in taps 9 and 10, h[9] in taps 0
        // and 19.
        taps[half - 1 - i] = h[i];
        taps[half + i] = h[i];
    }
}

void antialiasSample(int16_t *data, int32_t count, int32_t sampleRate, int32_t outputRate) {
    ctlMessage(MSG_INFO, LV_NOISY, "Antialiasing: Fsample=%iKHz", sampleRate / 1000);
    if (outputRate >= sampleRate || count <= 0 || sampleRate <= 0) return;
    double fc = static_cast<double>(outputRate) / sampleRate;
    ctlMessage(MSG_INFO, LV_NOISY, "Antialiasing: cutoff=%f%%", 100.0 * fc);

    double taps[kAntialiasTaps];
    designAntialiasTaps(fc, taps);

    // Each output needs up to ten earlier inputs, which the loop has already overwritten in data,
    // hence the copy.
    int16_t *in = static_cast<int16_t *>(safe_large_malloc(static_cast<size_t>(count) * sizeof(int16_t)));
    memcpy(in, data, static_cast<size_t>(count) * sizeof(int16_t));
    constexpr int32_t lead = kAntialiasTaps / 2;
    int32_t limited = 0;
    for (int32_t k = 0; k < count; k++) {
        // Neighbours outside the data count as zero.
        int32_t m0 = k - lead < 0 ? lead - k : 0;
        // With count = 100 and k = 95, m1 is 15, so the last value read is in[99].
        int32_t m1 = k - lead + kAntialiasTaps > count ? count - k + lead : kAntialiasTaps;
        double sum = 0.0;
        for (int32_t m = m0; m < m1; m++) sum += in[k - lead + m] * taps[m];
        // Limited before the cast, as narrowing to 16 bits would otherwise wrap a loud peak to the
        // opposite sign.
        if (sum > 32767.0) {
            sum = 32767.0;
            limited++;
        } else if (sum < -32768.0) {
            sum = -32768.0;
            limited++;
        }
        data[k] = static_cast<int16_t>(static_cast<int32_t>(sum));
    }
    free(in);
    if (limited) ctlMessage(MSG_INFO, LV_NOISY, "Saturation %2.3f %%.", 100.0 * limited / count);
}
