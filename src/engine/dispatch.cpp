// The event dispatcher: renders up to an event's time, then applies the event
// to the channels, the voices or the control interface.
#include "engine/dispatch.h"

#include "engine/channel.h"
#include "engine/engine_state.h"
#include "engine/instrument_access.h"
#include "engine/modulation.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "host/control.h"
#include "host/settings.h"
#include "input/event_list.h"
#include "output/output.h"
#include "wrd/wrd.h"

namespace {

template <typename F>
void forVoices(int ch, int states, F f) {
    for (int i = 0; i < voiceTable.upperVoices; i++) {
        Voice &v = voices[i];
        if ((v.state & states) && v.channel == ch) f(v);
    }
}

constexpr int kNotFree = VS_ON | VS_HELD | VS_RELEASED | VS_DYING;

void refreshAmplitude(Voice &v) {
    updateVoiceGain(&v);
    applyGains(&v);
}

// The event list's mode selection, used when no reader has installed its own.
void selectModeFromReset(int resetKind) {
    int m = engineSong.manufacturerId;
    if (playerSettings.forcedManufacturerId) {
        m = playerSettings.forcedManufacturerId;
        resetKind = 0;
    }
    CompatMode mode;
    switch (resetKind) {
    case 1:
        mode = engineState.compatMode == COMPAT_PLAIN ? COMPAT_GM : engineState.compatMode;
        break;
    case 2:
        mode = COMPAT_GS;
        break;
    case 3:
        mode = COMPAT_XG;
        break;
    default:
        mode = m == 0x41 ? COMPAT_GS : m == 0x43 ? COMPAT_XG : m == 0x7E ? COMPAT_GM : COMPAT_PLAIN;
        break;
    }
    setEngineCompatMode(mode);
}

void modulationWheel(int ch, int value) {
    ChannelState &c = channelStates[ch];
    int v = value;
    if (engineState.compatMode == COMPAT_XG)
        v = static_cast<uint8_t>(static_cast<int>(value * 1.2));
    else if (c.instrumentMap == 1)
        v = static_cast<uint8_t>(static_cast<int>(value * 0.7));
    c.modDepth = static_cast<int8_t>(static_cast<int>(v * 0.25));
    forVoices(ch, kNotFree, [&](Voice &voice) {
        voice.modDepth = c.modDepth;
        voice.vibDelay = 0;
        recomputePitch(&voice);
    });
    sendEngineEvent(EV_CHANNEL_MODULATION, true, ch, c.modDepth);
}

void dataEntry(int ch, int value) {
    ChannelState &c = channelStates[ch];
    if (c.paramNullLock) return;
    int i = lookupParam(ch);
    if (i < 0) return;
    c.paramData[i] = static_cast<uint8_t>(value & 0x7F);
    applyParam(ch, i, 1);
}

void stepParam(int ch, int delta) {
    ChannelState &c = channelStates[ch];
    if (c.paramNullLock) return;
    int i = lookupParam(ch);
    if (i < 0) return;
    if (delta > 0 && c.paramData[i] < 127) c.paramData[i]++;
    if (delta < 0 && c.paramData[i] > 0) c.paramData[i]--;
    applyParam(ch, i, 1);
}

void applyChannelEvent(const SeqEvent *e) {
    int ch = e->chan & 31;
    int d1 = e->data1, d2 = e->data2;
    ChannelState &c = channelStates[ch];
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
    case ME_PROGRAM:
        programChange(ch, d1);
        sendProgramState(ch);
        break;
    case ME_CHANNEL_PRESSURE:
        if (playerSettings.channelPressure) channelPressure(e);
        break;
    case ME_PITCHWHEEL:
        c.bendValue = d1 + d2 * 128;
        c.bendRatio = 0.0;
        forVoices(ch, kNotFree, [](Voice &v) { recomputePitch(&v); });
        sendEngineEvent(EV_CHANNEL_PITCH_BEND, true, ch, c.bendValue);
        break;
    case ME_TONE_BANK_MSB:
        c.bankSelMsb = static_cast<int8_t>(d1);
        break;
    case ME_TONE_BANK_LSB:
        c.bankSelLsb = static_cast<int8_t>(d1);
        break;
    case ME_MODULATION_WHEEL:
        modulationWheel(ch, d1);
        break;
    case ME_MAINVOLUME:
        c.mainVolume = static_cast<int8_t>(d1);
        forVoices(ch, VS_ON | VS_HELD, refreshAmplitude);
        sendEngineEvent(EV_CHANNEL_VOLUME, true, ch, d1);
        break;
    case ME_PAN:
        c.panPosition = static_cast<int8_t>(d1);
        c.randomPan = 0;
        if (playerSettings.fastPanning) rePanChannel(ch);
        sendEngineEvent(EV_CHANNEL_PAN, true, ch, d1);
        break;
    case ME_EXPRESSION:
        c.expressionLevel = static_cast<int8_t>(d1);
        forVoices(ch, VS_ON | VS_HELD, refreshAmplitude);
        sendEngineEvent(EV_CHANNEL_EXPRESSION, true, ch, d1);
        break;
    case ME_SUSTAIN:
        // Only a value of 0 releases the held voices; 1..63 just lift the pedal flag.
        c.damperDown = d1 >= 64;
        if (d1 == 0) releaseHeld(ch);
        sendEngineEvent(EV_CHANNEL_SUSTAIN, true, ch, d1 >= 64 ? 1 : 0);
        break;
    case ME_PORTAMENTO_TIME_MSB:
    case ME_PORTAMENTO_TIME_LSB:
        if (e->code == ME_PORTAMENTO_TIME_MSB)
            c.portaTimeMsb = static_cast<uint8_t>(d1);
        else
            c.portaTimeLsb = static_cast<uint8_t>(d1);
        updatePortamento(ch);
        forVoices(ch, kNotFree, [&](Voice &v) {
            if (v.portaInterval == 0) return;
            v.portaInterval = c.portaInterval;
            v.portaStep = c.portaStep;
            recomputePitch(&v);
        });
        break;
    case ME_PORTAMENTO: {
        int on = d1 >= 64;
        bool wasOn = c.portamentoOn != 0;
        c.portamentoOn = static_cast<int8_t>(on);
        if (!on && wasOn) stopPortamento(ch);
        break;
    }
    case ME_DATA_ENTRY_MSB:
        dataEntry(ch, d1);
        break;
    case ME_DATA_ENTRY_LSB:
        if (!c.paramNullLock) c.paramKind = -1;
        break;
    case ME_RPN_INC:
        stepParam(ch, 1);
        break;
    case ME_RPN_DEC:
        stepParam(ch, -1);
        break;
    case ME_NRPN_LSB:
        c.paramAddrLsb = static_cast<uint8_t>(d1);
        c.paramKind = 1;
        break;
    case ME_NRPN_MSB:
        c.paramAddrMsb = static_cast<uint8_t>(d1);
        c.paramKind = 1;
        break;
    case ME_RPN_LSB:
        c.paramAddrLsb = static_cast<uint8_t>(d1);
        c.paramKind = 0;
        break;
    case ME_RPN_MSB:
        c.paramAddrMsb = static_cast<uint8_t>(d1);
        c.paramKind = 0;
        break;
    case ME_REVERB_EFFECT:
        if (playerSettings.reverbMode != 0) {
            setReverbLevel(ch, d1);
            sendEngineEvent(EV_CHANNEL_REVERB, true, ch, reverbLevel(ch));
        }
        break;
    case ME_CHORUS_EFFECT:
        if (playerSettings.chorusMode != 0) {
            c.chorusSend = static_cast<int8_t>(playerSettings.chorusMode == 1 ? d1 : -playerSettings.chorusMode);
            sendEngineEvent(EV_CHANNEL_CHORUS, true, ch, chorusLevel(ch));
        }
        break;
    case ME_CELESTE_EFFECT:
        if (playerSettings.chorusMode != 0) {
            c.delaySend = static_cast<int8_t>(d1);
            ctlMessage(MSG_INFO, LV_NOISY, "Delay Send (CH:%d LEVEL:%d)", ch, d1);
        }
        break;
    case ME_TREMOLO_EFFECT:
        ctlMessage(MSG_INFO, LV_NOISY, "Tremolo Send (CH:%d LEVEL:%d)", ch, d1);
        break;
    case ME_PHASER_EFFECT:
        ctlMessage(MSG_INFO, LV_NOISY, "Phaser Send (CH:%d LEVEL:%d)", ch, d1);
        break;
    case ME_ALL_SOUNDS_OFF:
        allSoundsOff(ch);
        break;
    case ME_RESET_CONTROLLERS:
        resetChannelControls(ch);
        sendChannelState(ch);
        break;
    case ME_ALL_NOTES_OFF:
        allNotesOff(ch);
        break;
    case ME_MONO:
    case ME_POLY:
        c.monoMode = e->code == ME_MONO;
        allNotesOff(ch);
        break;
    case ME_RANDOM_PAN:
        c.panPosition = static_cast<int8_t>(engineRandom(128));
        c.randomPan = 1;
        break;
    case ME_SET_PATCH: {
        c.specialPatch = static_cast<uint8_t>(d1);
        EngineSpecialPatch sp;
        if (findSpecialPatch(c.specialPatch, &sp)) *sp.startOffset = 0;
        sendProgramState(ch);
        break;
    }
    case ME_DRUMPART:
        if (setDrumChannel(ch, d1)) {
            programChange(ch, c.programNumber);
            sendEngineEvent(EV_DRUM_PART, true, ch, static_cast<int32_t>(engineState.drumChannelMask & (1u << ch)));
            sendProgramState(ch);
        }
        break;
    case ME_KEYSHIFT: {
        int n = d1 - 64;
        if (n != c.transpose) {
            allSoundsOff(ch);
            c.transpose = static_cast<int8_t>(n);
        }
        break;
    }
    case ME_PATCH_OFFS: {
        EngineSpecialPatch sp;
        if (c.specialPatch && findSpecialPatch(c.specialPatch, &sp)) *sp.startOffset = d1 | d2 << 8;
        break;
    }
    default:
        break;
    }
}

}  // namespace

int32_t dispatchEvent(const SeqEvent *e) {
    if (play_mode && (play_mode->flags & ODF_EVENTS))
        return play_mode->control ? play_mode->control(PM_REQ_MIDI, const_cast<SeqEvent *>(e)) : 0;
    if (play_mode && !(play_mode->flags & ODF_PCM)) return 0;

    playState.currentEvent = e;
    int32_t t = truncToInt32(e->stamp * playState.timeRatio + 0.5);
    if (ctl->verbosity >= LV_DEBUG_SILLY)
        ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "Midi Event %d: %s %d %d %d", t, event_type_name(e->code), e->chan, e->data1,
                   e->data2);

    if (t > playState.currentSample) {
        int32_t rc = 0;
        if (engineHooks.renderFrames)
            rc = engineHooks.renderFrames(t - playState.currentSample);
        else
            playState.currentSample = t;
        ctlSendEvent(EV_REFRESH, 0, 0, 0);
        if (rc == CMD_SEEK_TO) {
            if (engineHooks.reportPlayTime) engineHooks.reportPlayTime(playState.currentSample);
            return 0;
        }
        if (rc != 0) return rc;
    }

    if (isChannelEvent(e->code)) {
        applyChannelEvent(e);
        return 0;
    }
    switch (e->code) {
    case ME_TEMPO:
        playState.currentTempo = e->chan | e->data2 << 8 | e->data1 << 16;
        sendEngineEvent(EV_TEMPO_CHANGE, true, playState.currentTempo);
        break;
    case ME_LYRIC:
    case ME_TEXT:
    case ME_MARKER:
    case ME_INSERT_TEXT:
    case ME_CHORUS_TEXT:
    case ME_KARAOKE_LYRIC:
        sendEngineEvent(EV_LYRIC_TEXT, true, e->data1 | e->data2 << 8);
        break;
    case ME_GSLCD:
        sendEngineEvent(EV_LCD_TEXT, true, e->data1 | e->data2 << 8);
        break;
    case ME_MASTER_VOLUME:
        engineState.masterVolumeRatio = e->data1 + e->data2 * 256;
        updateMasterGain();
        for (int i = 0; i < voiceTable.upperVoices; i++)
            if (voices[i].state & (VS_ON | VS_HELD)) refreshAmplitude(voices[i]);
        break;
    case ME_RESET:
        if (engineHooks.selectCompatMode)
            engineHooks.selectCompatMode(e->data1);
        else
            selectModeFromReset(e->data1);
        resetAllChannels(1);
        break;
    case ME_NOTE_STEP:
        sendEngineEvent(EV_BEAT_STEP, true, e->data1 | e->data2 << 8);
        if (wrdt && wrdt->opened && wrdt->onBeat) wrdt->onBeat();
        break;
    case ME_WRD:
        if (engineHooks.queueWrdEvent) engineHooks.queueWrdEvent(e->chan, e->data1 | e->data2 << 8);
        break;
    case ME_SHERRY:
        if (engineHooks.queueSherryEvent) engineHooks.queueSherryEvent(e->chan | e->data1 << 8 | e->data2 << 16);
        break;
    case ME_EOT:
        return engineHooks.playEnd ? engineHooks.playEnd() : CMD_SONG_END;
    default:
        break;
    }
    return 0;
}
