// libFuzzer target for the GUS patch loader. The first byte picks the load
// settings (slot kind, antialiasing, fast decay, tail strip); the rest is
// the patch file.
#include <cstddef>
#include <cstdint>

#include "host/wiring.h"
#include "instruments/instrument.h"
#include "instruments/patch_loader.h"

// The parsers run wired as in a loaded library.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    uint8_t pick = data[0];
    PatchLoadParams p{};
    p.outputRate = (pick & 0x01) ? 22050 : 44100;
    p.controlRatio = (pick & 0x02) ? 255 : 44;
    p.fastDecay = (pick & 0x04) != 0;
    p.antialiasing = (pick & 0x08) != 0;
    p.releaseOverride = (pick & 0x10) ? 100 : 0;
    bool drum = (pick & 0x20) != 0;
    p.pan = p.amp = -1;
    p.note = drum ? 60 : -1;
    p.loopStrip = p.envStrip = drum ? 1 : -1;
    p.tailStrip = (pick & 0x40) ? 1 : -1;
    Instrument *ip = parsePatchInstrument(data + 1, size - 1, "fuzz.pat", p);
    if (ip) {
        // Touch what the engine reads, inside the bounds the loader promises.
        volatile int32_t sink = 0;
        for (int i = 0; i < ip->sampleCount; i++) {
            const Sample &s = ip->samples[i];
            if (s.loopBegin < 0 || s.loopBegin > s.loopEnd || s.loopEnd > s.dataEnd || s.dataEnd <= 0) __builtin_trap();
            sink = sink + s.pcm[0] + s.pcm[s.dataEnd >> 12] + s.pcm[s.loopEnd >> 12];
        }
        freeInstrument(ip);
    }
    return 0;
}
