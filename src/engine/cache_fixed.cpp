// Fixed-note conversion: a non-looping sample that always plays one note
// (most drums) is resampled once, when its instrument loads, to that note's
// pitch at the output rate, so its voices play the data as it is.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "common/alloc.h"
#include "common/message.h"
#include "engine/cache.h"
#include "engine/tables.h"
#include "instruments/instrument.h"
#include "output/output.h"

namespace {

constexpr double kInt32Limit = 2147483647.0;
const char kNoteNames[12][3] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

int16_t clamp16(double v) {
    int32_t x = static_cast<int32_t>(std::min(32767.0, std::max(-32768.0, v)));
    return static_cast<int16_t>(x);
}

// Reads the source data, whose last readable index is its guard sample.
struct SourceData {
    const int16_t *pcm;
    int64_t last;
    int32_t at(int64_t i) const { return pcm[i < 0 ? 0 : (i > last ? last : i)]; }
};

// 4-point cubic interpolation at a 20.12 position (the sample before the
// first one counts as 0).
int16_t cubicAt(const SourceData &d, int64_t p) {
    const int64_t i = p >> 12;
    const double f = static_cast<double>(p & 0xFFF) / 4096.0;
    const double ym1 = i == 0 ? 0.0 : d.at(i - 1);
    const double y0 = d.at(i), y1 = d.at(i + 1), y2 = d.at(i + 2);
    const double v =
        y0 + f / 6.0 * ((6.0 * y1 - 3.0 * y0 - 2.0 * ym1 - y2) +
                        f * (3.0 * (ym1 - 2.0 * y0 + y1) + f * (3.0 * (y0 - y1) + y2 - ym1)));
    // Truncation toward zero first, then the 16-bit limits.
    return clamp16(static_cast<double>(static_cast<int64_t>(std::max(-1e9, std::min(1e9, v)))));
}

int16_t linearAt(const SourceData &d, int64_t p) {
    const int64_t i = p >> 12;
    const int32_t y0 = d.at(i);
    if ((p & 0xFFF) == 0) return static_cast<int16_t>(y0);
    return static_cast<int16_t>(y0 + (((d.at(i + 1) - y0) * static_cast<int32_t>(p & 0xFFF)) >> 12));
}

}  // namespace

void preResampleFixed(Sample *s) {
    const int m = std::max(0, std::min(127, static_cast<int>(s->fixedNote)));
    const int32_t rate = outputRate();
    ctlMessage(MSG_INFO, LV_DEBUG, " * pre-resampling for note %d (%s%d)", m, kNoteNames[m % 12], (m & 127) / 12);
    if (s->recordedRate <= 0 || s->freqRoot <= 0 || s->dataEnd < 4096 || !s->pcm) return;

    // The length factor: output samples per source sample.
    const double a = static_cast<double>(rate) * s->freqRoot / (static_cast<double>(noteFrequency(m)) * s->recordedRate);
    if (!(a * s->dataEnd < kInt32Limit)) {
        ctlMessage(MSG_INFO, LV_DEBUG, " *** Can't pre-resampling for note %d", m);
        return;
    }
    const int32_t length = static_cast<int32_t>(a * s->dataEnd);  // 20.12
    const int32_t n = length >> 12;
    // Under two samples there is nothing to interpolate between: such a
    // sample keeps its data and is resampled as it plays.
    if (n < 2) return;
    const int64_t step = (static_cast<int64_t>(s->dataEnd) - 4096) / (n - 1);
    if (step + length >= 2147483647) {
        ctlMessage(MSG_INFO, LV_DEBUG, " *** Can't pre-resampling for note %d", m);
        return;
    }

    // n values and a guard, and one more because the new end keeps its fraction.
    auto *out = static_cast<int16_t *>(safe_malloc((static_cast<size_t>(n) + 2) * sizeof(int16_t)));
    const SourceData src{s->pcm, s->dataEnd >> 12};
    int32_t j = 0;
    int64_t p = step;
    if (n != 2) out[j++] = s->pcm[0];
    for (int32_t k = 0; k < n - 3; k++, p += step) out[j++] = cubicAt(src, p);
    out[j] = linearAt(src, p);
    j++;
    // The data fades to silence over its last two samples.
    out[j] = static_cast<int16_t>(out[j - 1] / 2);
    j++;
    out[j] = static_cast<int16_t>(out[j - 1] / 2);
    out[j + 1] = out[j];

    const int32_t loopEnd = std::min(length, static_cast<int32_t>(a * s->loopEnd));
    const int32_t loopBegin = std::min(loopEnd, static_cast<int32_t>(a * s->loopBegin));
    s->dataEnd = length;
    s->loopBegin = std::max(0, loopBegin);
    s->loopEnd = std::max(0, loopEnd);
    if (s->ownsPcm) free(s->pcm);
    s->pcm = out;
    s->ownsPcm = 1;
    s->freqRoot = noteFrequency(m);
    s->recordedRate = rate;
    s->freqLow = noteFrequency(0);
    s->freqHigh = noteFrequency(127);
}
