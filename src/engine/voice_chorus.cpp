// The chorus copies made at note-on: one partner voice per note, detuned by
// the chorus level and placed away from the original, in a plain and a
// surround form.
#include <cmath>

#include "common/int_convert.h"
#include "engine/channel_state.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/modulation.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "output/output.h"

namespace {

// 440 x 2^((key - 69) / 12) Hz in single precision, key 0..127: the pitch
// whose period the surround delay is fitted to.
const float kKeyHz[128] = {
    8.17579842f, 8.66195774f, 9.17702293f, 9.72271824f, 10.3008623f, 10.9133816f,
    11.5623255f, 12.2498589f, 12.9782696f, 13.75f, 14.5676203f, 15.4338512f,
    16.3515968f, 17.3239155f, 18.3540459f, 19.4454365f, 20.6017246f, 21.8267632f,
    23.124651f, 24.4997177f, 25.9565392f, 27.5f, 29.1352329f, 30.8677101f,
    32.7031937f, 34.6478271f, 36.7080994f, 38.890873f, 41.2034416f, 43.6535301f,
    46.2493019f, 48.999424f, 51.9130898f, 55.0f, 58.2704659f, 61.7354202f,
    65.4063873f, 69.2956543f, 73.4161987f, 77.7817459f, 82.4068832f, 87.3070602f,
    92.4986038f, 97.998848f, 103.82618f, 110.0f, 116.540947f, 123.470825f,
    130.812775f, 138.591324f, 146.832382f, 155.563492f, 164.813782f, 174.61412f,
    184.997208f, 195.997726f, 207.652344f, 220.0f, 233.081863f, 246.94165f,
    261.625549f, 277.182648f, 293.664764f, 311.126984f, 329.627563f, 349.228241f,
    369.994415f, 391.995422f, 415.304688f, 440.0f, 466.163788f, 493.883301f,
    523.251099f, 554.365295f, 587.329529f, 622.253967f, 659.255127f, 698.456482f,
    739.988831f, 783.990845f, 830.609375f, 880.0f, 932.327576f, 987.766602f,
    1046.5022f, 1108.73059f, 1174.65906f, 1244.50793f, 1318.51025f, 1396.91296f,
    1479.97766f, 1567.98181f, 1661.21875f, 1760.0f, 1864.65491f, 1975.53345f,
    2093.00439f, 2217.46094f, 2349.31836f, 2489.01587f, 2637.02026f, 2793.82593f,
    2959.95532f, 3135.96313f, 3322.43774f, 3520.0f, 3729.30981f, 3951.06689f,
    4186.00879f, 4434.92188f, 4698.63672f, 4978.03174f, 5274.04053f, 5587.65186f,
    5919.91064f, 6271.92627f, 6644.87549f, 7040.0f, 7458.62158f, 7902.13184f,
    8372.01758f, 8869.84473f, 9397.27148f, 9956.06348f, 10548.083f, 11175.3027f,
    11839.8213f, 12543.8555f,
};

// The tracker-module kinds (".mod" and every other module extension), whose
// surround delay is never fitted to the pitch.
constexpr int32_t kModuleKindMod = 701, kModuleKindOther = 705;

constexpr double kPlainDelayEdge = 0.02;    // seconds, a partner thrown to the far side
constexpr double kPlainDelayInner = 0.003;  // seconds, a partner moved to the near side
constexpr double kSurroundDelay = 0.003;

// The copy of v into a free slot, with the channel's chorus level scaled by
// a drum note's own chorus send. False when no slot could be had.
bool copyVoice(int v, int *w, int *level) {
    EngineParts &E = engineParts();
    *w = findFreeVoiceForEffect();
    if (*w < 0) return false;
    E.voices[*w] = E.voices[v];
    const Voice &src = E.voices[v];
    if (isDrumChannel(src.channel)) {
        const DrumNoteParams *d = E.channelStates[src.channel].drumParams[src.key & 0x7F];
        if (d) *level = static_cast<int>(d->chorusSend / 127.0 * *level);
    }
    return true;
}

void linkPair(int a, int b) {
    EngineParts &E = engineParts();
    E.voices[a].partner = static_cast<uint8_t>(b);
    E.voices[b].partner = static_cast<uint8_t>(a);
}

// The fine-bend step s up when the wheel sits below centre by more than s,
// down otherwise (so a centred wheel detunes the partner downward).
void detune(Voice &b, int s) {
    if (s < 0) s = 0;
    if (s > 255) s = 255;
    const double p = bendFine(s);
    if (engineParts().channelStates[b.channel].bendValue + s < 8192)
        b.basePitch = truncToInt32(b.basePitch * p);
    else
        b.basePitch = truncToInt32(b.basePitch / p);
    b.cacheEntry = nullptr;
}

void refreshGains(Voice &v) {
    refreshVoiceGain(&v);
    settleVoice(voiceIndex(&v), applyGains(&v));
}

// Seconds of the surround delay: 3 ms, or for melodic notes of songs other
// than the plain tracker kinds a delay moved off the half-period region of
// the note's pitch, where the pair would cancel, and more so towards the centre.
double surroundDelay(const Voice &v, int pan) {
    EngineParts &E = engineParts();
    if (isDrumChannel(v.channel) || E.engineSong.kindCode == kModuleKindMod || E.engineSong.kindCode == kModuleKindOther)
        return kSurroundDelay;
    const float f = kKeyHz[v.key & 0x7F];
    const double p = kSurroundDelay * f;
    const double whole = std::floor(p);
    const double r = p - whole;
    double t = kSurroundDelay;
    bool moved = false;
    if (r > 0.4 && r < 0.5) {
        t = (whole + 0.4) / f;
        moved = true;
    } else if (r >= 0.5 && r < 0.6) {
        t = (whole + 0.6) / f;
        moved = true;
    }
    if (moved && play_mode() && (play_mode()->encoding & ~static_cast<uint32_t>(ENC_MONO)) != 0)
        t += (0.5 - r) * (1 - std::fabs(64.0 - pan) / 63) / f;
    return t;
}

}  // namespace

void chorusCopy(int v, int level) {
    EngineParts &E = engineParts();
    int w;
    if (!copyVoice(v, &w, &level)) return;
    const uint8_t vel = E.voices[v].velocity;
    const int a = v < w ? v : w, b = v < w ? w : v;
    Voice &va = E.voices[a];
    Voice &vb = E.voices[b];
    va.velocity = static_cast<uint8_t>(static_cast<int>(vel * 0.7));
    vb.velocity = static_cast<uint8_t>(static_cast<int>(vel * 0.6));
    linkPair(a, b);
    detune(vb, level >> 2);
    if (!E.engineOutput.mono) {
        double f;
        if (vb.panMode == 3) {
            vb.panPosition = 44 + engineRandom(40);
            f = 0;
        } else {
            const int32_t p = vb.panPosition;
            if (p < 32) {
                vb.panPosition = 127;
                f = kPlainDelayEdge;
            } else if (p > 95) {
                vb.panPosition = 0;
                f = kPlainDelayEdge;
            } else {
                vb.panPosition = p < 64 ? 0 : 127;
                f = kPlainDelayInner;
            }
        }
        vb.startDelay += static_cast<int32_t>(f * outputRate());
    }
    refreshGains(va);
    refreshGains(vb);
    refreshVoicePitch(&vb);
}

void surroundChorusCopy(int v, int level) {
    EngineParts &E = engineParts();
    int w;
    if (!copyVoice(v, &w, &level)) return;
    const uint8_t vel = E.voices[v].velocity;
    int pan = E.voices[v].panPosition & 0xFF;
    if (pan == 0) pan = 1;
    const int a = v < w ? v : w, b = v < w ? w : v;
    Voice &va = E.voices[a];
    Voice &vb = E.voices[b];
    va.velocity = vb.velocity = static_cast<uint8_t>(static_cast<int>(vel * 0.6));
    linkPair(a, b);
    const int s = level >> 2;
    if (s != 0) detune(vb, s);
    const int32_t delay = static_cast<int32_t>(surroundDelay(E.voices[v], pan) * outputRate());
    if (E.engineOutput.mono) {
        vb.startDelay += delay;
    } else {
        int d = 63;
        if (pan - 63 < 1) d = pan - 1;
        if (pan + d > 127) d = 127 - pan;
        const bool centre = va.panMode == 3;
        va.panPosition -= d;
        vb.panPosition += d;
        if (centre)
            (engineRandom(2) == 1 ? va : vb).startDelay += delay;
        else if (pan < 64)
            vb.startDelay += delay;
        else
            va.startDelay += delay;
    }
    refreshGains(va);
    refreshGains(vb);
    if (s != 0) refreshVoicePitch(&vb);
}
