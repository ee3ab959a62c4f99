// Module samples made playable: each becomes a special patch (an instrument of
// its own in the special-patch slots), with a plain attack-hold-release
// envelope, shortened when it is too long for 20.12 sample positions.
#pragma once

#include <cstdint>

#include "instruments/instrument.h"

struct ModuleSampleData;

// Samples of this many frames or more no longer fit 20.12 positions.
constexpr int32_t kLongSampleFrames = 524287;
// The rate of a module sample's data at the note where it plays unchanged.
constexpr int32_t kModuleSampleRate = 8287;

// Builds the special patch of every module sample (sample i, counted from 1,
// goes to slot i); samples without data keep their number but are skipped,
// samples beyond slot 255 are skipped with a message. Takes the data of the
// samples it uses (their `pcm` becomes null). Returns the highest slot filled.
int import_module_samples(ModuleSampleData *samples, int count);

// The envelope rate that moves the level by (level or 255) << 22 in `ms`
// milliseconds (at least 6) at the engine's control step.
int32_t envelope_rate(int32_t level, double ms);

// Shortens a sample of kLongSampleFrames or more (its dataEnd in frames, not
// yet shifted) to fewer than that by resampling it to a lower rate; its loop
// points are scaled with it. Afterwards its positions are 20.12.
void resample_long_sample(Sample *sp);
