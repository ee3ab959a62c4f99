// The audio feed: the play thread's one owner of waiting on the audio queue.
// It hands rendered blocks to the queue after the output stage of the
// effects, waits for room when the soft buffer is full (running the trace
// entries the listener reaches meanwhile), and drains, writes out or
// discards what is queued, polling for commands while a drain waits.
#pragma once

#include <cstdint>

// The command poll a drain runs between its steps; its result is 0 or a
// player command, and a terminal one or CMD_RELOAD cuts the drain short.
// The player's is the early command poll; null polls nothing.
using AudioFeedPoll = int32_t (*)();

// Sets the audio queue up for the current driver (audioQueueSetup) and
// resets the output stage of the effects; the run's set-up also applies the
// -q texts (audioQueueSetupForRun).
void audioFeedSetup();
void audioFeedSetupForRun();

// Queues `frames` frames of the 32-bit buffer, which is changed (the output
// stage and the conversion work in place), waiting until the soft buffer has
// room. Returns 0, or -1 when a write failed.
int32_t audioFeedBlock(int32_t *buf, int32_t frames);
// The end of the data for now: full buckets go to the device.
int32_t audioFeedEndOfData();

// Drains the queue (plays out everything queued, waiting for the device) or,
// with `discard`, drops it; a driver that cannot drop is drained. Either way
// the trace queue is run out and the output stage reset. Returns 0, or the
// terminal command (or -1, or CMD_RELOAD from a rate or output change) that
// cut the drain short.
int32_t audioFeedFlush(int32_t discard, AudioFeedPoll poll);
// Writes out every queued bucket (the last one padded with silence) and tells
// the driver that writing is complete, without waiting for the device to play
// it. Returns 0, or as audioFeedFlush.
int32_t audioFeedWriteOut(AudioFeedPoll poll);
