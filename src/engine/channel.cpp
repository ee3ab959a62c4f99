// Channel state: resets, program and bank selection, data-entry parameters,
// per-note drum settings, portamento controls and the effect send levels.
#include "engine/channel.h"

#include <cstring>

#include "engine/engine_parts.h"
#include "engine/instrument_access.h"
#include "engine/modulation.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "core/control.h"
#include "core/settings.h"
#include "input/compat_mode.h"
#include "instruments/banks.h"

namespace {

// Backing store of the drum-note records; a channel's pointer stays null
// until a drum parameter first needs the record.

struct ParamAddress {
    // Compared with the selected address after the mask is applied, so its bits outside the mask
    // have to be 0 or the row can never match.
    uint16_t address;
    // 0xFF00 drops the low byte, which in the drum rows carries the note number: 0x1A26 masks to
    // 0x1A00, the drum level row, with 0x26 (38) as the note. 0xFFFF asks for an exact match.
    uint16_t mask;
    int8_t index;
};

// Searched from the top by lookupParam when paramKind is 1; the first matching row gives the index
// into the channel's paramData.
const ParamAddress kNrpnTable[] = {
    {0x0108, 0xFFFF, PARAM_VIBRATO_RATE},     {0x0109, 0xFFFF, PARAM_VIBRATO_DEPTH},
    {0x010A, 0xFFFF, PARAM_VIBRATO_DELAY},    {0x0120, 0xFFFF, PARAM_FILTER_CUTOFF},
    {0x0121, 0xFFFF, PARAM_FILTER_RESONANCE}, {0x0163, 0xFFFF, PARAM_ATTACK_TIME},
    {0x0164, 0xFFFF, PARAM_DECAY_TIME},       {0x0166, 0xFFFF, PARAM_RELEASE_TIME},
    {0x1400, 0xFF00, PARAM_DRUM_14},          {0x1500, 0xFF00, PARAM_DRUM_15},
    {0x1600, 0xFF00, PARAM_DRUM_ATTACK},      {0x1700, 0xFF00, PARAM_DRUM_DECAY},
    {0x1800, 0xFF00, PARAM_DRUM_COARSE_PITCH}, {0x1900, 0xFF00, PARAM_DRUM_FINE_PITCH},
    {0x1A00, 0xFF00, PARAM_DRUM_LEVEL},       {0x1C00, 0xFF00, PARAM_DRUM_PAN},
    {0x1D00, 0xFF00, PARAM_DRUM_REVERB},      {0x1E00, 0xFF00, PARAM_DRUM_CHORUS},
    {0x1F00, 0xFF00, PARAM_DRUM_DELAY},
};
const ParamAddress kRpnTable[] = {
    {0x0000, 0xFFFF, PARAM_BEND_RANGE}, {0x0001, 0xFFFF, PARAM_FINE_TUNING},
    {0x0002, 0xFFFF, PARAM_COARSE_TUNING}, {0x7F7F, 0xFFFF, PARAM_NULL},
    {0xFFFF, 0xFFFF, PARAM_RESET},
};

// Puts a record into its neutral state, both when drumNoteParams first attaches it and when a
// controller reset finds it attached. A level scale of 1.0 equals a drum level value of 127.
void resetDrumRecord(DrumNoteParams *d) {
    d->panPosition = -1;
    d->randomPan = 0;
    d->levelScale = 1.0;
    d->chorusSend = 0;
    d->delaySend = 0;
    d->playKey = 0;
}

// A set number out of range, an absent set or a set without groups falls back to the groups of
// drum set 0, so set 0 must exist before this is called.
const AltAssignGroup *drumSetGroups(int set) {
    if (set >= 0 && set < 128 && drumSets()[set] && drumSets()[set]->exclusiveGroups) return drumSets()[set]->exclusiveGroups;
    return drumSets()[0]->exclusiveGroups;
}

const char *labelOr(const char *label, const char *fallback) { return label ? label : fallback; }

}  // namespace

// Attaches the record on first use and resets it then, because its place in drumParamStore may
// still hold values from an earlier use. Code that only reads a record tests the channel's pointer
// for null instead of calling this, so notes without settings stay unattached.
DrumNoteParams *drumNoteParams(int ch, int note) {
    EngineParts &E = engineParts();
    ChannelState &c = E.channelStates[ch & 31];
    note &= 0x7F;
    if (!c.drumParams[note]) {
        c.drumParams[note] = &E.drumParamStore[ch & 31][note];
        resetDrumRecord(c.drumParams[note]);
    }
    return c.drumParams[note];
}

// Only the pointers are cleared; the store itself is left alone. Old values cannot come back,
// since drumNoteParams resets a record when it attaches it again.
void releaseDrumNoteParams() {
    for (auto &c : engineParts().channelStates) memset(c.drumParams, 0, sizeof c.drumParams);
}

// Returns 0 when the channel's part is fixed and nothing was changed, otherwise 1, even if the
// channel already had the requested part. Callers take 1 as the sign to apply the program again.
int setDrumChannel(int ch, int on) {
    EngineParts &E = engineParts();
    uint32_t bit = 1u << (ch & 31);
    if (E.engineState.drums.fixedDrumChannels & bit) return 0;
    if (on)
        E.engineState.drums.drumChannels |= bit;
    else
        E.engineState.drums.drumChannels &= ~bit;
    return 1;
}

// With a mode below 1 the setting gives one level for all channels: 0 gives 0 and -30 gives 30.
// Otherwise the channel's own send counts, and -1, meaning none was set, reads as 40.
int reverbLevel(int ch) {
    int mode = playerSettings().reverbMode;
    if (mode < 1) return -mode;
    int send = engineParts().channelStates[ch & 31].reverbSend;
    return send == -1 ? 40 : send;
}

int chorusLevel(int ch) {
    int mode = playerSettings().chorusMode;
    return mode == 1 ? engineParts().channelStates[ch & 31].chorusSend : -mode;
}

// The requested level counts only while reverbMode is above 0; otherwise v is ignored and the
// fixed level is stored.
void setReverbLevel(int ch, int v) {
    EngineParts &E = engineParts();
    ChannelState &c = E.channelStates[ch & 31];
    int mode = playerSettings().reverbMode;
    if (mode > 0) {
        c.reverbSend = static_cast<int8_t>(v);
        E.engineState.reverbGroupsStale = true;
    } else {
        c.reverbSend = static_cast<int8_t>(-mode);
        // With a fixed level the channels share one send, so the level itself serves as their
        // group number and no regrouping is needed.
        c.reverbGroup = -mode;
        E.engineState.reverbGroupsStale = false;
    }
}

// Gives channels with equal sends the same group, numbered after the lowest such channel, and -1
// to channels without a send. Sends of 40, -1, 40 and 20 on channels 0 to 3 give groups 0, -1, 0
// and 3. The stale flag is not changed here.
void groupReverbChannels() {
    EngineParts &E = engineParts();
    int top = -1;
    for (int c = 31; c >= 0; c--) {
        if (E.channelStates[c].reverbSend >= 0) {
            top = c;
            break;
        }
        // Channels above the highest one with a send are not visited by the second loop, so their
        // group has to be cleared here.
        if (E.channelStates[c].reverbSend == -1) E.channelStates[c].reverbGroup = -1;
    }
    for (int c = 0; c <= top; c++) {
        ChannelState &cs = E.channelStates[c];
        if (cs.reverbSend == -1) {
            cs.reverbGroup = -1;
            continue;
        }
        cs.reverbGroup = c;
        // Searching upward from channel 0 finds the lowest channel with this send; if there is
        // none below c, the channel keeps its own number as group.
        for (int j = 0; j < c; j++) {
            if (E.channelStates[j].reverbSend == cs.reverbSend) {
                cs.reverbGroup = j;
                break;
            }
        }
    }
}

void clearReverbSends() {
    EngineParts &E = engineParts();
    for (auto &c : E.channelStates) {
        c.reverbSend = -1;
        c.reverbGroup = -1;
    }
    // Sends and groups were cleared together and already agree, so there is nothing to regroup.
    E.engineState.reverbGroupsStale = false;
}

// Has to run again after a change of the master volume ratio or the amplification. A ratio of
// 65535 with amplification 100 gives a gain of 1.0, and amplification 70 gives 0.7.
void updateMasterGain() {
    EngineParts &E = engineParts();
    E.engineState.masterGain =
        E.engineState.masterVolumeRatio * (1.0 / 65535) * (playerSettings().amplification / 100.0);
}

// Resets the controllers only: program, bank, pan and the RPN and NRPN data keep their values, and
// resetChannelStates deals with those.
void resetChannelControls(int ch) {
    ch &= 31;
    ChannelState &c = engineParts().channelStates[ch];
    c.mainVolume = currentCompatMode() == COMPAT_XG ? 100 : 90;
    c.expressionLevel = 127;
    c.damperDown = 0;
    c.bendValue = 8192;
    c.bendRatio = 0.0;
    c.modDepth = 0;
    c.portaTimeLsb = c.portaTimeMsb = 0;
    c.portaInterval = 0;
    c.portamentoOn = 0;
    c.lastNotePitch = -1;
    // Only records already attached are reset; a null pointer stays null, so a reset attaches no
    // records.
    for (DrumNoteParams *d : c.drumParams)
        if (d) resetDrumRecord(d);
    c.vibRateOverride = c.vibDelayOverride = c.vibDepthOverride = 0;
    updatePortamento(ch);
    // -1 marks the send as not set. If reverbMode is above 0, reverbLevel then reports 40 and
    // groupReverbChannels leaves the channel out; otherwise setReverbLevel replaces it with the
    // fixed level.
    setReverbLevel(ch, -1);
    c.chorusSend = static_cast<int8_t>(playerSettings().chorusMode == 1 ? 0 : -playerSettings().chorusMode);
    c.monoMode = 0;
    c.delaySend = 0;
}

// Brings all 32 channels, the master volume and the drum channel masks to their starting state
// without touching any voice; resetAllChannels handles the voices afterwards.
void resetChannelStates() {
    EngineParts &E = engineParts();
    refreshEngineOutput();
    bool xg = currentCompatMode() == COMPAT_XG;
    for (int ch = 0; ch < 32; ch++) {
        ChannelState &c = E.channelStates[ch];
        resetChannelControls(ch);
        c.programNumber = static_cast<int8_t>(playerSettings().defaultProgram[ch]);
        c.panPosition = -1;
        c.randomPan = 0;
        bool drum = isDrumChannel(ch);
        if (drum) {
            c.bankNumber = 0;
            c.exclusiveGroups = const_cast<AltAssignGroup *>(drumSetGroups(0));
        } else {
            c.bankNumber = static_cast<int8_t>(playerSettings().forcedToneBank >= 0 ? playerSettings().forcedToneBank
                                                                                   : playerSettings().defaultToneBank);
            // Melodic channels have no groups; a list kept from an earlier
            // song may since have been freed by the configuration.
            c.exclusiveGroups = nullptr;
        }
        c.bankSelMsb = c.bankSelLsb = 0;
        // Channels 9 and 25 start with the bank select value that programChange turns into a drum
        // part with map 10, so a first program change without a bank select keeps them drums.
        if (xg && ch % 16 == 9) c.bankSelMsb = 127;
        // Called with the index directly, without a lookup, to deselect any parameter and restore
        // the default bend range and tunings.
        applyParam(ch, PARAM_RESET);
        c.specialPatch = 0;
        c.transpose = 0;
        // The same numbers programChange assigns in XG mode: 10 for bank select 127 and 7 for the
        // normal melodic bank.
        c.instrumentMap = xg ? (drum ? 10 : 7) : 0;
        c.lastActiveSample = 0;
    }
    E.engineState.masterVolumeRatio = 65535;
    updateMasterGain();
    // Drops the part changes setDrumChannel made while playing: the masks come from the song when
    // one is present, otherwise from the settings of the run.
    if (E.engineSong.present) {
        E.engineState.drums = E.engineSong.drums;
    } else {
        E.engineState.drums.drumChannels = playerSettings().runDrums.drumChannels;
        E.engineState.drums.fixedDrumChannels = playerSettings().runDrums.fixedDrumChannels;
    }
}

// The second half of a reset during playback: it expects resetChannelStates to have run, ends the
// sounding voices and then reports the new state of every channel to the host.
void finishLiveReset() {
    EngineParts &E = engineParts();
    // The controls were reset, so no channel glides any more.
    for (int i = 0; i < E.voiceTable.upperVoices; i++) {
        Voice &v = E.voices[i];
        if (v.state != VS_FREE && v.portaInterval != 0) {
            // The voice has its own glide interval, which the channel reset does not reach, so it
            // is cleared here and the pitch worked out again without it.
            v.portaInterval = 0;
            refreshVoicePitch(&v);
        }
    }
    killAllVoices();
    for (int ch = 0; ch < 32; ch++) sendChannelState(ch);
    ctlSendEvent(EV_AMPLIFICATION, 0, playerSettings().amplification, 0);
}

// A live reset keeps the voice table and lets finishLiveReset end the voices; otherwise, as in the
// cache prescan, the voices are set up afresh and the random numbers seeded again.
void resetAllChannels(int live) {
    resetChannelStates();
    if (live) {
        finishLiveReset();
        return;
    }
    initVoices();
    seedEngineRandom(0);
    ctlSendEvent(EV_AMPLIFICATION, 0, playerSettings().amplification, 0);
}

// Chorus and reverb go through chorusLevel and reverbLevel, so the host gets the level in effect
// and not the raw send, which may be -1.
void sendChannelState(int ch) {
    ch &= 31;
    const ChannelState &c = engineParts().channelStates[ch];
    sendEngineEvent(EV_CHANNEL_VOLUME, true, ch, c.mainVolume);
    sendEngineEvent(EV_CHANNEL_EXPRESSION, true, ch, c.expressionLevel);
    sendEngineEvent(EV_CHANNEL_SUSTAIN, true, ch, c.damperDown);
    sendEngineEvent(EV_CHANNEL_MODULATION, true, ch, c.modDepth);
    sendEngineEvent(EV_CHANNEL_PITCH_BEND, true, ch, c.bendValue);
    sendProgramState(ch);
    sendEngineEvent(EV_CHANNEL_CHORUS, true, ch, chorusLevel(ch));
    sendEngineEvent(EV_CHANNEL_REVERB, true, ch, reverbLevel(ch));
}

// The result is never null: where no label can be found it is an empty string.
const char *channelInstrumentName(int ch) {
    ch &= 31;
    const ChannelState &c = engineParts().channelStates[ch];
    if (isDrumChannel(ch)) {
        int set = c.bankNumber;
        if (set < 0 || set > 127 || !drumSets()[set]) return "";
        // The label in slot 0 of a drum set stands for the whole set.
        return labelOr(drumSets()[set]->slots[0].label, "");
    }
    if (c.programNumber < 0) return "Special Program";
    if (songIsModule()) {
        EngineSpecialPatch sp;
        if (!c.specialPatch || !findSpecialPatch(c.specialPatch, &sp)) return "";
        return labelOr(sp.name, "");
    }
    // Copies, because the mapping may change both numbers and the channel must keep the ones it
    // was given. The masks below then keep them inside the 128-entry tables.
    int bank = c.bankNumber, program = c.programNumber;
    engineMapInstrument(c.instrumentMap, &bank, &program);
    bank &= 0x7F;
    program &= 0x7F;
    // An absent bank falls back to bank 0, and so does a program without a label in a bank that
    // exists.
    if (!toneBanks()[bank]) bank = 0;
    const char *label = toneBanks()[bank]->slots[program].label;
    if (label) return label;
    return labelOr(toneBanks()[0]->slots[program].label, "");
}

void sendProgramState(int ch) {
    ch &= 31;
    const ChannelState &c = engineParts().channelStates[ch];
    int32_t program, bank;
    if (songIsModule()) {
        program = c.specialPatch;
        bank = 0;
    } else {
        program = c.programNumber;
        bank = c.bankNumber;
    }
    // The bytes are taken as signed, as the host has always seen them.
    uint32_t word = static_cast<uint32_t>(bank) | (static_cast<uint32_t>(static_cast<int32_t>(c.bankSelLsb)) << 8) |
                    (static_cast<uint32_t>(static_cast<int32_t>(c.bankSelMsb)) << 16);
    // The last argument packs the bank in the low bits, the bank select LSB from bit 8 and the MSB
    // from bit 16: bank 0, LSB 2 and MSB 1 give 0x00010200. A negative byte is sign-extended and
    // also sets the bits above its own.
    sendEngineEvent(EV_PROGRAM_CHANGE, true, ch, program, reinterpret_cast<intptr_t>(channelInstrumentName(ch)),
                    static_cast<int32_t>(word));
}

// Bank selects are only stored when they arrive and take effect here. In GS mode the LSB picks the
// instrument map and the MSB is the bank; in XG mode the MSB picks the part and the map and the
// LSB is the bank; other modes use the MSB alone.
void programChange(int ch, int p) {
    ch &= 31;
    ChannelState &c = engineParts().channelStates[ch];
    bool drum = isDrumChannel(ch);
    int bank;
    switch (currentCompatMode()) {
    case COMPAT_GS:
        // LSB values 1 to 3 select map 2n for drums and 2n-1 for melodic channels, so 2 gives 4 or
        // 3. Any other value keeps the current map.
        switch (c.bankSelLsb) {
        case 1:
            c.instrumentMap = drum ? 2 : 1;
            break;
        case 2:
            c.instrumentMap = drum ? 4 : 3;
            break;
        case 3:
            c.instrumentMap = drum ? 6 : 5;
            break;
        default:
            break;
        }
        bank = c.bankSelMsb;
        break;
    case COMPAT_XG:
        switch (c.bankSelMsb) {
        case 64:
            setDrumChannel(ch, 0);
            c.instrumentMap = 8;
            break;
        case 126:
            setDrumChannel(ch, 1);
            c.instrumentMap = 9;
            break;
        case 127:
            setDrumChannel(ch, 1);
            c.instrumentMap = 10;
            break;
        case 0:
            // Channel 9 stays a drum channel if it already uses map 10 and its LSB is 127, even
            // though its MSB is 0.
            if (!(ch == 9 && c.bankSelLsb == 127 && c.instrumentMap == 10)) {
                setDrumChannel(ch, 0);
                c.instrumentMap = 7;
            }
            break;
        default:
            break;
        }
        // Read again because the cases above may have changed the part, or a fixed channel may
        // have refused the change.
        drum = isDrumChannel(ch);
        bank = c.bankSelLsb;
        break;
    default:
        bank = c.bankSelMsb;
        break;
    }
    if (!drum) {
        // A forced tone bank overrides whatever bank the song selected.
        if (playerSettings().forcedToneBank >= 0) bank = playerSettings().forcedToneBank;
        c.bankNumber = static_cast<int8_t>(bank);
        c.exclusiveGroups = nullptr;
        sendEngineEvent(EV_DRUM_PART, true, ch, 0);
    } else {
        // A channel that plays the default instrument (program -1) and turns
        // into a drum channel uses drum set 0.
        int set = p < 0 ? 0 : (p & 0x7F);
        // For drums the program number chooses the set and the selected bank is not used: program
        // 16 stores 16 as the bank. If that set has no groups, drumSetGroups supplies those of set
        // 0.
        c.bankNumber = static_cast<int8_t>(set);
        c.exclusiveGroups = const_cast<AltAssignGroup *>(drumSetGroups(set));
        sendEngineEvent(EV_DRUM_PART, true, ch, 1);
    }
    // A melodic channel whose default program is -1 stays on the default instrument whatever
    // program the song asks for; drum channels take the number as given.
    c.programNumber = static_cast<int8_t>((!drum && playerSettings().defaultProgram[ch] == -1) ? -1 : p);
}

// Turns the selected address into a paramData index, or -1 when nothing is selected, either
// address byte is still 0xFF or no row matches.
int lookupParam(int ch) {
    const ChannelState &c = engineParts().channelStates[ch & 31];
    if (c.paramKind == -1 || c.paramAddrLsb == 0xFF || c.paramAddrMsb == 0xFF) return -1;
    uint16_t addr = static_cast<uint16_t>(c.paramAddrMsb << 8 | c.paramAddrLsb);
    const ParamAddress *table = c.paramKind == 1 ? kNrpnTable : kRpnTable;
    size_t n = c.paramKind == 1 ? sizeof kNrpnTable / sizeof kNrpnTable[0] : sizeof kRpnTable / sizeof kRpnTable[0];
    for (size_t i = 0; i < n; i++)
        if (table[i].address == (addr & table[i].mask)) return table[i].index;
    return -1;
}

// Acts on the value already stored in paramData[index], so the caller has to store it first.
// Returns 1 when the channel was made a drum part and its program applied again, otherwise 0.
int applyParam(int ch, int index) {
    EngineParts &E = engineParts();
    ch &= 31;
    ChannelState &c = E.channelStates[ch];
    int v = c.paramData[index];
    int n = c.paramAddrLsb & 0x7F;  // the drum note of the drum parameters
    bool drumEvaluation = false;
    switch (index) {
    case PARAM_VIBRATO_RATE: {
        // A larger time factor gives a shorter interval. At a rate of 44100 and a factor of 1 it
        // is 7350 / 64, cut to 114. The lower limit of 1 keeps it apart from the 0 a controller
        // reset stores.
        int32_t interval = truncToInt32((E.engineOutput.rate / 6.0) / (64 * timeFactor(v)));
        c.vibRateOverride = interval < 1 ? 1 : interval;
        break;
    }
    case PARAM_VIBRATO_DEPTH:
        // The fraction is cut off: 127 gives 31, and values below 4 give 0.
        c.vibDepthOverride = static_cast<int>(0.25 * v);
        break;
    case PARAM_VIBRATO_DELAY:
        c.vibDelayOverride = static_cast<int>(timeFactor(v));
        break;
    case PARAM_DRUM_14:
    case PARAM_DRUM_15:
    case PARAM_DRUM_ATTACK:
    case PARAM_DRUM_DECAY:
        // In GS mode these four parameters leave the part alone; in the other modes they turn the
        // channel into a drum part, as the other drum parameters do.
        drumEvaluation = currentCompatMode() != COMPAT_GS;
        break;
    case PARAM_DRUM_COARSE_PITCH:
        ctlMessage(MSG_INFO, LV_NOISY, "Coarse Pitch of Drum (CH:%d VALUE:%d)", ch, v);
        drumEvaluation = true;
        // 64 means no shift: value 66 on note 38 plays key 40, and the mask wraps results outside
        // 0 to 127. Only a record already attached is changed; of the cases here, pan alone
        // attaches one.
        if (c.drumParams[n]) c.drumParams[n]->playKey = static_cast<int8_t>((v - 64 + n) & 0x7F);
        break;
    case PARAM_DRUM_FINE_PITCH:
        ctlMessage(MSG_INFO, LV_NOISY, "Fine Pitch of Drum (CH:%d VALUE:%d)", ch, v);
        drumEvaluation = true;
        break;
    case PARAM_DRUM_LEVEL:
        drumEvaluation = true;
        if (c.drumParams[n]) {
            // Keeps the scale at or below 1.0; only the local copy is limited, and the stored
            // parameter keeps its value.
            if (v > 127) v = 127;
            ctlMessage(MSG_INFO, LV_NOISY, "Drum Instrument TVA Level (CH:%d NOTE:%d VALUE:%d)", ch, n, v);
            c.drumParams[n]->levelScale = v / 127.0;
        }
        break;
    case PARAM_DRUM_PAN: {
        drumEvaluation = true;
        DrumNoteParams *d = drumNoteParams(ch, n);
        // A value of 0 asks for a random position; a first one is drawn now and randomPan records
        // the choice.
        if (v == 0) {
            d->panPosition = eventRandom(128);
            d->randomPan = 1;
        } else {
            d->panPosition = v;
            d->randomPan = 0;
        }
        break;
    }
    case PARAM_DRUM_REVERB:
        ctlMessage(MSG_INFO, LV_NOISY, "Reverb Send Level of Drum (CH:%d VALUE:%d)", ch, v);
        drumEvaluation = true;
        break;
    case PARAM_DRUM_CHORUS:
        ctlMessage(MSG_INFO, LV_NOISY, "Chorus Send Level of Drum (CH:%d VALUE:%d)", ch, v);
        drumEvaluation = true;
        if (c.drumParams[n]) c.drumParams[n]->chorusSend = static_cast<int8_t>(v);
        break;
    case PARAM_DRUM_DELAY:
        ctlMessage(MSG_INFO, LV_NOISY, "Variation Send Level of Drum (CH:%d VALUE:%d)", ch, v);
        drumEvaluation = true;
        if (c.drumParams[n]) c.drumParams[n]->delaySend = static_cast<int8_t>(v);
        break;
    case PARAM_BEND_RANGE:
        ctlMessage(MSG_INFO, LV_NOISY, "Pitch Bend Sensitivity (CH:%d VALUE:%d)", ch, v);
        // A new range or tuning makes the old ratio invalid, so it goes back to 0, its value after
        // a reset. The setting itself is already in paramData.
        c.bendRatio = 0.0;
        break;
    case PARAM_FINE_TUNING:
        ctlMessage(MSG_INFO, LV_NOISY, "Master Fine Tuning (CH:%d VALUE:%d)", ch, v);
        c.bendRatio = 0.0;
        break;
    case PARAM_COARSE_TUNING:
        ctlMessage(MSG_INFO, LV_NOISY, "Master Coarse Tuning (CH:%d VALUE:%d)", ch, v);
        c.bendRatio = 0.0;
        break;
    case PARAM_NULL:
        // Of the cases here, only PARAM_RESET clears this lock again.
        c.paramNullLock = 1;
        break;
    case PARAM_RESET:
        c.paramNullLock = 0;
        // Has to come before the defaults below, which it would otherwise wipe: a bend range of 2
        // semitones and the centre value 64 for both tunings.
        memset(c.paramData, 0, sizeof c.paramData);
        c.paramAddrLsb = c.paramAddrMsb = 0;
        c.paramKind = -1;  // nothing selected: a data entry before an RPN or NRPN changes nothing
        c.paramData[PARAM_BEND_RANGE] = 2;
        c.paramData[PARAM_FINE_TUNING] = 64;
        c.paramData[PARAM_COARSE_TUNING] = 64;
        c.bendRatio = 0.0;
        break;
    default:
        break;
    }
    // setDrumChannel also returns 1 for a channel that is already a drum part, so each such
    // parameter applies the program again, which sets the drum set and its groups. A fixed channel
    // returns 0 and is left as it is.
    if (drumEvaluation && setDrumChannel(ch, 1)) {
        programChange(ch, c.programNumber);
        return 1;
    }
    return 0;
}
