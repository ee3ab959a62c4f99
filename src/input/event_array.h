// Turning the collected events into the song's event array: ticks become
// output samples through the tempo map, channels are folded onto 32, the
// instruments the song needs are marked, and ME_EOT ends the array.
#pragma once

#include <cstdint>

#include "input/loop_points.h"
#include "input/seq_event.h"

// The current tick length in output samples, 16.16 fixed point.
struct SamplesPerTick {
    int64_t whole;
    int32_t correction;  // the 16-bit fraction
};
SamplesPerTick &samplesPerTick();

// Builds the array from the collected list (which it consumes, except after a
// sample-counter overflow); null on failure. `eventCount` includes ME_EOT and
// `lengthSamples` is the song length in samples. The array is malloc'd.
// `loop` (may be null) comes with its ticks and gets its samples, on the same
// time line as the array's stamps; a loop that has no length then is dropped.
SeqEvent *build_event_array(int32_t division, int32_t *eventCount, int32_t *lengthSamples, SongLoop *loop = nullptr);

// Recomputes samplesPerTick for a tempo (microseconds per quarter note) and a
// division (ticks per quarter note) at the current output rate.
void set_samples_per_tick(int32_t tempo, int32_t division);

// Folds the collected channel events (port * 16 + channel) onto channels
// 0..31. `mapping` (256 entries, may be null) receives the channel each source
// channel went to, -1 for channels not used. Returns the highest channel used
// afterwards, -1 when there are no channel events.
int remap_channels(int16_t *mapping);

// The output rate the event times are computed for.
int32_t event_output_rate();
