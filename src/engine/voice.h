// Voices: the 256 fixed voice slots, note on and off, the pedal holds, the
// pairing of note-offs with note-ons, voice allocation and stealing.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "input/seq_event.h"
#include "instruments/instrument.h"

struct CacheEntry;

enum { VS_FREE = 1, VS_ON = 2, VS_HELD = 4, VS_RELEASED = 8, VS_DYING = 16 };

struct Voice {
    uint8_t state;
    uint8_t channel;
    uint8_t key;
    uint8_t velocity;
    int32_t pairId;
    Sample *region;
    int32_t basePitch;  // milli-Hz before bend, tuning and portamento
    int32_t pitch;      // milli-Hz
    int32_t position;   // 20.12
    int32_t step;       // 20.12; negative while a ping-pong loop runs backward
    int32_t envLevel, envTarget, envDelta;
    int32_t tremSweepStep, tremSweepPos, tremPhase, tremPhaseStep;
    int32_t vibSweepStep, vibSweepPos;
    int32_t leftGain, rightGain;  // 0..8191
    int32_t prevLeftGain, prevRightGain, leftRampRest, rightRampRest, leftRampStep, rightRampStep;
    double leftAmp, rightAmp;
    double tremGain;
    int32_t vibStepCache[32];
    int32_t vibDelay;
    int32_t vibPhase;
    int32_t vibIntervalBase;
    int32_t vibInterval;
    int32_t vibDepth;
    int32_t vibCounter;
    int32_t envStage;
    int32_t controlCounter;
    int32_t panPosition;
    int32_t panMode;  // 0 stereo, 1 hard left, 2 hard right, 3 centre
    int32_t modDepth;
    int32_t portaInterval;
    int32_t portaCounter;
    int32_t portaStep;
    int32_t portaOffset;
    int32_t startDelay;
    int32_t endTime;  // -1 none; 1 free after this block; else the time a held voice is released
    CacheEntry *cacheEntry;
    uint8_t partner;
};

struct VoiceTable {
    int32_t voiceLimit = 64;  // polyphony limit, 1..256
    int32_t upperVoices = 0;  // one more than the highest slot that may be in use
    uint8_t pairHead[32][128];
    uint8_t pairTail[32][128];
    int32_t notesCut = 0;
    int32_t notesLost = 0;
};

extern Voice voices[kMaxVoices];
extern VoiceTable voiceTable;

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
int findFreeVoiceForEffect();
int stealVoice();
void rePanChannel(int ch);
void rePanDrumNote(int ch, int note);
void sendNoteState(int v);
void clearPairQueues(int ch);  // ch < 0: all channels

// Polyphony-control primitives.
int32_t voiceVolume(const Voice &v);  // loudness used to choose a victim
bool isDrumFixed(const Voice &v);     // a fixed-note drum: spared by most steal passes
void moveVoice(int from, int to);     // whole-record copy; the source slot becomes free
int countActiveVoices();              // non-free voices below upperVoices
void lowerUpperVoices();              // drop free slots from the top

inline int voiceIndex(const Voice *v) { return static_cast<int>(v - voices); }
