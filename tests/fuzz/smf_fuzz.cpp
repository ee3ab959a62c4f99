// libFuzzer target for song reading: detection, the SMF reader and the event
// array build. The first byte picks the settings (shown texts, tracing, the
// mode before the song, the output rate, the tempo factor, default
// manufacturer); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "host/control.h"
#include "host/wiring.h"
#include "host/settings.h"
#include "input/compat_mode.h"
#include "input/event_text.h"
#include "input/read_song.h"
#include "input/song_info.h"
#include "instruments/banks.h"
#include "output/output.h"
#include "stream/url.h"

namespace {
void clearMarkers() {
    for (int b = 0; b < 128; ++b)
        for (ToneBank *bank : {tonebank[b], drumset[b]})
            if (bank)
                for (ToneBankEntry &e : bank->slots)
                    if (e.loaded == INSTR_TO_LOAD) e.loaded = nullptr;
}
}  // namespace

// The parsers run wired as in a loaded library.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    playerSettings = PlayerSettings();
    playerSettings.defaultDrumChannels = 1u << 9;
    playerSettings.traceTextMeta = (pick & 0x01) != 0;
    playerSettings.moduleTempoFactor = (pick & 0x20) ? 0.25 : 1.0;
    playerSettings.defaultManufacturerId = (pick & 0x40) ? 0x43 : 0;
    ctl->trace = (pick & 0x02) != 0;
    setCompatMode(static_cast<CompatMode>((pick >> 2) & 3));
    play_mode = play_mode_list[(pick & 0x10) ? 4 : 1];

    char *copy = static_cast<char *>(malloc(size));
    memcpy(copy, data + 1, size - 1);
    UrlStream *s = streamMemOpen(copy, static_cast<long>(size - 1), 1);
    int32_t count = 0, length = 0;
    SeqEvent *events = read_song(s, &count, &length, "fuzz.mid");
    streamClose(s);
    if (events) {
        // What the play driver relies on.
        if (count < 1 || events[count - 1].code != ME_EOT || events[count - 1].stamp != length) __builtin_trap();
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0 && events[i].stamp < events[i - 1].stamp) __builtin_trap();
            if (isChannelEvent(events[i].code) && events[i].chan >= 32) __builtin_trap();
            const int code = events[i].code;
            if (code >= ME_CHORUS_TEXT && code <= ME_KARAOKE_LYRIC) {
                const char *t = event_text(events[i].data1 + events[i].data2 * 256);
                if (t) {
                    volatile size_t n = strlen(t);
                    (void)n;
                }
            }
        }
        free(events);
    }
    reset_event_texts();
    free_song_infos();
    clearMarkers();
    return 0;
}
