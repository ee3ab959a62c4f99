// Where the song stands in play: the play driver's state of the song, the
// mix buffer that collects one block before it goes to the audio queue, the
// block size, and the time reports. The play driver, the seek and the player
// commands share it; it calls none of them.
#pragma once

#include <cstdint>

#include "engine/block_size.h"
#include "engine/engine_records.h"

struct SeqEvent;
struct UrlStream;

// Frames per block (2^k, k from -B) and the frames rendered but not yet queued.
int32_t blockFrames();
int32_t bufferedFrames();

// Whole seconds of a sample position at the current tempo ratio and rate.
int32_t secondsOf(int32_t sample);
// EV_PLAY_TIME (seconds of `sample`, 0 voices) and EV_REFRESH, both at once.
void reportTime(int32_t sample);
// EV_PAUSE_STATE at once.
void reportPause(int32_t paused, int32_t sample);
