// The channel record: the state of the 32 MIDI channels (two ports of 16)
// as the voices read it, the drum-note records, the data-entry parameter
// indexes, and the queries and small updates that read nothing but the
// record: the portamento controls, the NRPN vibrato, the sounding note and
// the view the voice code takes of a channel. The channel code (channel.h)
// changes the record on events; the voice code reads it.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/modulation.h"
#include "instruments/instrument.h"

// Per-note drum settings, made on first use by a drum parameter.
struct DrumNoteParams {
    int panPosition;    // -1 = use the sample's pan
    int randomPan;      // 1 = a random pan at every note-on
    double levelScale;  // amplitude factor
    int8_t chorusSend;
    int8_t delaySend;
    int8_t playKey;  // 0 = none, else the note whose pitch this drum plays
};

// Parameters reached through data entry (RPN and NRPN addresses).
enum ParamIndex {
    PARAM_VIBRATO_RATE = 0,
    PARAM_VIBRATO_DEPTH = 1,
    PARAM_VIBRATO_DELAY = 2,
    PARAM_FILTER_CUTOFF = 3,
    PARAM_FILTER_RESONANCE = 4,
    PARAM_ATTACK_TIME = 5,
    PARAM_DECAY_TIME = 6,
    PARAM_RELEASE_TIME = 7,
    PARAM_DRUM_14 = 8,
    PARAM_DRUM_15 = 9,
    PARAM_DRUM_ATTACK = 10,
    PARAM_DRUM_DECAY = 11,
    PARAM_DRUM_COARSE_PITCH = 12,
    PARAM_DRUM_FINE_PITCH = 13,
    PARAM_DRUM_LEVEL = 14,
    PARAM_DRUM_PAN = 15,
    PARAM_DRUM_REVERB = 16,
    PARAM_DRUM_CHORUS = 17,
    PARAM_DRUM_DELAY = 18,
    PARAM_BEND_RANGE = 19,
    PARAM_FINE_TUNING = 20,
    PARAM_COARSE_TUNING = 21,
    PARAM_NULL = 22,
    PARAM_RESET = 23,
    PARAM_COUNT = 24,
};

struct ChannelState {
    int8_t bankSelMsb;
    int8_t bankSelLsb;
    int8_t bankNumber;     // effective tone bank, or drum set on a drum channel
    int8_t programNumber;  // -1: the default instrument
    int8_t mainVolume;
    int8_t expressionLevel;
    int8_t damperDown;
    int8_t panPosition;  // -1 = not set
    int8_t monoMode;
    int8_t portamentoOn;
    int8_t modDepth;
    int8_t transpose;
    int8_t chorusSend;
    int8_t reverbSend;  // -1 = default
    int reverbGroup;    // channel whose reverb bus this one shares, -1 = none
    int8_t delaySend;
    uint8_t specialPatch;  // 1..255 in use (modules), 0 = none
    int bendValue;         // 0..16383, centre 8192
    double bendRatio;      // cached ratio of bend and tuning; 0.0 = recompute
    uint8_t portaTimeMsb;
    uint8_t portaTimeLsb;
    int portaInterval;  // output samples between portamento steps; 0 = inactive
    int portaStep;      // 1/256 semitone per step
    int lastNotePitch;  // note << 8 of the last note started, -1 = none
    DrumNoteParams *drumParams[128];
    int vibRateOverride;
    int vibDelayOverride;
    int vibDepthOverride;
    uint8_t paramData[PARAM_COUNT];
    uint8_t paramAddrLsb;
    uint8_t paramAddrMsb;
    int8_t paramKind;  // 0 RPN, 1 NRPN, -1 none
    int paramNullLock;
    int instrumentMap;  // bank map id, 0 = none
    AltAssignGroup *exclusiveGroups;
    int lastActiveSample;
    int randomPan;
};

extern ChannelState channelStates[32];

inline bool isDrumChannel(int ch) { return (engineState.drumChannelMask >> (ch & 31)) & 1u; }

// The channel's portamento interval and step from its controls; a channel
// whose portamento is off or has no time stops (stopPortamento).
void updatePortamento(int ch);
// portaInterval 0 and no last note; gliding voices are the live path's.
void stopPortamento(int ch);

// The channel's NRPN vibrato (rate and depth) replaces the samples' own:
// NRPN vibrato is switched on and both a rate and a depth are set.
bool vibratoOverrideActive(int ch);

// What the pitch and gain code reads of v's channel; the channel's cached
// bend ratio is computed first when it is needed.
VoiceChannelView channelViewOf(const Voice &v);
// The pitch (recomputePitch) and the gain (updateVoiceGain) of v with its
// channel's view.
void refreshVoicePitch(Voice *v);
void refreshVoiceGain(Voice *v);

// Sounding note of an event: drums as given, melodic with the key shifts (wrapping).
int soundingNote(int ch, int data1);
