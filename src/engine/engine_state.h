// Engine-wide state shared by channels, voices and the renderer: the output
// format as the engine sees it, what it knows of the current song, the play
// position, the drum masks and master volume.
#pragma once

#include <cstdint>

#include "engine/engine_records.h"
#include "input/seq_event.h"

struct Sample;
struct CacheEntry;

void refreshEngineOutput();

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
