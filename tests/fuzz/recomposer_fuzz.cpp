// libFuzzer target for Recomposer files through song reading. The first byte
// picks the format (its signature is put in front of the rest), the file name
// and so the kind, and whether comments become events; the rest is the file
// from offset 32 on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/control.h"
#include "core/settings.h"
#include "host/player.h"
#include "host/wiring.h"
#include "input/event_text.h"
#include "input/read_song.h"
#include "input/song_info.h"
#include "instruments/banks.h"
#include "output/output.h"
#include "stream/url.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // Every input is read by a fresh player: nothing (settings, slot markers,
    // the engine's state) carries over from the input before.
    Player player;
    PlayerBinding bind(player.parts);
    const uint8_t pick = data[0];
    playerSettings().drums.drumChannels = 1u << 9;
    playerSettings().traceTextMeta = (pick & 0x01) != 0;
    ctl()->verbosity = (pick & 0x02) ? 1 : 0;
    play_mode() = play_mode_list()[1];
    const bool six = (pick & 0x04) != 0;
    static const char *const kNames[] = {"fuzz.rcp", "fuzz.r36", "fuzz.g18", "fuzz.g36"};
    const char *name = kNames[(six ? 2 : 0) + ((pick >> 3) & 1)];

    const char *signature = six ? "COME ON MUSIC RECOMPOSER RCP3.0" : "RCM-PC98V2.0(C)COME ON MUSIC";
    const size_t total = 32 + size - 1;
    char *file = static_cast<char *>(malloc(total));
    memset(file, ' ', 32);
    memcpy(file, signature, strlen(signature));
    memcpy(file + 32, data + 1, size - 1);
    UrlStream *s = streamMemOpen(file, static_cast<long>(total), 1);
    int32_t count = 0, length = 0;
    SeqEvent *events = read_song(s, &count, &length, name);
    streamClose(s);
    if (events) {
        if (count < 1 || events[count - 1].code != ME_EOT || events[count - 1].stamp != length) __builtin_trap();
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0 && events[i].stamp < events[i - 1].stamp) __builtin_trap();
            if (isChannelEvent(events[i].code) && events[i].chan >= 32) __builtin_trap();
            if (events[i].code == ME_TEXT) {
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
    return 0;
}
