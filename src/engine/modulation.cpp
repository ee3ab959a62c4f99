// Pitch, vibrato and portamento steps, the amplitude and pan law, the volume
// envelope and the tremolo.
#include "engine/modulation.h"

#include <cstring>

#include "common/message.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/tables.h"
#include "core/settings.h"

namespace {

// Gains apply to 16-bit sample values; 8191 is the largest.
constexpr int32_t kMaxGain = 8191;
// In the units of the integer gains, where 4096 is amplitude 1.0: applyGains gives up a held or
// released voice once each side it uses is below this.
constexpr int32_t kAudibleGain = 16;

void reportInvalidStep(const Voice *v, double a) {
    ctlMessage(MSG_ERROR, LV_NORMAL, "Invalid sample increment a=%e %ld %ld %ld %ld%s", a,
               static_cast<long>(v->region->recordedRate), static_cast<long>(v->pitch),
               static_cast<long>(v->region->freqRoot), static_cast<long>(engineParts().engineOutput.rate),
               v->cacheEntry ? " (Cached)" : "");
}

// An amplitude of 1.0 becomes 4096 and 1.5 becomes 6144; 2.0 would be 8192 and is cut to 8191.
// Only the top is limited.
int32_t gainFromAmp(double x) {
    int32_t g = truncToInt32(x * 4096.0);
    return g > kMaxGain ? kMaxGain : g;
}

}  // namespace

// 4096 means one recorded sample per output sample: a 22050 Hz sample at its root pitch gives 2048
// at 44100 Hz output. The product is made in double because pitch times rate can exceed 32 bits.
double baseIncrement(const Voice *v) {
    const Sample *s = v->region;
    return static_cast<double>(v->pitch) * s->recordedRate /
           (static_cast<double>(engineParts().engineOutput.rate) * s->freqRoot) * 4096.0;
}

void recomputePitch(Voice *v, const VoiceChannelView &c) {
    const Sample *s = v->region;
    if (s->recordedRate == 0 || s->freqRoot <= 0) return;
    // The sign of step is the playing direction. It is saved here because baseIncrement is
    // unsigned and step is overwritten below.
    bool backward = v->step < 0;

    if (!playerSettings().modulationWheel) v->modDepth = 0;
    if (!playerSettings().portamento) v->portaInterval = 0;

    // While the channel's NRPN vibrato is set it replaces the sample's own,
    // also for a voice that started before it was set; a bend or a wheel
    // change must not fall back to the sample's rate.
    if (c.vibratoOverride) {
        v->vibInterval = c.vibRate;
        v->vibDepth = c.vibDepth;
    } else {
        // Going back to the base interval also undoes the wheel's interval, which an earlier call
        // may have written over vibInterval.
        v->vibInterval = v->vibIntervalBase;
        v->vibDepth = s->vibDepth;
    }
    if (v->vibInterval != 0 || v->modDepth > 0) {
        if (v->modDepth > 0) {
            // The wheel vibrato runs at 6 Hz, 64 vibrato steps per cycle.
            int32_t interval = static_cast<int32_t>(engineParts().engineOutput.rate * (1.0 / 6) / 64.0);
            // At 44100 Hz this is 114 samples per vibrato step. The minimum of 1 matters because
            // an interval of 0 means no vibrato.
            v->vibInterval = interval < 1 ? 1 : interval;
            v->vibDelay = 0;
        }
        // The cached steps belong to the old pitch and depth. Zero marks an empty slot, so
        // vibratoStep computes them anew.
        memset(v->vibStepCache, 0, sizeof v->vibStepCache);
        v->cacheEntry = nullptr;
    }

    const int32_t tuning = c.tuning;
    const int32_t bend = c.bend;
    const int32_t range = c.bendRange;

    if (v->portaInterval == 0) {
        if (tuning == 0 && bend == 0) {
            v->pitch = v->basePitch;
        } else {
            v->pitch = truncToInt32(c.bendRatio * v->basePitch);
            if (v->pitch != v->basePitch) v->cacheEntry = nullptr;
        }
    } else {
        // The sum is in 1/8192 semitone, so portaOffset counts 1/256 semitone: an offset of -256
        // cancels a bend of 4096 with a range of 2.
        int32_t t = bend * range + v->portaOffset * 32 + tuning;
        v->pitch = truncToInt32(pitchRatio(t) * v->basePitch);
        v->cacheEntry = nullptr;
    }

    double a = baseIncrement(v) + 0.5;
    if (backward) a = -a;
    v->step = truncToInt32(a);
    // A voice that cannot advance is ended by the resampler at its next block.
    if (v->step == 0) reportInvalidStep(v, a);
}

int32_t vibratoStep(Voice *v, bool backward) {
    if (v->vibDelay > 0) {
        // The delay falls by one interval per call, and the call that uses it up already takes the
        // first vibrato step: 250 with an interval of 100 leaves 150, then 50, then starts.
        v->vibDelay -= v->vibInterval;
        if (v->vibDelay > 0) return v->step;
    }
    if (++v->vibPhase > 63) v->vibPhase = 0;
    int32_t phase = v->vibPhase;
    // The 64 phases fold onto 32 cache slots, rising and falling halves together: phases 10 and 21
    // both use slot 5, and whichever comes first fills it for both.
    int k = phase < 16 ? 15 - phase : (phase < 48 ? phase - 16 : 79 - phase);
    if (v->vibStepCache[k] != 0) return backward ? -v->vibStepCache[k] : v->vibStepCache[k];

    int32_t depth = (v->vibDepth > v->modDepth ? v->vibDepth : v->modDepth) * 128;
    bool sweeping = false;
    if (v->vibSweepStep != 0 && v->modDepth == 0) {
        int64_t pos = static_cast<int64_t>(v->vibSweepPos) + v->vibSweepStep;
        if (pos >= 65536) {
            v->vibSweepPos = 65536;
            v->vibSweepStep = 0;
        } else {
            v->vibSweepPos = static_cast<int32_t>(pos);
            // The sweep position is a fraction of 65536: at 16384 a depth of 8192 counts as 2048.
            // The product needs 64 bits.
            depth = static_cast<int32_t>((static_cast<int64_t>(depth) * v->vibSweepPos) >> 16);
            sweeping = true;
        }
    }
    int32_t m = truncToInt32(sineLookup(phase << 4) * depth);

    const Sample *s = v->region;
    double a = 4096.0 * v->pitch * s->recordedRate / (static_cast<double>(engineParts().engineOutput.rate) * s->freqRoot);
    // A downward shift divides by the ratio of its positive size, since shifting a negative number
    // right rounds away from zero: 40 >> 5 is 1, but -40 >> 5 is -2.
    if (m >= 0)
        a *= bendCoarse((m >> 13) & 0x7F) * bendFine((m >> 5) & 0xFF);
    else
        a /= bendCoarse(((-m) >> 13) & 0x7F) * bendFine(((-m) >> 5) & 0xFF);
    a += 0.5;
    int32_t inc = truncToInt32(a);
    // A step made during the sweep has a passing depth, so caching it would freeze the vibrato at
    // that depth.
    if (!sweeping) v->vibStepCache[k] = inc;
    return backward ? -inc : inc;
}

// Moves the offset towards 0 without crossing it: from -50 with a step of 30 it goes to -20, then
// 0. The interval must be cleared before recomputePitch, so that the last step lands on the
// channel's plain pitch.
int32_t portamentoStep(Voice *v, const VoiceChannelView &c) {
    int32_t d = v->portaStep;
    if (v->portaOffset < 0) {
        if (d > -v->portaOffset) d = -v->portaOffset;
    } else {
        d = v->portaOffset < d ? -v->portaOffset : -d;
    }
    v->portaOffset += d;
    if (v->portaOffset == 0) v->portaInterval = 0;
    recomputePitch(v, c);
    return v->portaInterval;
}

// Hard left or right gets the full amplitude on one side and the centre half of it on both.
// Between them the sides share it in 128ths: position 60 gives 67/128 left and 60/128 right.
// Outside panMode 0 rightAmp keeps its old value and must not be read.
void updateVoiceGain(Voice *v, const VoiceChannelView &c) {
    EngineParts &E = engineParts();
    double amp = static_cast<double>(c.expression) * c.mainVolume * v->velocity * E.engineState.masterGain *
                 v->region->gain;
    if (c.drumLevelScale != 1.0) amp *= c.drumLevelScale;
    int32_t p = v->panPosition;
    if (E.engineOutput.mono || (p >= 61 && p <= 67)) {
        v->panMode = 3;
        v->leftAmp = amp * (1.0 / (1 << 21));
    } else if (p < 5) {
        v->panMode = 1;
        v->leftAmp = amp * (1.0 / (1 << 20));
    } else if (p < 124) {
        v->panMode = 0;
        v->leftAmp = amp * (1.0 / (1 << 27)) * (127 - p);
        v->rightAmp = amp * (1.0 / (1 << 27)) * p;
    } else {
        v->panMode = 2;
        v->leftAmp = amp * (1.0 / (1 << 20));
    }
}

VoiceResult applyGains(Voice *v) {
    double l = v->leftAmp;
    double r = 0.0;
    bool stereo = v->panMode == 0;
    if (stereo) r = v->rightAmp;
    if (v->tremPhaseStep != 0) {
        l *= v->tremGain;
        r *= v->tremGain;
    }
    if (v->region->modeFlags & SMODE_ENVELOPE) {
        int32_t i = v->envLevel >> 23;
        i = i < 0 ? 0 : (i > 127 ? 127 : i);
        // envStage is already one past the stage in progress, so 1 here means the first stage is
        // still running.
        double e = (v->envStage <= 1 ? attackCurve() : envelopeCurve())[i];
        l *= e;
        r *= e;
    }
    int32_t L = gainFromAmp(l);
    int32_t R = stereo ? gainFromAmp(r) : 0;
    // A voice whose key is still down keeps its slot however quiet it is. The return comes before
    // the gains are stored, so they keep their last values.
    if ((v->state & (VS_HELD | VS_RELEASED)) && L < kAudibleGain && (!stereo || R < kAudibleGain)) return kVoiceFreed;
    v->leftGain = L;
    if (stereo) v->rightGain = R;
    return kVoiceGoesOn;
}

// envStage is the index of the stage to start next. The loop passes over stages that have nothing
// to do, and after stage 2 a level of 0 ends the voice.
VoiceResult enterNextStage(Voice *v) {
    EngineParts &E = engineParts();
    const Sample *s = v->region;
    for (;;) {
        int32_t stage = v->envStage;
        if (stage > 5 || (stage > 2 && v->envLevel <= 0)) return kVoiceEnded;
        if (stage == 3 && (s->modeFlags & SMODE_ENVELOPE) && (v->state & (VS_ON | VS_HELD))) {
            // Sustain: the key or the pedal still holds the note.
            int32_t m = playerSettings().minSustainDecayMs;
            if (m <= 0) {
                // With a delta of 0 controlStep leaves the envelope alone, and envStage stays 3
                // for whoever starts the release.
                v->envDelta = 0;
                return kVoiceGoesOn;
            }
            if (v->state == VS_HELD && (s->modeFlags & SMODE_LOOP) && v->position >= s->loopBegin) {
                if (m != 1) {
                    // Decay from full level to 0 in m milliseconds, unless the
                    // sample's own stage-2 rate is slower.
                    v->envTarget = 0;
                    int32_t d = truncToInt32(-1073741823000.0 * E.engineOutput.controlRatio /
                                             (static_cast<double>(m) * E.engineOutput.rate));
                    int32_t own = -s->envRate[2];
                    // Both rates are negative, so the larger is the slower. A delta of 0 would
                    // hold the note for good, hence the -1 below.
                    v->envDelta = own > d ? own : d;
                    if (v->envDelta == 0) v->envDelta = -1;
                    return kVoiceGoesOn;
                }
                // m = 1: no hold at all, the release starts.
            } else {
                // The next control step overshoots this target by 1, is set back to it and comes
                // here again, so the level stays put while the state and loop position are checked
                // anew.
                v->envDelta = 1;
                v->envTarget = v->envLevel;
                return kVoiceGoesOn;
            }
        }
        v->envStage = stage + 1;
        int32_t target = s->envLevel[stage];
        if (v->envLevel == target || (stage > 2 && v->envLevel < target)) continue;  // a release never rises
        v->envTarget = target;
        v->envDelta = target < v->envLevel ? -s->envRate[stage] : s->envRate[stage];
        return kVoiceGoesOn;
    }
}

VoiceResult controlStep(Voice *v) {
    if (v->envDelta != 0) {
        int64_t level = static_cast<int64_t>(v->envLevel) + v->envDelta;
        // Rising needs to pass the target, not just meet it. The sum is 64-bit because level plus
        // delta may leave the 32-bit range.
        if ((v->envDelta < 0 && level <= v->envTarget) || (v->envDelta > 0 && level > v->envTarget)) {
            v->envLevel = v->envTarget;
            if (VoiceResult r = enterNextStage(v)) return r;
        } else {
            v->envLevel = static_cast<int32_t>(level);
        }
    }
    if (v->tremPhaseStep != 0) {
        int32_t depth = static_cast<int32_t>(v->region->tremDepth) << 7;
        if (v->tremSweepStep != 0) {
            int64_t pos = static_cast<int64_t>(v->tremSweepPos) + v->tremSweepStep;
            v->tremSweepPos = pos >= 65536 ? 65536 : static_cast<int32_t>(pos);
            if (pos >= 65536)
                v->tremSweepStep = 0;
            else
                depth = static_cast<int32_t>((static_cast<int64_t>(depth) * v->tremSweepPos) >> 16);
        }
        // The phase wraps on purpose: 32768 units per cycle divide 2^32.
        v->tremPhase = static_cast<int32_t>(static_cast<uint32_t>(v->tremPhase) + static_cast<uint32_t>(v->tremPhaseStep));
        // Tremolo only lowers the gain: a tremDepth of 128 becomes 16384, and the gain swings
        // between 1.0 and 0.75.
        v->tremGain = 1.0 - (sineLookup(v->tremPhase >> 5) + 1.0) * depth * (1.0 / (1 << 17));
    }
    return applyGains(v);
}
