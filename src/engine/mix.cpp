// The mixer: one voice's resampled block added into the 32-bit mix buffer
// with its integer gains, control steps at their exact times, half-millisecond
// gain ramps, start delays and the short fade of voices being cut.
//
// The mix is a plain 32-bit sum that may wrap (clipping belongs to the output
// conversion), so it is done in unsigned arithmetic.
#include "engine/mix.h"

#include <cstdint>

#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/modulation.h"
#include "engine/resample.h"
#include "engine/voice.h"

#if defined(__SSE2__) && !defined(KESTRUNE_SCALAR_MIX)
#define KESTRUNE_SSE2_MIX 1
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kMaxGain = 8191;
constexpr int32_t kMaxFadeSamples = 20;

// How a voice writes the buffer: both sides with their own gains (stereo pan),
// one side of each frame (hard left or right), both sides with one gain
// (centre), or the single value of a mono frame.
enum MixKind { MIX_STEREO, MIX_LEFT, MIX_RIGHT, MIX_CENTRE, MIX_MONO };

MixKind mixKindOf(const EngineOutputFormat &out, const Voice *v) {
    if (out.mono) return MIX_MONO;
    switch (v->panMode) {
    case 0:
        return MIX_STEREO;
    case 1:
        return MIX_LEFT;
    case 2:
        return MIX_RIGHT;
    default:
        return MIX_CENTRE;
    }
}

inline uint32_t product(int16_t s, int32_t g) { return static_cast<uint32_t>(static_cast<int32_t>(s) * g); }

// The loops below add count samples whose gains move by a fixed step per
// sample (0 for a constant gain): gain i is g + i * step. The products of a
// 16-bit sample and a gain within 16 bits are exact 32-bit values, whether the
// scalar or the SSE2 loop makes them, so both give the same sums.

inline bool fits16(int32_t g, int32_t step, int32_t count) {
    int64_t last = g + static_cast<int64_t>(step) * (count - 1);
    return g >= INT16_MIN && g <= INT16_MAX && last >= INT16_MIN && last <= INT16_MAX;
}

// Both values of each frame, each side with its own gain and step.
void addFrames(uint32_t *buf, const int16_t *sp, int32_t count, int32_t gl, int32_t sl, int32_t gr, int32_t sr) {
    int32_t i = 0;
#if defined(KESTRUNE_SSE2_MIX)
    if (count >= 8 && fits16(gl, sl, count) && fits16(gr, sr, count)) {
        // Gains of frames 0..3 and 4..7, interleaved left, right.
        auto h = [](int32_t x) { return static_cast<int16_t>(x); };
        __m128i g0 = _mm_setr_epi16(h(gl), h(gr), h(gl + sl), h(gr + sr), h(gl + 2 * sl), h(gr + 2 * sr),
                                    h(gl + 3 * sl), h(gr + 3 * sr));
        const __m128i four = _mm_setr_epi16(h(4 * sl), h(4 * sr), h(4 * sl), h(4 * sr), h(4 * sl), h(4 * sr),
                                            h(4 * sl), h(4 * sr));
        const __m128i eight = _mm_add_epi16(four, four);
        __m128i g1 = _mm_add_epi16(g0, four);
        for (; i + 8 <= count; i += 8) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sp + i));
            __m128i d0 = _mm_unpacklo_epi16(s, s);  // s0 s0 s1 s1 s2 s2 s3 s3
            __m128i d1 = _mm_unpackhi_epi16(s, s);
            __m128i l0 = _mm_mullo_epi16(d0, g0), h0 = _mm_mulhi_epi16(d0, g0);
            __m128i l1 = _mm_mullo_epi16(d1, g1), h1 = _mm_mulhi_epi16(d1, g1);
            __m128i *out = reinterpret_cast<__m128i *>(buf + 2 * i);
            _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm_unpacklo_epi16(l0, h0)));
            _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), _mm_unpackhi_epi16(l0, h0)));
            _mm_storeu_si128(out + 2, _mm_add_epi32(_mm_loadu_si128(out + 2), _mm_unpacklo_epi16(l1, h1)));
            _mm_storeu_si128(out + 3, _mm_add_epi32(_mm_loadu_si128(out + 3), _mm_unpackhi_epi16(l1, h1)));
            g0 = _mm_add_epi16(g0, eight);
            g1 = _mm_add_epi16(g1, eight);
        }
    }
#endif
    for (; i < count; i++) {
        buf[2 * i] += product(sp[i], gl + i * sl);
        buf[2 * i + 1] += product(sp[i], gr + i * sr);
    }
}

// One value per frame (mono output).
void addValues(uint32_t *buf, const int16_t *sp, int32_t count, int32_t g, int32_t step) {
    int32_t i = 0;
#if defined(KESTRUNE_SSE2_MIX)
    if (count >= 8 && fits16(g, step, count)) {
        auto h = [](int32_t x) { return static_cast<int16_t>(x); };
        __m128i gv = _mm_setr_epi16(h(g), h(g + step), h(g + 2 * step), h(g + 3 * step), h(g + 4 * step),
                                    h(g + 5 * step), h(g + 6 * step), h(g + 7 * step));
        const __m128i eight = _mm_set1_epi16(h(8 * step));
        for (; i + 8 <= count; i += 8) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sp + i));
            __m128i lo = _mm_mullo_epi16(s, gv), hi = _mm_mulhi_epi16(s, gv);
            __m128i *out = reinterpret_cast<__m128i *>(buf + i);
            _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm_unpacklo_epi16(lo, hi)));
            _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), _mm_unpackhi_epi16(lo, hi)));
            gv = _mm_add_epi16(gv, eight);
        }
    }
#endif
    for (; i < count; i++) buf[i] += product(sp[i], g + i * step);
}

// count samples of one kind; gl/sl is the left (or only) side, gr/sr the
// right side of a stereo voice.
void addSloped(MixKind kind, uint32_t *buf, const int16_t *sp, int32_t count, int32_t gl, int32_t sl, int32_t gr,
               int32_t sr) {
    switch (kind) {
    case MIX_STEREO:
        addFrames(buf, sp, count, gl, sl, gr, sr);
        break;
    case MIX_LEFT:
        addFrames(buf, sp, count, gl, sl, 0, 0);
        break;
    case MIX_RIGHT:
        addFrames(buf, sp, count, 0, 0, gl, sl);
        break;
    case MIX_CENTRE:
        addFrames(buf, sp, count, gl, sl, gl, sl);
        break;
    case MIX_MONO:
        addValues(buf, sp, count, gl, sl);
        break;
    }
}

inline void addOne(MixKind kind, uint32_t *buf, int32_t i, int16_t s, int32_t gl, int32_t gr) {
    switch (kind) {
    case MIX_STEREO:
        buf[2 * i] += product(s, gl);
        buf[2 * i + 1] += product(s, gr);
        break;
    case MIX_LEFT:
        buf[2 * i] += product(s, gl);
        break;
    case MIX_RIGHT:
        buf[2 * i + 1] += product(s, gl);
        break;
    case MIX_CENTRE:
        buf[2 * i] += product(s, gl);
        buf[2 * i + 1] += product(s, gl);
        break;
    case MIX_MONO:
        buf[i] += product(s, gl);
        break;
    }
}

inline int32_t stride(MixKind kind) { return kind == MIX_MONO ? 1 : 2; }

void setupSide(const EngineOutputFormat &out, int32_t gain, int32_t prev, int32_t *rest, int32_t *step) {
    int32_t w = out.rampWindow < 1 ? 1 : out.rampWindow;
    int32_t d = gain - prev;
    if (d > w || d < -w) {
        *step = d / w;
        *rest = *step * (1 - w);
    } else if (d != 0) {
        *step = d > 0 ? 1 : -1;
        *rest = *step - d;
    }
}

void setupRamps(const EngineOutputFormat &out, Voice *v) {
    setupSide(out, v->leftGain, v->prevLeftGain, &v->leftRampRest, &v->leftRampStep);
    setupSide(out, v->rightGain, v->prevRightGain, &v->rightRampRest, &v->rightRampStep);
}

// Working gain of a side at the start of a mix: the target minus what the
// ramp still has to cover, capped (which ends the ramp).
int32_t workingGain(int32_t gain, int32_t *rest) {
    if (*rest == 0) return gain;
    int32_t g = gain + *rest;
    if (g > kMaxGain) {
        g = kMaxGain;
        *rest = 0;
    }
    return g;
}

// A side's gain over the samples of one mix: it moves by `step` after each of
// the first `length` samples (the ramp), then stays at `after`. A ramp moves
// its rest by step towards 0 one sample at a time, so the rest is a whole
// number of steps; a gain that would pass full scale stops there and ends the
// ramp.
struct SideRamp {
    int32_t gain;   // at the first sample
    int32_t step;   // per sample, while ramping
    int32_t length; // samples that still ramp
    int32_t after;  // the gain once the ramp is over
};

SideRamp sideRamp(int32_t gain, int32_t rest, int32_t step) {
    if (rest == 0) return {gain, 0, 0, gain};
    int32_t length = rest / -step;
    int32_t end = gain + length * step;
    if (step > 0 && end > kMaxGain) {
        // The first sample whose gain would exceed full scale plays at it.
        length = (kMaxGain - gain) / step + 1;
        end = kMaxGain;
    }
    return {gain, step, length, end};
}

// Moves a side `count` samples on: along its ramp, then held.
void advanceSide(SideRamp *r, int32_t *rest, int32_t count) {
    if (r->length == 0) return;
    if (count >= r->length) {
        r->gain = r->after;
        r->length = 0;
        r->step = 0;
        *rest = 0;
        return;
    }
    r->gain += count * r->step;
    r->length -= count;
    *rest += count * r->step;
}

// k samples at the voice's gains: the running ramps in stretches where each
// side's gain moves linearly, then the constant-gain loop for the rest.
void mixRamped(MixKind kind, Voice *v, uint32_t *buf, const int16_t *sp, int32_t k) {
    const bool stereo = kind == MIX_STEREO;
    SideRamp left = sideRamp(workingGain(v->leftGain, &v->leftRampRest), v->leftRampRest, v->leftRampStep);
    SideRamp right = stereo ? sideRamp(workingGain(v->rightGain, &v->rightRampRest), v->rightRampRest,
                                       v->rightRampStep)
                            : SideRamp{0, 0, 0, 0};
    const int32_t frame = stride(kind);
    int32_t i = 0;
    while (i < k && (left.length > 0 || right.length > 0)) {
        int32_t n = k - i;
        if (left.length > 0 && left.length < n) n = left.length;
        if (right.length > 0 && right.length < n) n = right.length;
        addSloped(kind, buf + i * frame, sp + i, n, left.gain, left.step, right.gain, right.step);
        advanceSide(&left, &v->leftRampRest, n);
        if (stereo) advanceSide(&right, &v->rightRampRest, n);
        i += n;
    }
    v->prevLeftGain = left.gain;
    if (stereo) v->prevRightGain = right.gain;
    if (i < k) addSloped(kind, buf + i * frame, sp + i, k - i, left.gain, 0, right.gain, 0);
}

void fadeOut(MixKind kind, const Voice *v, uint32_t *buf, const int16_t *sp, int32_t k) {
    int32_t g = v->leftGain;
    int32_t d = -(g / k);
    if (d == 0) d = -1;
    if (kind == MIX_STEREO) {
        int32_t r = v->rightGain;
        int32_t e = r / k;
        for (int32_t i = 0; i < k; i++) {
            g += d;
            if (g < 0) g = 0;
            r -= e;
            if (r < 0) r = 0;
            buf[2 * i] += product(sp[i], g);
            buf[2 * i + 1] += product(sp[i], r);
        }
        return;
    }
    for (int32_t i = 0; i < k; i++) {
        g += d;
        if (g < 0) return;
        addOne(kind, buf, i, sp[i], g, 0);
    }
}

}  // namespace

void addVoiceToMix(EngineParts &E, int32_t *buffer, Voice *v, int32_t n) {
    const EngineOutputFormat &out = E.engineOutput;
    uint32_t *buf = reinterpret_cast<uint32_t *>(buffer);
    const int slot = static_cast<int>(v - E.voices);

    if (v->state == VS_DYING) {
        int32_t k = n < kMaxFadeSamples ? n : kMaxFadeSamples;
        const int16_t *sp = produceVoiceSamples(E, v, &k);
        if (k > 0) fadeOut(mixKindOf(out, v), v, buf, sp, k);
        freeVoice(slot);
        return;
    }

    int32_t frame = out.mono ? 1 : 2;
    if (v->startDelay != 0) {
        if (n < v->startDelay) {
            v->startDelay -= n;
            return;
        }
        buf += v->startDelay * frame;
        n -= v->startDelay;
        v->startDelay = 0;
    }
    if (n <= 0) return;

    const int16_t *sp = produceVoiceSamples(E, v, &n);
    MixKind kind = mixKindOf(out, v);

    if (v->envDelta == 0 && v->tremPhaseStep == 0) {
        setupRamps(out, v);
        mixRamped(kind, v, buf, sp, n);
        return;
    }

    // Envelope or tremolo in motion: a control step every R samples of the
    // voice's own time line, carried over from block to block.
    int32_t ratio = out.controlRatio;
    int32_t c = v->controlCounter;
    if (c == 0) {
        c = ratio;
        if (VoiceResult r = controlStep(v)) {
            settleVoice(slot, r);
            return;
        }
    }
    setupRamps(out, v);
    while (n > c) {
        mixRamped(kind, v, buf, sp, c);
        buf += c * frame;
        sp += c;
        n -= c;
        c = ratio;
        if (VoiceResult r = controlStep(v)) {
            settleVoice(slot, r);
            return;
        }
        kind = mixKindOf(out, v);
        setupRamps(out, v);
    }
    mixRamped(kind, v, buf, sp, n);
    v->controlCounter = c - n;
}

void addVoiceToMix(int32_t *buffer, Voice *v, int32_t n) { addVoiceToMix(engineParts(), buffer, v, n); }
