// Every instrument of a SoundFont bank built and its sample data summed up,
// for comparing the Windows build (under wine) with the Linux build: one line
// per preset-table entry with a checksum of its samples' data and geometry,
// then the totals. For SoundFont 3 banks this shows whether both builds
// decode every Ogg Vorbis stream to the same values.
//   kestrune_font_samples_check BANK
#include <cstdio>
#include <cstdint>

#include "host/wiring.h"
#include "instruments/banks.h"
#include "instruments/font_build.h"
#include "instruments/font_instruments.h"
#include "instruments/font_presets.h"
#include "instruments/soundfont_registry.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s BANK\n", argv[0]);
        return 2;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    installServices();
    SoundFontEntry *e = addSoundFont(argv[1], -1, -1, -1, -1);
    if (!initSoundFont(e)) {
        fprintf(stderr, "%s: not a bank\n", argv[1]);
        return 1;
    }
    const FontBuildParams p{44100, 44, false, false};
    long entries = 0, failed = 0, points = 0;
    uint64_t total = 0;
    // The buckets in order, each chain in order: the same walk on both builds.
    for (const FontPresetEntry *bucket : e->presets)
        for (const FontPresetEntry *x = bucket; x; x = x->next) {
            entries++;
            Instrument *ip = buildFontInstrument(e, x, p);
            uint64_t h = 0;
            if (!ip) {
                failed++;
            } else {
                for (int i = 0; i < ip->sampleCount; i++) {
                    const Sample &s = ip->samples[i];
                    h = mix(h, static_cast<uint32_t>(s.dataEnd));
                    h = mix(h, static_cast<uint32_t>(s.loopBegin));
                    h = mix(h, static_cast<uint32_t>(s.loopEnd));
                    int n = (s.dataEnd >> 12) + 1;
                    for (int k = 0; k < n; k++) h = mix(h, static_cast<uint16_t>(s.pcm[k]));
                    points += n;
                }
                freeInstrument(ip);
            }
            total = mix(total, h);
            printf("%d %d %d %016llx\n", x->bank, x->preset, x->key, static_cast<unsigned long long>(h));
        }
    printf("entries %ld failed %ld points %ld total %016llx\n", entries, failed, points,
           static_cast<unsigned long long>(total));
    freeSoundFontRegistry();
    return failed ? 1 : 0;
}
