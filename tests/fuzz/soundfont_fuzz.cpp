// libFuzzer target for SoundFont banks: the structure reader, the preset
// tables and every instrument the tables can build, over the bytes in memory.
// The first byte picks the registration options (cutoff, resonance, an
// exclusion) and the load settings (antialiasing, output rate).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/alloc.h"
#include "stream/file_search.h"
#include "host/wiring.h"
#include "instruments/banks.h"
#include "instruments/font_build.h"
#include "instruments/font_instruments.h"
#include "instruments/font_presets.h"
#include "instruments/soundfont_registry.h"
#include "stream/url.h"

// The parsers run wired as in a loaded library.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    uint8_t pick = data[0];
    char *copy = static_cast<char *>(safe_malloc(size));
    memcpy(copy, data + 1, size - 1);
    auto *f = static_cast<OpenedFile *>(safe_malloc(sizeof(OpenedFile)));
    f->url = streamMemOpen(copy, static_cast<long>(size - 1), 1);
    f->tmpName = nullptr;

    SoundFontEntry *e = addSoundFont("fuzz.sf2", pick & 0x03, (pick & 0x04) ? 1 : -1, (pick & 0x08) ? 1 : -1,
                                     (pick & 0x10) ? 50 : -1);
    if (pick & 0x20) excludeFontPreset(128, 0, 36);
    FontBuildParams p{(pick & 0x40) ? 22050 : 44100, 44, false, (pick & 0x80) != 0};
    if (initSoundFontFrom(e, f)) {
        volatile int32_t sink = 0;
        for (const FontPresetEntry *bucket : e->presets)
            for (const FontPresetEntry *x = bucket; x; x = x->next) {
                Instrument *ip = buildFontInstrument(e, x, p);
                if (!ip) continue;
                // Touch what the engine reads, inside the bounds the builder promises.
                for (int i = 0; i < ip->sampleCount; i++) {
                    const Sample &s = ip->samples[i];
                    if (s.loopBegin < 0 || s.loopBegin > s.loopEnd || s.loopEnd > s.dataEnd || s.dataEnd <= 0 ||
                        s.freqRoot <= 0 || s.recordedRate <= 0)
                        __builtin_trap();
                    sink = sink + s.pcm[0] + s.pcm[s.dataEnd >> 12] + s.pcm[s.loopEnd >> 12];
                }
                freeInstrument(ip);
            }
    }
    freeSoundFontRegistry();
    resetBankTables();
    return 0;
}
