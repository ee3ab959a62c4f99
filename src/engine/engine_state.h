// Engine-wide state shared by channels, voices and the renderer: the output
// format as the engine sees it, what it knows of the current song, the play
// position, the drum masks and master volume.
#pragma once

#include <cstdint>

#include "input/seq_event.h"

struct Sample;
struct CacheEntry;

// Output format, refreshed from the selected driver and the settings by
// refreshEngineOutput() (called at every full reset of the channels).
struct EngineOutputFormat {
    int32_t rate = 44100;
    bool mono = false;
    int32_t controlRatio = 44;  // R: output samples per control step, 1..255
    int32_t rampWindow = 22;    // W: gain-ramp length, half a millisecond
};
extern EngineOutputFormat engineOutput;
void refreshEngineOutput();

// What the engine needs from the song's information record; the play list
// fills it before a song plays (present = false when there is no record).
struct EngineSong {
    bool present = false;
    uint32_t drumChannels = 0;
    uint32_t fixedDrumChannels = 0;
    int32_t kindCode = 0;
    int32_t pcmMode = 0;  // 1, 2: the song plays from a recorded PCM file
};
extern EngineSong engineSong;
inline bool songIsModule() { return engineSong.present && engineSong.kindCode >= 700 && engineSong.kindCode <= 799; }

// Play position and tempo; the play driver advances them.
struct PlayState {
    int32_t currentSample = 0;
    const SeqEvent *currentEvent = nullptr;
    int32_t currentTempo = 500000;
    int32_t globalTranspose = 0;
    double timeRatio = 1.0;
};
extern PlayState playState;

// The compatibility mode is not kept here: the event list owns it
// (input/compat_mode.h) and the engine reads it from there.
struct EngineState {
    uint32_t drumChannelMask = 0;
    uint32_t fixedDrumMask = 0;
    int32_t masterVolumeRatio = 65535;
    double masterGain = 0.7;
    bool reverbGroupsStale = false;
    bool prescanning = false;  // the cache prescan runs: no reports, no cache lookups
    // The per-channel reverb buses are mixed dry into the output instead of
    // feeding the reverb (tests that compare dry audio; a run never sets it).
    bool reverbBypassed = false;
};
extern EngineState engineState;

// A control event with four parameters, sent by the control channel's one
// rule (ctlDeliverEvent); nothing is sent while the cache prescan runs.
void sendEngineEvent(int32_t type, bool defer, intptr_t p1, intptr_t p2 = 0, intptr_t p3 = 0, intptr_t p4 = 0);

// Uniform integers 0..n-1 from the engine's own generators, the same sequence
// on every platform. Random pans that events set (ME_RANDOM_PAN, a drum pan
// of 0) draw from eventRandom, which nothing else touches, so the seek replay
// (which plays no notes) draws what plain playback drew; the pans drawn at
// note-on and the chorus placement draw from engineRandom.
int32_t engineRandom(int32_t n);
int32_t eventRandom(int32_t n);
// Both generators back to their start (every song start and every seek).
void seedEngineRandom(uint32_t seed);
