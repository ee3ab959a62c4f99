// Fuzzes the configuration reader with configuration text: every line kind,
// comments, extension lines, patch and SoundFont options. State the text
// builds (banks, maps, search path, SoundFont list) is reset for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/wiring.h"
#include "stream/file_search.h"
#include "common/run_abort.h"
#include "host/config.h"
#include "core/settings.h"
#include "instruments/bank_maps.h"
#include "instruments/banks.h"
#include "instruments/soundfont_registry.h"

// The parsers run wired as in a loaded library.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20) return 0;
    char *text = static_cast<char *>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = '\0';
    try {
        readConfigFile(text, 1);
    } catch (const RunAborted &) {
    }
    free(text);
    resetBankTables();
    freeMaps();
    freeSoundFontRegistry();
    clearPathList();
    playerSettings().defaultInstrumentFile[0] = '\0';
    return 0;
}
