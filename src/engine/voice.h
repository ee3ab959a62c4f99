// Voices: the 256 fixed voice slots, note on and off, the pedal holds, the
// pairing of note-offs with note-ons, voice allocation and stealing.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "engine/engine_records.h"
#include "engine/modulation.h"
#include "engine/voice_record.h"
#include "input/seq_event.h"

constexpr int kMaxNoteVoices = 32;  // a note-on starts at most this many regions

void initVoices();
void noteOn(const SeqEvent *e);
// The two halves of a note-on, for the cache prescan as well: the slots the
// note takes (allocated, VS_ON, region and base pitch set; returns how many),
// and the start of the note on one of them (rest = slots after it in the
// list); false when the voice ended at once.
int selectNoteVoices(const SeqEvent *e, int slots[kMaxNoteVoices]);
bool startNoteVoice(const SeqEvent *e, int slot, int32_t pairId, int rest);
void noteOff(const SeqEvent *e);
void allNotesOff(int ch);
void allSoundsOff(int ch);
void releaseHeld(int ch);
void keyPressure(const SeqEvent *e);
void channelPressure(const SeqEvent *e);
void killVoice(int v);
void killAllVoices();
void freeVoice(int v);
void beginRelease(int v);
void voiceEnded(int v);
// Acts on what a voice's control-rate step returned: a freed voice leaves its
// slot and reports its note state, an ended one ends as voiceEnded does.
// True when the voice is gone.
bool settleVoice(int v, VoiceResult r);
int findFreeVoiceForEffect();
int stealVoice();
void rePanChannel(int ch);
void rePanDrumNote(int ch, int note);
void sendNoteState(int v);
void clearPairQueues(int ch);  // ch < 0: all channels

// The copies a note-on makes of a voice on a channel with a chorus or delay
// send, part of the voice allocation (voice_chorus.cpp, voice_delay_copies.cpp).
// The detuned, re-panned, slightly delayed partner of voice slot v; level is
// the channel's chorus send.
void chorusCopy(int v, int level);
// The surround form: the pair spread left and right of the source.
void surroundChorusCopy(int v, int level);
// The echo voices of v from the GS delay record; level is the channel's delay send.
void delayCopies(int v, int level);

// Polyphony-control primitives.
int32_t voiceVolume(const Voice &v);  // loudness used to choose a victim
bool isDrumFixed(const Voice &v);     // a fixed-note drum: spared by most steal passes
void moveVoice(int from, int to);     // whole-record copy; the source slot becomes free
int countActiveVoices();              // non-free voices below upperVoices
void lowerUpperVoices();              // drop free slots from the top

