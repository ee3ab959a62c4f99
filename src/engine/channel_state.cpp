// The channel record and what reads nothing but it: the portamento
// controls, the NRPN vibrato, the sounding note and the voice code's view.
#include "engine/channel_state.h"

#include "engine/engine_parts.h"
#include "engine/tables.h"
#include "core/settings.h"


// Turns channel records into the values voices need for pitch, gain and glide. A voice refresh
// builds a new view of its channel and hands it to the pitch or gain code, so a view held across a
// channel change goes stale. Building one may also fill the channel's cached bend ratio.
bool vibratoOverrideActive(int ch) {
    const ChannelState &c = engineParts().channelStates[ch & 31];
    return playerSettings().nrpnVibrato && c.vibRateOverride != 0 && c.vibDepthOverride >= 1;
}

VoiceChannelView channelViewOf(const Voice &v) {
    ChannelState &c = engineParts().channelStates[v.channel & 31];
    VoiceChannelView view;
    const int32_t fine = c.paramData[PARAM_FINE_TUNING];
    const int32_t coarse = c.paramData[PARAM_COARSE_TUNING];
    // 8192 units make a semitone: coarse 65 with fine 64 gives 8192, the same scale as bend times
    // range.
    view.tuning = ((fine - 64) + (coarse - 64) * 64) * 128;
    view.bend = c.bendValue - 8192;
    view.bendRange = c.paramData[PARAM_BEND_RANGE];
    // A ratio of 0.0 means not yet computed; whoever changes bend, range or tuning must zero it,
    // or the old ratio stays in use.
    if ((view.tuning != 0 || view.bend != 0) && c.bendRatio == 0.0)
        c.bendRatio = pitchRatio(view.bend * view.bendRange + view.tuning);
    view.bendRatio = c.bendRatio;
    view.vibratoOverride = vibratoOverrideActive(v.channel);
    view.vibRate = c.vibRateOverride;
    view.vibDepth = c.vibDepthOverride;
    view.expression = c.expressionLevel;
    view.mainVolume = c.mainVolume;
    view.drumLevelScale = 1.0;
    if (isDrumChannel(v.channel)) {
        const DrumNoteParams *d = c.drumParams[v.key & 0x7F];
        if (d) view.drumLevelScale = d->levelScale;
    }
    return view;
}

void refreshVoicePitch(Voice *v) { recomputePitch(v, channelViewOf(*v)); }

void refreshVoiceGain(Voice *v) { updateVoiceGain(v, channelViewOf(*v)); }

int soundingNote(int ch, int data1) {
    EngineParts &E = engineParts();
    if (isDrumChannel(ch)) return data1 & 0x7F;
    // The mask wraps: 125 raised by 5 sounds as 2.
    return (data1 + E.playState.globalTranspose + E.channelStates[ch & 31].transpose) & 0x7F;
}

void stopPortamento(int ch) {
    ChannelState &c = engineParts().channelStates[ch & 31];
    c.portaInterval = 0;
    c.lastNotePitch = -1;
}

void updatePortamento(int ch) {
    EngineParts &E = engineParts();
    ChannelState &c = E.channelStates[ch & 31];
    if (!c.portamentoOn || (c.portaTimeMsb == 0 && c.portaTimeLsb == 0)) {
        stopPortamento(ch);
        return;
    }
    // mt: seconds per 1/256-semitone step; s of them are taken per portamento step.
    double mt = 0.0002 * fineTimeFactor(c.portaTimeLsb & 0x7F) * timeFactor(c.portaTimeMsb & 0x7F);
    // Picks enough steps for an interval just over 1/256 second: mt 0.001 gives s = 4, or 176
    // samples at 44100 Hz.
    int s = truncToInt32(1.0 / (mt * 256.0)) + 1;
    c.portaInterval = truncToInt32(E.engineOutput.rate * mt * s + 0.5);
    c.portaStep = s;
}
