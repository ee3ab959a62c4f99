// Channel state: the 32 MIDI channels (two ports of 16), their resets, program
// and bank selection, the RPN/NRPN parameters, per-note drum settings and the
// effect send levels as the rest of the engine reads them.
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

// The functions below change channel state only: no voice is touched and
// nothing is reported unless a comment says so. Events reach them through
// applyEventState (engine/event_state.h); the live dispatcher then brings the
// sounding voices and the host up to date.

// Controller reset of one channel.
void resetChannelControls(int ch);
// The state part of a full reset: every channel's controls, program, bank,
// parameters and maps, the master volume and the drum masks (taken from the
// song's record, or the option defaults when there is none).
void resetChannelStates();
// Full reset: resetChannelStates, then with live set every sounding voice is
// killed and every channel's state reported (finishLiveReset); otherwise the
// voice table and the random generators start afresh. Reports the
// amplification in both cases.
void resetAllChannels(int live);
// The live half of a full reset: gliding voices stop, every voice that is
// neither free nor dying is killed, each channel's state and the
// amplification are reported.
void finishLiveReset();
// Reports of a channel's controls and program (deferred).
void sendChannelState(int ch);
void sendProgramState(int ch);
// Bank and map selection and the drum set of a program change; reports
// EV_DRUM_PART (deferred), as hosts expect after every program change.
void programChange(int ch, int program);
// Applies paramData[index]. 1 when a drum parameter made the channel a drum
// channel and its program was chosen again (the live path then reports the
// program state).
int applyParam(int ch, int index);
int lookupParam(int ch);  // ParamIndex of the selected address, or -1
int setDrumChannel(int ch, int on);
int reverbLevel(int ch);
int chorusLevel(int ch);
void setReverbLevel(int ch, int v);
void groupReverbChannels();
void updateMasterGain();
const char *channelInstrumentName(int ch);
// The channel's portamento interval and step from its controls; a channel
// whose portamento is off or has no time stops (stopPortamento).
void updatePortamento(int ch);
// portaInterval 0 and no last note; gliding voices are the live path's.
void stopPortamento(int ch);

// The drum-note record of (ch, note), made (reset) on first use.
DrumNoteParams *drumNoteParams(int ch, int note);
// Forgets every drum-note record (between songs and at start-up).
void releaseDrumNoteParams();
// The end of a song: every reverb send and group back to -1, groups current.
void clearReverbSends();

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

