// How each event changes channel and engine state, for live play and the
// seek replay alike.
#include "engine/event_state.h"

#include "common/message.h"
#include "engine/channel.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/instrument_access.h"
#include "core/settings.h"
#include "input/compat_mode.h"

namespace {

// XG modules answer the wheel more strongly than GS ones, and SC-55 maps
// (map 1) more weakly; the event keeps its own value.
void modulationWheel(ChannelState &c, int value) {
    // A full wheel of 127 stores depth 31; XG mode scales it to 152 first and stores 38, map 1
    // scales it to 88 and stores 22. XG is tested first, so map 1 changes nothing in that mode.
    int v = value;
    if (currentCompatMode() == COMPAT_XG)
        v = static_cast<uint8_t>(static_cast<int>(value * 1.2));
    else if (c.instrumentMap == 1)
        v = static_cast<uint8_t>(static_cast<int>(value * 0.7));
    c.modDepth = static_cast<int8_t>(static_cast<int>(v * 0.25));
}

// Data entry (delta 0) and the increments write the selected parameter.
EventStateChange writeParam(int ch, int value, int delta) {
    EventStateChange r;
    ChannelState &c = engineParts().channelStates[ch];
    if (c.paramNullLock) return r;
    const int i = lookupParam(ch);
    if (i < 0) return r;
    if (delta == 0)
        c.paramData[i] = static_cast<uint8_t>(value & 0x7F);
    else if (delta > 0 && c.paramData[i] < 127)
        c.paramData[i]++;
    else if (delta < 0 && c.paramData[i] > 0)
        c.paramData[i]--;
    // A step at the limit (up from 127, down from 0) leaves the byte alone but is still applied
    // and counts as taken.
    r.took = true;
    r.param = i;
    // applyParam is given only the channel and the index, so the new value must already be in
    // paramData.
    r.programReselected = applyParam(ch, i) != 0;
    return r;
}

// Both address bytes share one kind, so the message that came last decides between RPN and NRPN,
// and the other byte keeps its value whichever kind wrote it.
void selectParam(ChannelState &c, uint8_t *addressByte, int value, int8_t kind) {
    *addressByte = static_cast<uint8_t>(value);
    c.paramKind = kind;
}

EventStateChange applyChannelEvent(const SeqEvent *e) {
    // The mask keeps the index inside the 32 channel records: channel 35 lands on 3.
    const int ch = e->chan & 31;
    const int d1 = e->data1, d2 = e->data2;
    ChannelState &c = engineParts().channelStates[ch];
    EventStateChange r;
    r.took = true;
    switch (e->code) {
    case ME_PROGRAM:
        programChange(ch, d1);
        break;
    case ME_PITCHWHEEL:
        // d1 holds the low seven bits: 0 and 64 give the centre, 8192. Zeroing bendRatio then
        // marks the cached ratio stale.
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
        modulationWheel(c, d1);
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
        // Values 1..63 lift the pedal flag; only 0 releases held voices (live).
        c.damperDown = d1 >= 64;
        break;
    case ME_PORTAMENTO_TIME_MSB:
        c.portaTimeMsb = static_cast<uint8_t>(d1);
        updatePortamento(ch);
        break;
    case ME_PORTAMENTO_TIME_LSB:
        c.portaTimeLsb = static_cast<uint8_t>(d1);
        updatePortamento(ch);
        break;
    case ME_PORTAMENTO: {
        const bool wasOn = c.portamentoOn != 0;
        c.portamentoOn = static_cast<int8_t>(d1 >= 64);
        // The new flag is stored either way; switching on changes state and still returns took
        // false.
        r.took = wasOn && !c.portamentoOn;
        if (r.took) stopPortamento(ch);
        break;
    }
    case ME_DATA_ENTRY_MSB:
        return writeParam(ch, d1, 0);
    case ME_RPN_INC:
        return writeParam(ch, 0, 1);
    case ME_RPN_DEC:
        return writeParam(ch, 0, -1);
    case ME_DATA_ENTRY_LSB:
        // The value itself is dropped. An unlocked channel loses its parameter selection until a
        // kind is set again.
        r.took = !c.paramNullLock;
        if (r.took) c.paramKind = -1;
        break;
    case ME_NRPN_LSB:
        selectParam(c, &c.paramAddrLsb, d1, 1);
        break;
    case ME_NRPN_MSB:
        selectParam(c, &c.paramAddrMsb, d1, 1);
        break;
    case ME_RPN_LSB:
        selectParam(c, &c.paramAddrLsb, d1, 0);
        break;
    case ME_RPN_MSB:
        selectParam(c, &c.paramAddrMsb, d1, 0);
        break;
    case ME_REVERB_EFFECT:
        r.took = playerSettings().reverbMode != 0;
        if (r.took) setReverbLevel(ch, d1);
        break;
    case ME_CHORUS_EFFECT:
        r.took = playerSettings().chorusMode != 0;
        // Mode 1 stores the event's level; any other non-zero mode stores its own negative, so
        // mode 2 gives -2 whatever d1 is.
        if (r.took) c.chorusSend = static_cast<int8_t>(playerSettings().chorusMode == 1 ? d1 : -playerSettings().chorusMode);
        break;
    case ME_CELESTE_EFFECT:
        r.took = playerSettings().chorusMode != 0;
        if (r.took) {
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
        c.panPosition = static_cast<int8_t>(eventRandom(128));
        c.randomPan = 1;
        break;
    case ME_SET_PATCH: {
        c.specialPatch = static_cast<uint8_t>(d1);
        EngineSpecialPatch sp;
        // The offset belongs to the patch, not to the channel, so this rewinds it for every
        // channel using the same patch. Patch 0 is not found and writes nothing.
        if (findSpecialPatch(c.specialPatch, &sp)) *sp.startOffset = 0;
        break;
    }
    case ME_PATCH_OFFS: {
        EngineSpecialPatch sp;
        // d1 is the low byte: 16 and 2 give 528.
        if (c.specialPatch && findSpecialPatch(c.specialPatch, &sp)) *sp.startOffset = d1 | d2 << 8;
        break;
    }
    case ME_DRUMPART:
        r.took = setDrumChannel(ch, d1) != 0;
        if (r.took) programChange(ch, c.programNumber);
        break;
    case ME_KEYSHIFT:
        // Compared before the store, or a real change would look like a repeat: 66 stores 2, and a
        // second 66 returns took false.
        r.took = d1 - 64 != c.transpose;
        c.transpose = static_cast<int8_t>(d1 - 64);
        break;
    default:
        // Notes, pressure, sound and note offs, and the controllers the
        // engine does not act on.
        r.took = false;
        break;
    }
    return r;
}

}  // namespace

EventStateChange applyEventState(const SeqEvent *e) {
    EngineParts &E = engineParts();
    // Channel events leave here, so the switch below can use chan as plain data: tempo 500000 is
    // 0x07A120, sent as data1 7, data2 161 and chan 32, which the channel mask would turn into 0.
    if (isChannelEvent(e->code)) return applyChannelEvent(e);
    EventStateChange r;
    r.took = true;
    switch (e->code) {
    case ME_TEMPO:
        // The 24-bit tempo travels with its low byte in the channel field.
        E.playState.currentTempo = e->chan | e->data2 << 8 | e->data1 << 16;
        break;
    case ME_MASTER_VOLUME:
        // data2 is the high byte: 255 and 255 give 65535, the ratio a player starts with.
        E.engineState.masterVolumeRatio = e->data1 + e->data2 * 256;
        updateMasterGain();
        break;
    case ME_RESET:
        // The mode is selected first so that the channel reset runs under the new one.
        select_compat_mode(e->data1);
        resetChannelStates();
        break;
    default:
        r.took = false;
        break;
    }
    return r;
}
