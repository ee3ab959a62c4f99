// Access to the instrument model's maps, groups, default instrument and
// special patches.
#include "engine/instrument_access.h"

#include "instruments/alt_assign.h"
#include "instruments/bank_maps.h"
#include "instruments/default_instrument.h"

int engineMapInstrument(int map, int *bank, int *program) {
    // Ids outside the table return 0 with bank and program untouched.
    if (map <= MAP_NONE || map >= MAP_COUNT) return 0;
    return mapInstrument(map, bank, program);
}

const AltAssignGroup *exclusiveGroupOf(const AltAssignGroup *list, int note) {
    // The cast only fits the lookup's parameter type; callers get the group back as const.
    return findAltAssignGroup(const_cast<AltAssignGroup *>(list), note);
}

Instrument *engineDefaultInstrument() { return defaultInstrument().instrument; }

bool findSpecialPatch(int id, EngineSpecialPatch *out) {
    // Id 0 means no patch. On any failure out is left unwritten.
    if (id <= 0 || id >= kSpecialPatchCount) return false;
    SpecialPatch *sp = specialPatches()[id];
    if (!sp || !sp->samples || sp->sampleCount < 1) return false;
    // Pointers are copied, not the sample data, so out must not outlive the patch record.
    out->samples = sp->samples;
    out->sampleCount = sp->sampleCount;
    out->startOffset = &sp->startOffset;
    out->name = sp->name;
    return true;
}
