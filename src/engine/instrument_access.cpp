// Access to the instrument model's maps, groups, default instrument and
// special patches.
#include "engine/instrument_access.h"

int engineMapInstrument(int map, int *, int *) {
    (void)map;
    return 0;
}

const AltAssignGroup *exclusiveGroupOf(const AltAssignGroup *list, int note) {
    for (const AltAssignGroup *g = list; g; g = g->next)
        if (groupHasNote(g, note)) return g;
    return nullptr;
}

Instrument *engineDefaultInstrument() { return nullptr; }

bool findSpecialPatch(int, EngineSpecialPatch *) { return false; }
