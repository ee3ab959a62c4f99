// The default instrument record and the special-patch slots.
#include "instruments/default_instrument.h"

#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "instruments/instrument_state.h"
#include "instruments/loading.h"
#include "instruments/patch_cache.h"

// Holds the player's fallback instrument with its file name, and the table of special patches, all
// inside instrumentState(). Setting a default also resets the default programs in the player
// settings. At the end of a run the instruments are released and the cache flushed before the
// default pointer is cleared and the special patches are freed.
DefaultInstrument &defaultInstrument() { return instrumentState().defaultInstrument; }
SpecialPatchTable &specialPatches() { return instrumentState().specialPatch; }

int setDefaultInstrument(Instrument *ip, const char *name) {
    DefaultInstrument &defaultInstrument = instrumentState().defaultInstrument;
    if (name) {
        size_t n = strlen(name);
        // The terminator needs a byte too, so a name as long as the buffer is refused, before the
        // instrument or anything else changes.
        if (n >= sizeof defaultInstrument.fileName) return -1;
        // A caller may pass the stored name itself, and memcpy must not get overlapping buffers.
        if (name != defaultInstrument.fileName) memcpy(defaultInstrument.fileName, name, n + 1);
    }
    defaultInstrument.instrument = ip;
    for (int32_t &p : playerSettings().defaultProgram) p = -1;
    return 0;
}

namespace {
void freeSpecialPatch(SpecialPatch *sp) {
    if (!sp) return;
    if (sp->samples) {
        // Sample data is freed only where ownsPcm is exactly 1, and before the array that holds
        // the pointers.
        for (int i = 0; i < sp->sampleCount; i++)
            if (sp->samples[i].ownsPcm == 1) free(sp->samples[i].pcm);
        free(sp->samples);
    }
    free(sp->name);
    free(sp);
}
}  // namespace

void clearAllSpecialPatches() { freeSpecialPatches(-1); }

void freeAllInstrumentsAtRunEnd() {
    releaseAllInstruments(0);
    patchCacheFlush(nullptr);
    // Only the pointer is cleared; the stored file name remains.
    instrumentState().defaultInstrument.instrument = nullptr;
    freeSpecialPatches(-1);
}

void freeSpecialPatches(int id) {
    if (id >= kSpecialPatchCount) return;
    SpecialPatchTable &specialPatch = instrumentState().specialPatch;
    // A negative id falls through to the loop that empties every slot.
    if (id >= 0) {
        freeSpecialPatch(specialPatch[id]);
        specialPatch[id] = nullptr;
        return;
    }
    for (SpecialPatch *&sp : specialPatch) {
        freeSpecialPatch(sp);
        sp = nullptr;
    }
}
