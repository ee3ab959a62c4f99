// Module import: the file-kind test and the steps that turn one module into
// collected events and special patches.
#include "modules/modules.h"

#include <cctype>
#include <cstring>

#include "engine/play_driver.h"
#include "input/read_song.h"
#include "input/song_info.h"
#include "instruments/default_instrument.h"
#include "modules/mikmod_bridge.h"
#include "modules/module_samples.h"

namespace {

// True when the first `length` characters of `name` end in `ending` (lower
// case), letter case ignored, and the name is longer than the ending.
bool endsWith(const char *name, size_t length, const char *ending) {
    const size_t e = strlen(ending);
    if (length <= e) return false;
    for (size_t i = 0; i < e; i++)
        if (tolower(static_cast<unsigned char>(name[length - e + i])) != ending[i]) return false;
    return true;
}

const char kOtherExtensions[][5] = {".xm",  ".s3m", ".it",  ".669", ".amf", ".dsm", ".far", ".gdm",
                                    ".imf", ".med", ".mtm", ".stm", ".stx", ".ult", ".uni"};

int kindOfName(const char *name, size_t length) {
    if (endsWith(name, length, ".mod")) return kModuleKindMod;
    for (const char *ext : kOtherExtensions)
        if (endsWith(name, length, ext)) return kModuleKindOther;
    return 0;
}

}  // namespace

int module_kind(const char *fileName) {
    if (!fileName) return 0;
    const size_t n = strlen(fileName);
    if (int k = kindOfName(fileName, n)) return k;
    if (endsWith(fileName, n, ".gz")) return kindOfName(fileName, n - 3);
    return 0;
}

namespace {

// Frees the module however the import ends: a loaded module holds the library.
struct ModuleHold {
    LoadedModule *m;
    ~ModuleHold() { freeModule(m); }
};

}  // namespace

int import_module(UrlStream *stream, int kind) {
    bool refused = false;
    LoadedModule *m = loadModule(stream, &refused);
    if (!m) return refused ? 2 : 1;
    ModuleHold hold{m};
    if (currentSongInfo()) currentSongInfo()->kindCode = kind;
    // Slot n is module sample n of this module only.
    freeSpecialPatches(-1);
    int count = 0;
    ModuleSampleData *samples = moduleSamples(m, &count);
    import_module_samples(samples, count);
    for (int i = 0; i < count; i++) {
        const int slot = i + 1;
        const bool playable = slot < kSpecialPatchCount && specialPatches()[slot] && !samples[i].pcm;
        setModuleSamplePatch(m, i, playable ? slot : 0);
    }
    play_module(m);
    for (SpecialPatch *sp : specialPatches())
        if (sp && sp->samples) sp->samples[0].pan = 64;
    return 0;
}
