// The default instrument (a channel whose program is −1 plays it) and the 256
// special-patch slots that tracker modules fill.
#pragma once

#include <cstdint>

#include "instruments/instrument.h"

constexpr int kDefaultInstrumentNameSize = 256;

struct DefaultInstrument {
    Instrument *instrument;  // owned by the patch cache
    char fileName[kDefaultInstrumentNameSize];
};

// The calling thread's player's default instrument.
DefaultInstrument &defaultInstrument();

// Makes `ip` the default instrument loaded from `name` and sets the default
// program of all 32 channels to −1. A name that does not fit the buffer is
// refused (−1, nothing changes); 0 on success.
int setDefaultInstrument(Instrument *ip, const char *name);

enum { INSTR_MOD = 2 };  // beside INSTR_PATCH and INSTR_FONT

constexpr int kSpecialPatchCount = 256;

// One module sample made playable: slot n holds the patch of module sample n.
struct SpecialPatch {
    int32_t kind;  // INSTR_MOD
    int32_t sampleCount;
    Sample *samples;   // sampleCount samples (1 for modules)
    char *name;        // the module sample's name, or null
    int32_t startOffset;  // set at play time by ME_SET_PATCH / ME_PATCH_OFFS
};

using SpecialPatchTable = SpecialPatch *[kSpecialPatchCount];

// The calling thread's player's special patches.
SpecialPatchTable &specialPatches();

// Frees special patch `id`, or all of them when id < 0.
void freeSpecialPatches(int id);

// The first start in the process clears the special-patch slots.
void clearAllSpecialPatches();
// The end of a run frees every instrument, the default one too: the next run
// may use another rate, control ratio or filter, and a patch prepared for this
// run's settings must not be found again in the cache.
void freeAllInstrumentsAtRunEnd();
