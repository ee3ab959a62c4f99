// Building the cache: the length and loop of a resampled copy, the copy
// itself (linear interpolation, short loops unrolled and crossfaded), and the
// order in which the counted entries fill the one block of cache memory.
#include <algorithm>
#include <cstdint>

#include "common/message.h"
#include "engine/cache_internal.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/tables.h"
#include "instruments/instrument.h"
#include "instruments/patch_loader.h"

namespace {

constexpr double kInt32Limit = 2147483647.0;
// A loop shorter than this many output samples is repeated in the copy, so
// that the copying path wraps rarely.
constexpr int32_t kMinCopyLoop = 1024;
// The end of an unrolled loop fades into the data before the loop start over
// at most this many samples, so that the wrap does not click.
constexpr int32_t kCrossfadeSamples = 256;

// Blends the last n samples of the loop [b, e) into the n samples before b,
// which is what the copying path plays after the wrap.
void loopCrossfade(int16_t *data, int32_t b, int32_t e) {
    int32_t n = std::min(kCrossfadeSamples, std::min(b, e - b));
    for (int32_t i = 0; i < n; i++) {
        double w = static_cast<double>(i) / n;
        double v = (1.0 - w) * data[e - n + i] + w * data[b - n + i];
        int32_t x = static_cast<int32_t>(v);
        data[e - n + i] = static_cast<int16_t>(std::min(32767, std::max(-32768, x)));
    }
}

// Resamples entry's source into the cache memory after what is in use.
bool buildCopy(CacheEntry *e) {
    CacheState &C = cacheState();
    const Sample &src = *e->source;
    CopyGeometry g;
    if (!resampledLength(src, e->key, &g)) return false;
    const int32_t n = g.dataEnd >> 12;
    if (static_cast<int64_t>(C.used) + 1 + n > C.capacity) return false;

    auto *copy = static_cast<Sample *>(newSegment(&C.pool, sizeof(Sample)));
    *copy = src;
    int16_t *out = C.memory + C.used;
    copy->pcm = out;
    copy->ownsPcm = 0;  // the data lives in the cache memory

    const int16_t *in = src.pcm;
    const int64_t last = src.dataEnd >> 12;  // the guard sample
    const int64_t step = static_cast<int64_t>(4096.0 * g.step + 0.5);
    const bool looping = (src.modeFlags & SMODE_LOOP) != 0;
    const int64_t loopEnd = src.loopEnd;
    const int64_t loopLength = static_cast<int64_t>(src.loopEnd) - src.loopBegin;
    int64_t p = 0;
    for (int32_t j = 0; j < n; j++) {
        // The copy repeats the loop wherever the source would wrap; a step
        // longer than the loop wraps as often as it has to.
        if (looping && p >= loopEnd) p -= ((p - loopEnd) / loopLength + 1) * loopLength;
        const int64_t i = p >> 12;
        const int32_t y0 = in[std::min(i, last)];
        const int32_t y1 = in[std::min(i + 1, last)];
        out[j] = static_cast<int16_t>(y0 + (((y1 - y0) * static_cast<int32_t>(p & 0xFFF)) >> 12));
        p += step;
    }

    copy->loopBegin = g.loopBegin;
    copy->loopEnd = g.loopEnd;
    copy->dataEnd = g.dataEnd;
    out[n] = out[n - 1];  // the guard sample the interpolating paths read
    if (looping) {
        loopCrossfade(out, g.loopBegin >> 12, g.loopEnd >> 12);
        out[g.loopEnd >> 12] = out[g.loopBegin >> 12];
    }
    copy->freqRoot = noteFrequency(e->key);
    copy->recordedRate = engineParts().engineOutput.rate;
    e->copy = copy;
    C.used += n + 1;
    return true;
}

// A sample count in K (below 1 M) or M, with its letter.
double scaled(int64_t v, char *unit) {
    if (v < 1048576) {
        *unit = 'K';
        return static_cast<double>(v) / 1024.0;
    }
    *unit = 'M';
    return static_cast<double>(v) / 1048576.0;
}

}  // namespace

bool resampledLength(const Sample &s, int32_t key, CopyGeometry *g) {
    if (s.recordedRate <= 0 || s.freqRoot <= 0 || s.dataEnd <= 0) return false;
    const double rate = engineParts().engineOutput.rate;
    double a = static_cast<double>(noteFrequency(key)) * s.recordedRate / (rate * s.freqRoot);
    const double units = 4096.0 * a;
    if (!(units < kInt32Limit)) return false;
    // The step is kept to whole 1/4096 source samples, the resolution the copy is made at.
    a = static_cast<int32_t>(units) / 4096.0;
    if (!(a > 0)) return false;

    const double x = s.dataEnd / a;
    if (!(x < kInt32Limit)) return false;
    int64_t frames = static_cast<int32_t>(x / 4096.0 + 0.5);
    const double lbReal = s.loopBegin / a + 0.5;
    const double leReal = s.loopEnd / a + 0.5;
    if (!(lbReal < kInt32Limit) || !(leReal < kInt32Limit)) return false;
    int64_t lb = static_cast<int32_t>(lbReal);
    int64_t le = static_cast<int32_t>(leReal);

    const bool looping = (s.modeFlags & SMODE_LOOP) != 0;
    if (looping) {
        // Only a loop inside the data can be copied (the loaders keep it so).
        if (!(s.loopBegin >= 0 && s.loopBegin < s.loopEnd && s.loopEnd <= s.dataEnd)) return false;
        if (((le - lb) >> 12) < kMinCopyLoop) {
            const double q = (static_cast<double>(s.loopEnd) - s.loopBegin) / a;
            if (!(q < kInt32Limit)) return false;
            const double repeats = kMinCopyLoop / (q / 4096.0) + 0.0001;
            if (!(repeats < kInt32Limit)) return false;
            const int64_t extra = static_cast<int32_t>(repeats) + 1;
            const double le2Real = s.loopEnd / a + q * static_cast<double>(extra) + 0.5;
            if (!(le2Real < kInt32Limit)) return false;
            const int64_t le2 = static_cast<int32_t>(le2Real);
            frames += (le2 - le) >> 12;
            le = le2;
        }
    }
    lb &= ~static_cast<int64_t>(0xFFF);
    le &= ~static_cast<int64_t>(0xFFF);
    if (looping) {
        // Rounding may put the unrolled loop's end one sample past the data:
        // the data then reaches the loop end (the copy repeats the loop anyway).
        if ((le >> 12) > frames) frames = le >> 12;
        if (lb >= le) return false;
    } else {
        le = std::min(le, frames << 12);
        lb = std::min(lb, le);
    }
    if (frames <= 0 || frames > kMaxSampleFrames) return false;
    g->step = a;
    g->loopBegin = static_cast<int32_t>(lb);
    g->loopEnd = static_cast<int32_t>(le);
    g->dataEnd = static_cast<int32_t>(frames << 12);
    return true;
}

void buildCache() {
    CacheState &C = cacheState();
    int64_t total = 0, wanted = 0;
    int32_t kept = 0;
    for (CacheEntry *&chain : C.chains) {
        CacheEntry *keep = nullptr;
        for (CacheEntry *e = chain, *next; e; e = next) {
            next = e->next;
            total += e->playCount;
            CopyGeometry g;
            if (e->playCount <= 0 || !resampledLength(*e->source, e->key, &g)) continue;
            e->cost = static_cast<double>(g.dataEnd) / e->playCount;
            wanted += e->playCount;
            e->next = keep;
            keep = e;
            kept++;
        }
        chain = keep;
    }
    if (kept == 0) {
        ctlMessage(MSG_INFO, LV_VERBOSE, "No pre-resampling cache hit");
        return;
    }

    auto **order = static_cast<CacheEntry **>(newSegment(&C.pool, sizeof(CacheEntry *) * kept));
    int32_t k = 0;
    for (CacheEntry *chain : C.chains)
        for (CacheEntry *e = chain; e; e = e->next) order[k++] = e;
    // The entries go in the order the song first played them, not in the
    // order of the hash chains, which follows memory addresses: which copies
    // fit must not depend on where the instruments happen to lie.
    if (wanted > C.capacity) {
        std::sort(order, order + kept, [](const CacheEntry *a, const CacheEntry *b) {
            return a->cost < b->cost || (a->cost == b->cost && a->serial < b->serial);
        });
    } else {
        std::sort(order, order + kept, [](const CacheEntry *a, const CacheEntry *b) { return a->serial < b->serial; });
    }

    int32_t built = 0;
    int64_t builtCount = 0;
    bool skipped = false;
    for (int32_t i = 0; i < kept; i++) {
        CacheEntry *e = order[i];
        if (e->cost == 0 || !buildCopy(e)) {
            skipped = true;
            continue;
        }
        built++;
        builtCount += e->playCount;
    }

    char builtUnit, totalUnit;
    double builtScaled = scaled(builtCount, &builtUnit);
    double totalScaled = scaled(total, &totalUnit);
    ctlMessage(MSG_INFO, LV_NOISY, "Resample cache: Key %d/%d(%.1f%%) Sample %.1f%c/%.1f%c(%.1f%%)", built, kept,
               100.0 * built / kept, builtScaled, builtUnit, totalScaled, totalUnit,
               100.0 * static_cast<double>(builtCount) / static_cast<double>(total));

    if (!skipped) return;
    for (CacheEntry *&chain : C.chains) {
        CacheEntry **link = &chain;
        while (*link) {
            if ((*link)->copy)
                link = &(*link)->next;
            else
                *link = (*link)->next;
        }
    }
}
