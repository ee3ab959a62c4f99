// The event dispatcher: applies an event to the channel and engine state (the
// path the seek replay shares), then brings the voices up to date and tells
// the control interface.
#include "engine/dispatch.h"

#include "common/int_convert.h"
#include "engine/channel.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/event_state.h"
#include "engine/modulation.h"
#include "engine/tables.h"
#include "engine/trace_queue.h"
#include "engine/voice.h"
#include "core/control.h"
#include "core/settings.h"
#include "wrd/wrd.h"

namespace {

// The bound is upperVoices, so slots from that index up are not visited. A voice qualifies when
// its state shares at least one bit with the mask, and f gets it by reference, so changes land in
// the voice table.
template <typename F>
void forVoices(int ch, int states, F f) {
    EngineParts &E = engineParts();
    for (int i = 0; i < E.voiceTable.upperVoices; i++) {
        Voice &v = E.voices[i];
        if ((v.state & states) && v.channel == ch) f(v);
    }
}

// Pitch changes use this wide mask because released and dying voices are still covered by them;
// channel volume and expression use only VS_ON | VS_HELD.
constexpr int kNotFree = VS_ON | VS_HELD | VS_RELEASED | VS_DYING;

// The gain is refreshed first because applyGains works on the voice afterwards, and its result is
// what settleVoice takes.
void refreshAmplitude(Voice &v) {
    refreshVoiceGain(&v);
    settleVoice(voiceIndex(&v), applyGains(&v));
}

void recomputeChannelPitch(int ch) {
    forVoices(ch, kNotFree, [](Voice &v) { refreshVoicePitch(&v); });
}

// Gliding voices take the channel's portamento as it now stands (a stopped
// channel: they stop gliding).
void retuneGlidingVoices(int ch) {
    const ChannelState &c = engineParts().channelStates[ch];
    forVoices(ch, kNotFree, [&](Voice &v) {
        // A zero interval marks a voice that is not gliding. Skipping it keeps a portamento change
        // from starting a glide on a note that began without one.
        if (v.portaInterval == 0) return;
        v.portaInterval = c.portaInterval;
        v.portaStep = c.portaStep;
        refreshVoicePitch(&v);
    });
}

// A parameter written by data entry, as the voices and the host see it.
void followParam(int ch, const EventStateChange &fx) {
    EngineParts &E = engineParts();
    switch (fx.param) {
    case PARAM_VIBRATO_RATE:
    case PARAM_VIBRATO_DEPTH:
    case PARAM_VIBRATO_DELAY:
        recomputeChannelPitch(ch);
        break;
    case PARAM_DRUM_PAN:
        // Only the drum note selected by the channel's parameter address is panned again, and not
        // while the channel has random panning set.
        if (playerSettings().fastPanning && E.channelStates[ch].randomPan == 0)
            rePanDrumNote(ch, E.channelStates[ch].paramAddrLsb);
        break;
    default:
        break;
    }
    // Outside the switch on purpose: a reselected program is reported whichever parameter was
    // written.
    if (fx.programReselected) sendProgramState(ch);
}

// What a channel event needs beyond its state change: voices and reports.
void followChannelEvent(const SeqEvent *e, const EventStateChange &fx) {
    EngineParts &E = engineParts();
    // The mask keeps the index within 0..31; an event on channel 33 acts on channel 1 here.
    const int ch = e->chan & 31;
    const int d1 = e->data1;
    // applyEvent has already changed the state, so values read through this reference are the new
    // ones.
    const ChannelState &c = E.channelStates[ch];
    switch (e->code) {
    case ME_NOTEOFF:
        noteOff(e);
        break;
    case ME_NOTEON:
        noteOn(e);
        break;
    case ME_KEYPRESSURE:
        keyPressure(e);
        break;
    case ME_CHANNEL_PRESSURE:
        if (playerSettings().channelPressure) channelPressure(e);
        break;
    case ME_PROGRAM:
    case ME_SET_PATCH:
        sendProgramState(ch);
        break;
    case ME_PITCHWHEEL:
        recomputeChannelPitch(ch);
        sendEngineEvent(EV_CHANNEL_PITCH_BEND, true, ch, c.bendValue);
        break;
    case ME_MODULATION_WHEEL:
        forVoices(ch, kNotFree, [&](Voice &v) {
            v.modDepth = c.modDepth;
            // The vibrato delay is dropped before the pitch is refreshed, so the refresh already
            // sees both the new depth and no delay.
            v.vibDelay = 0;
            refreshVoicePitch(&v);
        });
        sendEngineEvent(EV_CHANNEL_MODULATION, true, ch, c.modDepth);
        break;
    case ME_MAINVOLUME:
        forVoices(ch, VS_ON | VS_HELD, refreshAmplitude);
        sendEngineEvent(EV_CHANNEL_VOLUME, true, ch, d1);
        break;
    case ME_EXPRESSION:
        forVoices(ch, VS_ON | VS_HELD, refreshAmplitude);
        sendEngineEvent(EV_CHANNEL_EXPRESSION, true, ch, d1);
        break;
    case ME_PAN:
        // Without fast panning the sounding voices are not panned again here, but the host still
        // gets the new value.
        if (playerSettings().fastPanning) rePanChannel(ch);
        sendEngineEvent(EV_CHANNEL_PAN, true, ch, d1);
        break;
    case ME_SUSTAIN:
        if (d1 == 0) releaseHeld(ch);
        sendEngineEvent(EV_CHANNEL_SUSTAIN, true, ch, d1 >= 64 ? 1 : 0);
        break;
    case ME_PORTAMENTO_TIME_MSB:
    case ME_PORTAMENTO_TIME_LSB:
        retuneGlidingVoices(ch);
        break;
    case ME_PORTAMENTO:
        if (fx.took) retuneGlidingVoices(ch);
        break;
    case ME_DATA_ENTRY_MSB:
    case ME_RPN_INC:
    case ME_RPN_DEC:
        // A negative param means the data entry left no parameter for the voices to follow.
        if (fx.param >= 0) followParam(ch, fx);
        break;
    case ME_REVERB_EFFECT:
        if (fx.took) sendEngineEvent(EV_CHANNEL_REVERB, true, ch, reverbLevel(ch));
        break;
    case ME_CHORUS_EFFECT:
        if (fx.took) sendEngineEvent(EV_CHANNEL_CHORUS, true, ch, chorusLevel(ch));
        break;
    case ME_ALL_SOUNDS_OFF:
        allSoundsOff(ch);
        break;
    case ME_RESET_CONTROLLERS:
        retuneGlidingVoices(ch);
        sendChannelState(ch);
        break;
    case ME_ALL_NOTES_OFF:
    case ME_MONO:
    case ME_POLY:
        allNotesOff(ch);
        break;
    case ME_DRUMPART:
        if (fx.took) {
            // The value sent is the channel's bit, not 1: channel 9 gives 512 when it is a drum
            // part and 0 when not. Channel 31 gives a negative number, so test it against zero.
            sendEngineEvent(EV_DRUM_PART, true, ch, static_cast<int32_t>(E.engineState.drums.drumChannels & (1u << ch)));
            sendProgramState(ch);
        }
        break;
    case ME_KEYSHIFT:
        // Notes sounding under the old key shift could not be found by
        // their note-offs any more.
        if (fx.took) allSoundsOff(ch);
        break;
    default:
        break;
    }
}

// A global event beyond its state change.
void followGlobalEvent(const SeqEvent *e) {
    EngineParts &E = engineParts();
    switch (e->code) {
    case ME_TEMPO:
        sendEngineEvent(EV_TEMPO_CHANGE, true, E.playState.currentTempo);
        break;
    case ME_LYRIC:
    case ME_TEXT:
    case ME_MARKER:
    case ME_INSERT_TEXT:
    case ME_CHORUS_TEXT:
    case ME_KARAOKE_LYRIC:
        // The two data bytes form one 16-bit number, low byte first: data1 44 and data2 1 give
        // 300.
        sendEngineEvent(EV_LYRIC_TEXT, true, e->data1 | e->data2 << 8);
        break;
    case ME_GSLCD:
        sendEngineEvent(EV_LCD_TEXT, true, e->data1 | e->data2 << 8);
        break;
    case ME_MASTER_VOLUME:
        // Master volume concerns voices of every channel, so this loop does not use forVoices,
        // which filters by one.
        for (int i = 0; i < E.voiceTable.upperVoices; i++)
            if (E.voices[i].state & (VS_ON | VS_HELD)) refreshAmplitude(E.voices[i]);
        break;
    case ME_RESET:
        finishLiveReset();
        break;
    case ME_NOTE_STEP:
        sendEngineEvent(EV_BEAT_STEP, true, e->data1 | e->data2 << 8);
        if (wrdt() && wrdt()->opened && wrdt()->onBeat) wrdt()->onBeat();
        break;
    case ME_WRD:
        traceWrdEvent(e->chan, e->data1 | e->data2 << 8);
        break;
    case ME_SHERRY:
        // The channel field is the lowest byte of a 24-bit number here: 1, 2 and 3 give 1 + 512 +
        // 196608 = 197121.
        traceSherryEvent(e->chan | e->data1 << 8 | e->data2 << 16);
        break;
    default:
        break;
    }
}

}  // namespace

// Adding 0.5 before truncating rounds a non-negative time to the nearest sample: stamp 101 at
// ratio 0.5 is 50.5, which becomes 51.
int32_t eventSample(const SeqEvent *e) { return truncToInt32(e->stamp * engineParts().playState.timeRatio + 0.5); }

void applyEvent(const SeqEvent *e) {
    // The state must change first, since the follow-up reads the new channel values and uses fx to
    // learn what took effect.
    const EventStateChange fx = applyEventState(e);
    // The split also matters for the channel field: some global events carry data in it, so it
    // must not be used there as a channel index.
    if (isChannelEvent(e->code))
        followChannelEvent(e, fx);
    else
        followGlobalEvent(e);
}
