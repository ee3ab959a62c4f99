// What the engine reads from the instrument model: bank maps, exclusive-note
// groups, the default instrument and the special patches of module playback.
#pragma once

#include <cstdint>

#include "instruments/alt_assign.h"
#include "instruments/instrument.h"

// Bank-map lookup: (bank, program) or (drum set, note) through map id; 0 = no map.
int engineMapInstrument(int map, int *bank, int *program);

// The exclusive-note group of list that contains note, or null.
const AltAssignGroup *exclusiveGroupOf(const AltAssignGroup *list, int note);
inline bool groupHasNote(const AltAssignGroup *g, int note) { return altAssignHas(g, note); }

// The instrument a channel with program -1 plays, or null.
Instrument *engineDefaultInstrument();

// One installed special patch (module sample), or null when slot id is empty.
struct EngineSpecialPatch {
    Sample *samples;
    int sampleCount;
    int32_t *startOffset;  // set by the set-patch and patch-offset events
    const char *name;      // may be null
};
bool findSpecialPatch(int id, EngineSpecialPatch *out);
