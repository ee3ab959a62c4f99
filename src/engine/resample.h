// The resampler: one voice's sample data stepped through at the output rate
// with linear interpolation, honouring its loop mode, vibrato and portamento.
#pragma once

#include <cstdint>

#include "engine/block_size.h"

struct EngineParts;
struct Voice;

// Produces up to *count samples for v (at most kMaxBlockFrames); *count
// receives the number produced, which is smaller only when the data ended.
// The result points into the player's resample buffer or straight into the
// sample data.
//
// Sample data must be readable at index (dataEnd >> 12) (one guard sample
// repeating the last one) and, when dataEnd has a fraction, one further.
const int16_t *produceVoiceSamples(EngineParts &E, Voice *v, int32_t *count);
// The same for the calling thread's player.
const int16_t *produceVoiceSamples(Voice *v, int32_t *count);
