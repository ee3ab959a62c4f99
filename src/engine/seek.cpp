// Seeking: the silent replay of a song's control events up to a position, and
// the resynchronisation of the renderer with the audible position.
#include "engine/seek.h"

#include "engine/channel.h"
#include "engine/engine_state.h"
#include "engine/instrument_access.h"
#include "engine/play_driver.h"
#include "engine/tables.h"
#include "engine/trace_queue.h"
#include "common/message.h"
#include "host/settings.h"
#include "input/compat_mode.h"
#include "output/audio_queue.h"

namespace {

// The WRD reader's skip marks around a replay.
constexpr int32_t kWrdSkipStart = 61;
constexpr int32_t kWrdSkipEnd = 62;
constexpr int32_t kWrdSkipArg = 32767;

bool gSeeking = false;

void wrdCommand(int32_t code, int32_t arg) {
    if (traceWrdCommandHook) traceWrdCommandHook(code, arg);
}

int32_t eventTime(const SeqEvent *e) { return truncToInt32(e->stamp * playState.timeRatio + 0.5); }

// The modulation wheel as the dispatcher scales it, without touching voices.
void replayModulation(int ch, int value) {
    ChannelState &c = channelStates[ch];
    int v = value;
    if (engineState.compatMode == COMPAT_XG)
        v = static_cast<uint8_t>(static_cast<int>(value * 1.2));
    else if (c.instrumentMap == 1)
        v = static_cast<uint8_t>(static_cast<int>(value * 0.7));
    c.modDepth = static_cast<int8_t>(static_cast<int>(v * 0.25));
}

void replayDataEntry(int ch, int value) {
    ChannelState &c = channelStates[ch];
    if (c.paramNullLock) return;
    int i = lookupParam(ch);
    if (i < 0) return;
    c.paramData[i] = static_cast<uint8_t>(value & 0x7F);
    applyParam(ch, i, 0);
}

void replayParamStep(int ch, int delta) {
    ChannelState &c = channelStates[ch];
    if (c.paramNullLock) return;
    int i = lookupParam(ch);
    if (i < 0) return;
    if (delta > 0 && c.paramData[i] < 127) c.paramData[i]++;
    if (delta < 0 && c.paramData[i] > 0) c.paramData[i]--;
    applyParam(ch, i, 0);
}

void selectMode(int resetKind) {
    if (engineHooks.selectCompatMode)
        engineHooks.selectCompatMode(resetKind);
    else
        select_compat_mode(resetKind);
}

// One event of the replay: its effect on the channel state only. No note
// sounds, nothing is reported (there are no voices while the replay runs).
void replayEvent(const SeqEvent *e) {
    const int ch = e->chan & 31;
    const int d1 = e->data1, d2 = e->data2;
    ChannelState &c = channelStates[ch];
    switch (e->code) {
    case ME_PROGRAM:
        programChange(ch, d1);
        break;
    case ME_PITCHWHEEL:
        c.bendValue = d1 + d2 * 128;
        c.bendRatio = 0.0;
        break;
    case ME_TONE_BANK_MSB:
        c.bankSelMsb = static_cast<int8_t>(d1);
        break;
    case ME_TONE_BANK_LSB:
        c.bankSelLsb = static_cast<int8_t>(d1);
        break;
    case ME_MODULATION_WHEEL:
        replayModulation(ch, d1);
        break;
    case ME_MAINVOLUME:
        c.mainVolume = static_cast<int8_t>(d1);
        break;
    case ME_PAN:
        c.panPosition = static_cast<int8_t>(d1);
        c.randomPan = 0;
        break;
    case ME_EXPRESSION:
        c.expressionLevel = static_cast<int8_t>(d1);
        break;
    case ME_SUSTAIN:
        c.damperDown = d1 >= 64;
        break;
    case ME_PORTAMENTO_TIME_MSB:
        c.portaTimeMsb = static_cast<uint8_t>(d1);
        break;
    case ME_PORTAMENTO_TIME_LSB:
        c.portaTimeLsb = static_cast<uint8_t>(d1);
        break;
    case ME_PORTAMENTO:
        c.portamentoOn = static_cast<int8_t>(d1 >= 64);
        break;
    case ME_DATA_ENTRY_MSB:
        replayDataEntry(ch, d1);
        break;
    case ME_DATA_ENTRY_LSB:
        if (!c.paramNullLock) c.paramKind = -1;
        break;
    case ME_RPN_INC:
        replayParamStep(ch, 1);
        break;
    case ME_RPN_DEC:
        replayParamStep(ch, -1);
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
        if (playerSettings.reverbMode != 0) setReverbLevel(ch, d1);
        break;
    case ME_CHORUS_EFFECT:
        if (playerSettings.chorusMode != 0)
            c.chorusSend = static_cast<int8_t>(playerSettings.chorusMode == 1 ? d1 : -playerSettings.chorusMode);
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
    case ME_RESET_CONTROLLERS:
        resetChannelControls(ch);
        break;
    case ME_MONO:
    case ME_POLY:
        c.monoMode = e->code == ME_MONO;
        break;
    case ME_RANDOM_PAN:
        c.panPosition = static_cast<int8_t>(engineRandom(128));
        c.randomPan = 1;
        break;
    case ME_SET_PATCH: {
        c.specialPatch = static_cast<uint8_t>(d1);
        EngineSpecialPatch sp;
        if (findSpecialPatch(c.specialPatch, &sp)) *sp.startOffset = 0;
        break;
    }
    case ME_PATCH_OFFS: {
        EngineSpecialPatch sp;
        if (c.specialPatch && findSpecialPatch(c.specialPatch, &sp)) *sp.startOffset = d1 | d2 << 8;
        break;
    }
    case ME_DRUMPART:
        if (setDrumChannel(ch, d1)) programChange(ch, c.programNumber);
        break;
    case ME_KEYSHIFT:
        // No voices exist during the replay: nothing to cut.
        c.transpose = static_cast<int8_t>(d1 - 64);
        break;
    case ME_TEMPO:
        playState.currentTempo = e->chan | e->data2 << 8 | e->data1 << 16;
        break;
    case ME_MASTER_VOLUME:
        engineState.masterVolumeRatio = e->data1 + e->data2 * 256;
        // The gain the voices started after the seek use.
        updateMasterGain();
        break;
    case ME_RESET:
        selectMode(e->data1);
        resetAllChannels(0);
        break;
    case ME_WRD:
        // At once: the WRD screen is rebuilt by the replay itself.
        wrdCommand(e->chan, e->data1 | e->data2 << 8);
        break;
    case ME_SHERRY:
        if (traceSherryHook) traceSherryHook(e->chan | e->data1 << 8 | e->data2 << 16);
        break;
    default:
        // Notes, pressure, the pedals and controllers without a channel
        // field, the sound and note offs, texts, beat and bar marks.
        break;
    }
}

}  // namespace

bool seekingInProgress() { return gSeeking; }

void skipEvents(int32_t until) {
    gSeeking = true;
    wrdCommand(kWrdSkipStart, kWrdSkipArg);
    const SeqEvent *first = playDriver.eventArray;
    const SeqEvent *e = playState.currentEvent ? playState.currentEvent : first;
    if (!e) {
        gSeeking = false;
        return;
    }
    for (;; e++) {
        playState.currentEvent = e;
        const int32_t t = eventTime(e);
        if (t >= until) {
            wrdCommand(kWrdSkipEnd, kWrdSkipArg);
            if (e != first) {
                playState.currentEvent = e - 1;
            } else {
                // Nothing was replayed: the event loop must play the first
                // event instead of stepping past it.
                playDriver.resumePosition = 0;
            }
            playState.currentSample = until;
            gSeeking = false;
            return;
        }
        if (e->code == ME_EOT) {
            // The song ends before the position: the event loop goes on
            // with the end of the song, whose time the tempo ratio scales
            // like every other event's.
            playState.currentSample = t;
            if (e != first) playState.currentEvent = e - 1;
            else playDriver.resumePosition = 0;
            gSeeking = false;
            return;
        }
        replayEvent(e);
    }
}

// While the song is paused the listener is where it will resume (the queue
// was discarded when the pause began).
int32_t knownPosition() { return playDriver.paused ? playDriver.resumePosition : audiblePosition(); }

int32_t heardPosition() {
    int32_t p = knownPosition();
    return p == -1 ? playState.currentSample : p;
}

void seekSongTo(int32_t p) {
    seekToSample(p);
    // At the very start the first event has not been played yet.
    if (p == 0) playDriver.resumePosition = 0;
}

int32_t resync(int32_t mustKnow) {
    int32_t p = knownPosition();
    if (p == -1) {
        if (mustKnow) return -1;
        p = playState.currentSample;
    }
    audioQueueFlush(1);
    seekSongTo(p);
    return p;
}

int32_t songEndAtCurrentTempo() {
    return truncToInt32(static_cast<double>(playDriver.songLength) * playState.timeRatio + 0.5);
}
