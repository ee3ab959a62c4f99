// libFuzzer target for module import: the library's loaders (every format it
// reads), our special patches from the samples, the voice layer and the tick
// loop, the event array, and the module-to-MIDI passes over the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/wiring.h"
#include "input/event_array.h"
#include "input/event_list.h"
#include "input/song_info.h"
#include "instruments/default_instrument.h"
#include "modules/midi_conversion.h"
#include "modules/mikmod_bridge.h"
#include "modules/module_state.h"
#include "modules/modules.h"
#include "stream/url.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    // Long songs teach the fuzzer nothing new after their first minutes.
    moduleState().tickCap = 20000;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    currentSongInfo() = find_song_info("fuzz.mod", 1);
    start_collection();
    char *copy = static_cast<char *>(malloc(size ? size : 1));
    if (size) memcpy(copy, data, size);
    UrlStream *s = streamMemOpen(copy, static_cast<long>(size), 1);
    const int rc = import_module(s, kModuleKindMod);
    streamClose(s);
    if (rc != 0) {
        free_collected_events();
        freeSpecialPatches(-1);
        return 0;
    }
    // What the engine and the MIDI writer read must lie inside the data.
    volatile int32_t sink = 0;
    for (int n = 1; n < kSpecialPatchCount; n++) {
        const SpecialPatch *sp = specialPatches()[n];
        if (!sp) continue;
        const Sample &smp = sp->samples[0];
        if (smp.loopBegin < 0 || smp.loopBegin > smp.loopEnd || smp.loopEnd > smp.dataEnd || smp.dataEnd <= 0)
            __builtin_trap();
        sink = sink + smp.pcm[0] + smp.pcm[(smp.dataEnd >> 12) + 1] + smp.pcm[smp.loopEnd >> 12];
    }
    int32_t count = 0, length = 0;
    SeqEvent *events = build_event_array(24, &count, &length);
    if (events) {
        resetMidiConversion();
        plan_tracks(events);
        translate_events(events);
        freeMidiTracks();
        free(events);
    }
    free_collected_events();
    freeSpecialPatches(-1);
    return 0;
}
