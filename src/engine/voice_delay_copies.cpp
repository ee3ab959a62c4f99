// The delay copies made at note-on: echo voices of a note for the centre,
// left and right taps of the GS delay record, each repeated with falling
// velocity while the feedback lasts.
#include "engine/channel_state.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/modulation.h"
#include "engine/voice.h"
#include "input/gs_effects.h"
#include "output/output.h"

namespace {

constexpr double kLevelCube = 127.0 * 127.0 * 127.0;
constexpr int32_t kSideTapOffset = 64;

enum Tap { TAP_CENTRE, TAP_LEFT, TAP_RIGHT };

// A side tap sits half the pan range to its side of the source, at most at
// the edge: a source right of centre keeps its left echo at pan - 64, and a
// source left of centre no longer wraps past 0 to the far right.
int32_t sideTapPan(int32_t sourcePan, Tap tap) {
    int32_t p = tap == TAP_LEFT ? sourcePan - kSideTapOffset : sourcePan + kSideTapOffset;
    if (p < 0) p = 0;
    if (p > 127) p = 127;
    return p;
}

// One echo of v; false when no slot is left, which ends the copying.
bool makeEcho(int v, Tap tap, double x, int32_t ms) {
    EngineParts &E = engineParts();
    const int w = findFreeVoiceForEffect();
    if (w < 0) return false;
    Voice &e = E.voices[w];
    e = E.voices[v];
    // An echo is no chorus partner, whatever its source is.
    e.partner = static_cast<uint8_t>(w);
    e.velocity = static_cast<uint8_t>(static_cast<int>(x));
    e.startDelay += static_cast<int32_t>(static_cast<double>(ms) * outputRate() / 1000);
    if (tap != TAP_CENTRE) e.panPosition = sideTapPan(E.voices[v].panPosition, tap);
    refreshVoiceGain(&e);
    settleVoice(w, applyGains(&e));
    refreshVoicePitch(&e);
    return true;
}

}  // namespace

void delayCopies(int v, int level) {
    EngineParts &E = engineParts();
    const Voice &src = E.voices[v];
    if (isDrumChannel(src.channel)) {
        const DrumNoteParams *d = E.channelStates[src.channel].drumParams[src.key & 0x7F];
        if (d) level = static_cast<int>(d->delaySend / 127.0 * level);
    }
    const GsDelayParams &gs = *delay_params();
    const int32_t repeats = gs.feedbackAmount;
    const double ratio = gs.feedbackRatio;

    struct TapSetting {
        Tap tap;
        uint8_t level;
        int32_t ms;
    };
    const TapSetting taps[3] = {{TAP_CENTRE, gs.levelCenter, gs.timeCenter},
                                {TAP_LEFT, gs.levelLeft, gs.timeLeft},
                                {TAP_RIGHT, gs.levelRight, gs.timeRight}};
    const double velocity = E.voices[v].velocity;
    for (const TapSetting &t : taps) {
        if (t.tap != TAP_CENTRE && t.level == 0) continue;
        double x = velocity * level * gs.level * t.level / kLevelCube;
        if (x <= 1.0) continue;
        int32_t ms = t.ms;
        if (!makeEcho(v, t.tap, x, ms)) return;
        for (int32_t i = 0; i < repeats; i++) {
            x *= ratio;
            ms += t.ms;
            if (x < 1.0) break;
            if (!makeEcho(v, t.tap, x, ms)) return;
        }
    }
}
