// Voice rendering of one block, as the play driver calls it. The driver owns
// the mix buffer, the reverb buses and playState.currentSample; it advances
// currentSample by the frame count after each block.
#pragma once

#include <cstdint>

// Step 1 of a block: every sounding voice marks its channel as active up to
// the end of the block (the reverb buses skip long-silent channels).
void markActiveChannels(int32_t frames);

// Mixes every non-free voice into the bus of its channel (bus[channel]; the
// buses need not be distinct, and the caller zeroes them), then ends voices
// whose data ran out and releases held voices whose hold timed out, and
// lowers the upper voice bound past free top slots. This is where effect
// sends split off: a bus per reverb group, or every entry the main buffer.
void mixVoiceBuses(int32_t *const bus[32], int32_t frames);

// The whole voice part of a block into one buffer: zeroes frames of it (two
// values per frame in stereo), marks the channels and mixes every voice.
void renderVoiceFrames(int32_t *buffer, int32_t frames);
