// libFuzzer target for the system-exclusive interpreter: one message as a
// reader hands it over. The first byte picks the port, the drum channels and
// the mode in force; the rest is the message (the bytes after 0xF0).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "host/wiring.h"
#include "input/compat_mode.h"
#include "input/drum_channels.h"
#include "input/event_list.h"
#include "input/event_text.h"
#include "input/gs_effects.h"
#include "input/sysex.h"
#include "instruments/banks.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    playerSettings() = PlayerSettings();
    setCompatMode(static_cast<CompatMode>(pick & 3));
    start_collection();
    begin_track(0, 1);
    eventCollector().port = (pick >> 2) & 3;
    songDrums().drumChannels = (pick & 0x10) ? (1u << 9) | (1u << 10) : (pick & 0x20) ? 1u : 1u << 9;

    // The message in a buffer of exactly its size, so that any read past it
    // is caught.
    const size_t length = size - 1;
    uint8_t *message = static_cast<uint8_t *>(malloc(length ? length : 1));
    if (length) memcpy(message, data + 1, length);
    const int collected = collect_sysex(480, message, static_cast<int32_t>(length));
    SeqEvent single;
    sysex_single_event(message, static_cast<int32_t>(length), &single);
    free(message);

    int seen = 0;
    for (EventNode *n = eventCollector().head; n; n = n->next) {
        if (n == eventCollector().head) continue;
        seen++;
        const SeqEvent &e = n->event;
        if (e.stamp != 480) __builtin_trap();
        if (isChannelEvent(e.code) && e.data1 > 127) __builtin_trap();
    }
    if (seen != collected) __builtin_trap();
    const GsDelayParams &d = *delay_params();
    if (d.timeLeft < 0 || d.timeLeft > kGsDelayMaxMs || d.timeRight < 0 || d.timeRight > kGsDelayMaxMs) __builtin_trap();
    if (d.timeCenter < 0 || d.timeCenter > kGsDelayMaxMs) __builtin_trap();

    free_collected_events();
    reset_event_texts();
    // User drum sets keep no instruments between inputs.
    for (int set = 64; set < 128; set++)
        if (ToneBank *b = findBank(1, set))
            for (ToneBankEntry &e : b->slots) e.loaded = nullptr;
    return 0;
}
