// Where the song stands in play: the play driver's state of the song, the
// mix buffer that collects one block before it goes to the audio queue, the
// block size, and the time reports. The play driver, the seek and the player
// commands share it; it calls none of them.
#pragma once

#include <cstdint>

#include "engine/block_size.h"

struct SeqEvent;
struct UrlStream;

struct PlayDriverState {
    const SeqEvent *eventArray = nullptr;
    int32_t songLength = 0;  // samples
    // Where the next play resumes (pause, reload, output change); while the
    // event loop runs, non-zero means "advance past the dispatched event".
    int32_t resumePosition = 0;
    int32_t paused = 0;
    bool endCheck = false;  // the song may still end early
    bool songFromStdin = false;  // the early poll reads no commands while set
    int32_t lastSeconds = -1;    // last EV_PLAY_TIME sent
    int32_t lastVoices = -1;
    int32_t songCounter = 0;  // every fourth song reports the free pool blocks
    UrlStream *pcmStream = nullptr;  // -M: the song's recorded sound
};
extern PlayDriverState playDriver;

// The block being rendered: interleaved 32-bit frames (one value per frame
// for mono output).
struct MixBuffer {
    int32_t data[kMaxBlockFrames * 2];
    int32_t writeFrame = 0;  // frames rendered into the buffer so far
};
extern MixBuffer mixBuffer;

// Drops what the mix buffer holds.
inline void resetMixBuffer() { mixBuffer.writeFrame = 0; }

// Frames per block (2^k, k from -B) and the frames rendered but not yet queued.
int32_t blockFrames();
int32_t bufferedFrames();

// Whole seconds of a sample position at the current tempo ratio and rate.
int32_t secondsOf(int32_t sample);
// EV_PLAY_TIME (seconds of `sample`, 0 voices) and EV_REFRESH, both at once.
void reportTime(int32_t sample);
// EV_PAUSE_STATE at once.
void reportPause(int32_t paused, int32_t sample);
