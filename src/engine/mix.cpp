// The mixer: one voice's resampled block added into the 32-bit mix buffer
// with its integer gains, control steps at their exact times, half-millisecond
// gain ramps, start delays and the short fade of voices being cut.
//
// The mix is a plain 32-bit sum that may wrap (clipping belongs to the output
// conversion), so it is done in unsigned arithmetic.
#include "engine/mix.h"

#include "engine/engine_state.h"
#include "engine/modulation.h"
#include "engine/resample.h"
#include "engine/voice.h"

namespace {

constexpr int32_t kMaxGain = 8191;
constexpr int32_t kMaxFadeSamples = 20;

// How a voice writes the buffer: both sides with their own gains (stereo pan),
// one side of each frame (hard left or right), both sides with one gain
// (centre), or the single value of a mono frame.
enum MixKind { MIX_STEREO, MIX_LEFT, MIX_RIGHT, MIX_CENTRE, MIX_MONO };

MixKind mixKindOf(const Voice *v) {
    if (engineOutput.mono) return MIX_MONO;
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

// Constant-gain loops, one per kind; buf points at the first frame.
void addStereo(uint32_t *buf, const int16_t *sp, int32_t k, int32_t gl, int32_t gr) {
    for (int32_t i = 0; i < k; i++) {
        buf[2 * i] += product(sp[i], gl);
        buf[2 * i + 1] += product(sp[i], gr);
    }
}

void addCentre(uint32_t *buf, const int16_t *sp, int32_t k, int32_t g) {
    for (int32_t i = 0; i < k; i++) {
        uint32_t x = product(sp[i], g);
        buf[2 * i] += x;
        buf[2 * i + 1] += x;
    }
}

void addEveryOther(uint32_t *buf, const int16_t *sp, int32_t k, int32_t g) {
    for (int32_t i = 0; i < k; i++) buf[2 * i] += product(sp[i], g);
}

void addMono(uint32_t *buf, const int16_t *sp, int32_t k, int32_t g) {
    for (int32_t i = 0; i < k; i++) buf[i] += product(sp[i], g);
}

void addConstant(MixKind kind, uint32_t *buf, const int16_t *sp, int32_t k, int32_t gl, int32_t gr) {
    switch (kind) {
    case MIX_STEREO:
        addStereo(buf, sp, k, gl, gr);
        break;
    case MIX_LEFT:
        addEveryOther(buf, sp, k, gl);
        break;
    case MIX_RIGHT:
        addEveryOther(buf + 1, sp, k, gl);
        break;
    case MIX_CENTRE:
        addCentre(buf, sp, k, gl);
        break;
    case MIX_MONO:
        addMono(buf, sp, k, gl);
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

void setupSide(int32_t gain, int32_t prev, int32_t *rest, int32_t *step) {
    int32_t w = engineOutput.rampWindow < 1 ? 1 : engineOutput.rampWindow;
    int32_t d = gain - prev;
    if (d > w || d < -w) {
        *step = d / w;
        *rest = *step * (1 - w);
    } else if (d != 0) {
        *step = d > 0 ? 1 : -1;
        *rest = *step - d;
    }
}

void setupRamps(Voice *v) {
    setupSide(v->leftGain, v->prevLeftGain, &v->leftRampRest, &v->leftRampStep);
    setupSide(v->rightGain, v->prevRightGain, &v->rightRampRest, &v->rightRampStep);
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

inline void advanceRamp(int32_t *g, int32_t *rest, int32_t step) {
    if (*rest == 0) return;
    *rest += step;
    *g += step;
    if (*g > kMaxGain) {
        *g = kMaxGain;
        *rest = 0;
    }
}

// k samples at the voice's gains: the running ramp first, per sample, then
// the constant-gain loop for the rest.
void mixRamped(MixKind kind, Voice *v, uint32_t *buf, const int16_t *sp, int32_t k) {
    bool stereo = kind == MIX_STEREO;
    int32_t gl = workingGain(v->leftGain, &v->leftRampRest);
    int32_t gr = stereo ? workingGain(v->rightGain, &v->rightRampRest) : 0;
    int32_t i = 0;
    while (i < k && (v->leftRampRest != 0 || (stereo && v->rightRampRest != 0))) {
        addOne(kind, buf, i, sp[i], gl, gr);
        advanceRamp(&gl, &v->leftRampRest, v->leftRampStep);
        if (stereo) advanceRamp(&gr, &v->rightRampRest, v->rightRampStep);
        i++;
    }
    v->prevLeftGain = gl;
    if (stereo) v->prevRightGain = gr;
    if (i < k) addConstant(kind, buf + i * stride(kind), sp + i, k - i, gl, gr);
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

void addVoiceToMix(int32_t *buffer, Voice *v, int32_t n) {
    uint32_t *buf = reinterpret_cast<uint32_t *>(buffer);
    int slot = voiceIndex(v);

    if (v->state == VS_DYING) {
        int32_t k = n < kMaxFadeSamples ? n : kMaxFadeSamples;
        const int16_t *sp = produceVoiceSamples(v, &k);
        if (k > 0) fadeOut(mixKindOf(v), v, buf, sp, k);
        freeVoice(slot);
        return;
    }

    int32_t frame = engineOutput.mono ? 1 : 2;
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

    const int16_t *sp = produceVoiceSamples(v, &n);
    MixKind kind = mixKindOf(v);

    if (v->envDelta == 0 && v->tremPhaseStep == 0) {
        setupRamps(v);
        mixRamped(kind, v, buf, sp, n);
        return;
    }

    // Envelope or tremolo in motion: a control step every R samples of the
    // voice's own time line, carried over from block to block.
    int32_t ratio = engineOutput.controlRatio;
    int32_t c = v->controlCounter;
    if (c == 0) {
        c = ratio;
        if (controlStep(v)) return;
    }
    setupRamps(v);
    while (n > c) {
        mixRamped(kind, v, buf, sp, c);
        buf += c * frame;
        sp += c;
        n -= c;
        c = ratio;
        if (controlStep(v)) return;
        kind = mixKindOf(v);
        setupRamps(v);
    }
    mixRamped(kind, v, buf, sp, n);
    v->controlCounter = c - n;
}
