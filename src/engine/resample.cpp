// The resampler. Every variant works in chunks: before a chunk it computes how
// many output samples stay inside the current stretch of data (up to the loop
// end, the loop start or the data end), so the inner loop checks no bounds.
// Positions are 20.12 fixed point; inside the chunks they advance in unsigned
// 32-bit arithmetic, which is exact for every position inside the data.
#include "engine/resample.h"

#include <cstring>

#include "engine/channel_state.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/interpolate.h"
#include "engine/modulation.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "instruments/instrument.h"

namespace {

enum LoopMode { MODE_PLAIN, MODE_FORWARD, MODE_PINGPONG };

LoopMode loopModeOf(const Voice *v) {
    const Sample *s = v->region;
    if (!(s->modeFlags & SMODE_LOOP)) return MODE_PLAIN;
    // A looping sample without an envelope leaves its loop once released.
    if (!(s->modeFlags & SMODE_ENVELOPE) && !(v->state & (VS_ON | VS_HELD))) return MODE_PLAIN;
    // Loop points the loaders should have refused: play the data plainly.
    if (s->loopBegin < 0 || s->loopEnd <= s->loopBegin || s->loopEnd > s->dataEnd) return MODE_PLAIN;
    return (s->modeFlags & SMODE_BIDIR) ? MODE_PINGPONG : MODE_FORWARD;
}

inline uint32_t magnitude(int32_t step) {
    return step < 0 ? 0u - static_cast<uint32_t>(step) : static_cast<uint32_t>(step);
}

// ceil(distance / step): output samples until a position moving by step
// reaches or passes a boundary `distance` ahead; 0 when it already has.
inline int32_t stepsUntil(int64_t distance, uint32_t step) {
    if (distance <= 0) return 0;
    int64_t c = (distance + step - 1) / step;
    return c > INT32_MAX ? INT32_MAX : static_cast<int32_t>(c);
}

inline int32_t minCount(int32_t a, int32_t b) { return a < b ? a : b; }

// Stores a position that may have run past the 31-bit range at the very end
// of a sample or loop (only with absurd steps).
inline int32_t storePosition(int64_t pos) {
    return pos > INT32_MAX ? INT32_MAX : (pos < INT32_MIN ? INT32_MIN : static_cast<int32_t>(pos));
}

// A voice whose increment is 0 cannot advance: it ends with this block.
inline bool stalled(Voice *v) {
    if (v->step != 0) return false;
    v->endTime = 1;
    return true;
}

// ---- plain mode: forward to the end of the data --------------------------

int32_t runPlain(Voice *v, int16_t *out, int32_t n) {
    if (stalled(v)) return 0;
    const Sample *s = v->region;
    uint32_t step = magnitude(v->step);
    int32_t c = stepsUntil(static_cast<int64_t>(s->dataEnd) - v->position, step);
    int32_t k = minCount(n, c);
    uint64_t pos = interpolateForward(s->pcm, static_cast<uint32_t>(v->position), step, k, out);
    v->position = storePosition(static_cast<int64_t>(pos));
    if (k == c) v->endTime = 1;
    return k;
}

int32_t runVibratoPlain(Voice *v, int16_t *out, int32_t n) {
    if (stalled(v)) return 0;
    const Sample *s = v->region;
    int32_t done = 0;
    while (done < n) {
        // One vibrato step every vibInterval + 1 samples: the sample that
        // finds the counter at 0 takes the step and does not count down.
        int32_t chunk;
        bool stepped = false;
        if (v->vibCounter == 0) {
            v->vibCounter = v->vibInterval;
            v->step = vibratoStep(v, false);
            if (stalled(v)) break;
            chunk = 1;
            stepped = true;
        } else {
            chunk = minCount(n - done, v->vibCounter);
        }
        uint32_t step = magnitude(v->step);
        int32_t c = stepsUntil(static_cast<int64_t>(s->dataEnd) - v->position, step);
        int32_t k = minCount(chunk, c);
        uint64_t pos = interpolateForward(s->pcm, static_cast<uint32_t>(v->position), step, k, out + done);
        v->position = storePosition(pos);
        if (!stepped) v->vibCounter -= k;
        done += k;
        if (k == c) {
            v->endTime = 1;
            break;
        }
    }
    return done;
}

// ---- forward loop --------------------------------------------------------

int32_t runForward(Voice *v, int16_t *out, int32_t n, bool vibrato) {
    if (stalled(v)) return 0;
    // A forward loop only runs forward (a backward step can only come from a
    // ping-pong loop, whose sample this is not).
    if (v->step < 0) v->step = v->step == INT32_MIN ? INT32_MAX : -v->step;
    const Sample *s = v->region;
    uint32_t loopEnd = static_cast<uint32_t>(s->loopEnd);
    uint32_t loopLength = loopEnd - static_cast<uint32_t>(s->loopBegin);
    uint32_t pos = static_cast<uint32_t>(v->position);
    uint32_t step = static_cast<uint32_t>(v->step);
    int32_t done = 0;
    while (done < n) {
        if (pos >= loopEnd) pos -= ((pos - loopEnd) / loopLength + 1) * loopLength;
        int32_t c = minCount(stepsUntil(static_cast<int64_t>(loopEnd) - pos, step), n - done);
        bool vibNow = false;
        if (vibrato) {
            if (c > v->vibCounter) {
                c = v->vibCounter;
                vibNow = true;
            } else {
                v->vibCounter -= c;
            }
        }
        pos = static_cast<uint32_t>(interpolateForward(s->pcm, pos, step, c, out + done));
        done += c;
        if (vibNow) {
            v->vibCounter = v->vibInterval;
            v->step = vibratoStep(v, false);
            if (v->step <= 0) {
                v->endTime = 1;
                break;
            }
            step = static_cast<uint32_t>(v->step);
        }
    }
    v->position = storePosition(pos);
    return done;
}

// n whole samples of a pre-resampled loop: read where they lie when they do
// not reach the loop end, otherwise copied into out, wrapping at the loop end.
const int16_t *copyForward(Voice *v, int16_t *out, int32_t n) {
    const Sample *s = v->region;
    int32_t end = s->loopEnd >> 12;
    int32_t length = (s->loopEnd - s->loopBegin) >> 12;
    int32_t i = v->position >> 12;
    if (i >= end) i -= ((i - end) / length + 1) * length;
    if (end - i > n) {
        v->position = (i + n) << 12;
        return s->pcm + i;
    }
    int32_t done = 0;
    while (done < n) {
        if (i >= end) i -= ((i - end) / length + 1) * length;
        int32_t k = minCount(end - i, n - done);
        memcpy(out + done, s->pcm + i, static_cast<size_t>(k) * sizeof(int16_t));
        i += k;
        done += k;
    }
    v->position = i << 12;
    return out;
}

// ---- ping-pong loop ------------------------------------------------------

// Interpolates one chunk in either direction. A backward chunk may start
// exactly on a loop end that is the data end, where the following sample does
// not exist; its fraction is 0 there, so that first sample is the sample itself.
int64_t bidirChunk(const Sample *s, int64_t pos, int32_t step, int32_t c, int16_t *out) {
    if (c <= 0) return pos;
    if (step > 0) return interpolateForward(s->pcm, static_cast<uint32_t>(pos), static_cast<uint32_t>(step), c, out);
    int32_t start = 0;
    if ((pos >> 12) + 1 > (s->dataEnd >> 12)) {
        out[0] = s->pcm[pos >> 12];
        pos += step;
        start = 1;
    }
    interpolateAny(s->pcm, static_cast<uint32_t>(pos), static_cast<uint32_t>(step), c - start, out + start);
    return pos + static_cast<int64_t>(step) * (c - start);
}

int32_t runPingPong(Voice *v, int16_t *out, int32_t n, bool vibrato) {
    v->cacheEntry = nullptr;
    if (stalled(v)) return 0;
    const Sample *s = v->region;
    int64_t loopBegin = s->loopBegin, loopEnd = s->loopEnd;
    int64_t pos = v->position;
    int32_t done = 0;

    // Applies the vibrato counter to a chunk of c samples; true when a vibrato
    // step follows the chunk.
    auto limitByCounter = [&](int32_t *c) {
        if (!vibrato) return false;
        if (*c > v->vibCounter) {
            *c = v->vibCounter;
            return true;
        }
        v->vibCounter -= *c;
        return false;
    };
    auto takeVibratoStep = [&](bool backward) {
        v->vibCounter = v->vibInterval;
        v->step = vibratoStep(v, backward);
        return v->step != 0;
    };

    // The attack before the loop.
    while (v->step > 0 && pos < loopBegin && done < n) {
        int32_t c = minCount(stepsUntil(loopBegin - pos, static_cast<uint32_t>(v->step)), n - done);
        bool vibNow = limitByCounter(&c);
        pos = bidirChunk(s, pos, v->step, c, out + done);
        done += c;
        if (vibNow && !takeVibratoStep(false)) {
            v->endTime = 1;
            v->position = storePosition(pos);
            return done;
        }
        if (!vibrato) break;
    }
    while (done < n) {
        int32_t step = v->step;
        int32_t c = step > 0 ? stepsUntil(loopEnd - pos, static_cast<uint32_t>(step))
                             : stepsUntil(pos - loopBegin, magnitude(step));
        c = minCount(c, n - done);
        bool vibNow = limitByCounter(&c);
        pos = bidirChunk(s, pos, step, c, out + done);
        done += c;
        if (vibNow && !takeVibratoStep(v->step < 0)) {
            v->endTime = 1;
            break;
        }
        if (pos >= loopEnd) {
            pos = 2 * loopEnd - pos;
            v->step = -v->step;
        } else if (pos <= loopBegin) {
            pos = 2 * loopBegin - pos;
            v->step = -v->step;
        }
    }
    v->position = storePosition(pos);
    return done;
}

// ---- selection -----------------------------------------------------------

int32_t runVariant(Voice *v, LoopMode mode, int16_t *out, int32_t n) {
    bool vibrato = v->vibInterval > 0;
    if (vibrato) v->cacheEntry = nullptr;
    switch (mode) {
    case MODE_PLAIN:
        return vibrato ? runVibratoPlain(v, out, n) : runPlain(v, out, n);
    case MODE_FORWARD:
        return runForward(v, out, n, vibrato);
    default:
        return runPingPong(v, out, n, vibrato);
    }
}

// Portamento: the pitch moves every portaInterval samples, so the block is
// produced in pieces between the portamento steps.
int32_t runPortamento(Voice *v, LoopMode mode, int16_t *outBuffer, int32_t n) {
    v->cacheEntry = nullptr;
    int32_t c = v->portaCounter;
    int32_t done = 0;
    while (done < n) {
        if (c == 0) {
            c = portamentoStep(v, channelViewOf(*v));
            if (c == 0) {
                done += runVariant(v, mode, outBuffer + done, n - done);
                break;
            }
        }
        int32_t k = minCount(n - done, c);
        int32_t got = runVariant(v, mode, outBuffer + done, k);
        done += got;
        if (got < k || v->state == VS_FREE) break;
        c -= k;
    }
    v->portaCounter = c;
    return done;
}

}  // namespace

const int16_t *produceVoiceSamples(EngineParts &E, Voice *v, int32_t *count) {
    int16_t *const outBuffer = E.resampleOut;
    int32_t n = *count;
    if (n > kMaxBlockFrames) n = kMaxBlockFrames;
    if (n < 0) n = 0;
    const Sample *s = v->region;

    LoopMode mode = loopModeOf(v);
    // Data already at the output rate and the voice's pitch: no resampling at
    // all. The voice must sound the data's own pitch (a drum's play key or a
    // transposition moves it), and the path plays the data once through, so
    // a loop still running goes by the copying or the interpolating path.
    if (s->recordedRate == E.engineOutput.rate && s->freqRoot == noteFrequency(s->fixedNote) &&
        v->pitch == v->basePitch && v->pitch == s->freqRoot && mode == MODE_PLAIN) {
        int32_t i = v->position >> 12;
        int32_t left = (s->dataEnd >> 12) - i;
        if (left < 0) left = 0;
        if (n < left) {
            v->position += n << 12;
        } else {
            v->endTime = 1;
            n = left;
        }
        *count = n;
        return s->pcm + i;
    }

    if (v->portaInterval != 0) {
        *count = runPortamento(v, mode, outBuffer, n);
        return outBuffer;
    }

    // A pre-resampled copy played at its own pitch is copied, not interpolated.
    if (v->cacheEntry && v->vibInterval <= 0) {
        if (mode == MODE_PLAIN && magnitude(v->step) == 4096) {
            int32_t i = v->position >> 12;
            int32_t left = (s->dataEnd >> 12) - i;
            if (left < 0) left = 0;
            int32_t k = minCount(n, left);
            if (k == left) v->endTime = 1;
            v->position = (i + k) << 12;
            *count = k;
            return s->pcm + i;
        }
        if (mode == MODE_FORWARD && v->step == 4096 && ((s->loopEnd - s->loopBegin) >> 12) > 0) {
            *count = n;
            return copyForward(v, outBuffer, n);
        }
    }
    *count = runVariant(v, mode, outBuffer, n);
    return outBuffer;
}

const int16_t *produceVoiceSamples(Voice *v, int32_t *count) { return produceVoiceSamples(engineParts(), v, count); }
