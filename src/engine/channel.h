// Channel state: the 32 MIDI channels (two ports of 16), their resets, program
// and bank selection, the RPN/NRPN parameters, per-note drum settings and the
// effect send levels as the rest of the engine reads them.
#pragma once

#include <cstdint>

#include "engine/channel_state.h"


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

// The drum-note record of (ch, note), made (reset) on first use.
DrumNoteParams *drumNoteParams(int ch, int note);
// Forgets every drum-note record (between songs and at start-up).
void releaseDrumNoteParams();
// The end of a song: every reverb send and group back to -1, groups current.
void clearReverbSends();


