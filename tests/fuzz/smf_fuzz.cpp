// libFuzzer target for song reading: detection, the SMF reader and the event
// array build, and then (when asked) the pre-resampling cache's prescan of the
// song over a few tiny instruments. The first byte picks the settings (shown
// texts, tracing, the mode before the song, the output rate, the tempo factor,
// default manufacturer, the cache); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/cache.h"
#include "engine/channel.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/voice.h"
#include "core/control.h"
#include "host/player.h"
#include "host/wiring.h"
#include "core/settings.h"
#include "input/compat_mode.h"
#include "input/event_text.h"
#include "input/read_song.h"
#include "input/song_info.h"
#include "instruments/banks.h"
#include "output/output.h"
#include "stream/url.h"

namespace {

// Instruments for the prescan: a short forward loop (unrolled in its copy),
// a sample played once, and a two-layer instrument split by velocity.
struct FuzzInstruments {
    int16_t pcm[2001];
    Sample single[1];
    Sample layered[2];
    Instrument looped{}, once{}, split{};
    FuzzInstruments() {
        for (int i = 0; i < 2000; i++) pcm[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
        pcm[2000] = pcm[1999];
        Sample s{};
        s.dataEnd = 2000 << 12;
        s.loopBegin = 1800 << 12;
        s.loopEnd = 1850 << 12;
        s.recordedRate = 22050;
        s.freqLow = 0;
        s.freqHigh = 20000000;
        s.freqRoot = 440000;
        s.pan = 64;
        s.gain = 1.0;
        s.pcm = pcm;
        s.velHigh = 127;
        for (int i = 0; i < 6; i++) {
            s.envLevel[i] = i < 3 ? (255 << 22) : 0;
            s.envRate[i] = 1 << 26;
        }
        single[0] = s;
        single[0].modeFlags = SMODE_LOOP | SMODE_ENVELOPE;
        layered[0] = s;
        layered[0].velHigh = 63;
        layered[1] = s;
        layered[1].velLow = 64;
        layered[1].recordedRate = 44100;
        layered[1].freqRoot = 261626;
        once = Instrument{INSTR_PATCH, 1, &layered[0], nullptr};
        looped = Instrument{INSTR_PATCH, 1, single, nullptr};
        split = Instrument{INSTR_PATCH, 2, layered, nullptr};
    }
};
FuzzInstruments &fuzzInstruments() {
    static FuzzInstruments f;
    return f;
}
Instrument *fuzzInstrumentFor(int slot) {
    FuzzInstruments &f = fuzzInstruments();
    return slot % 3 == 0 ? &f.looped : slot % 3 == 1 ? &f.once : &f.split;
}
void placeInstruments(bool place) {
    for (int b = 0; b < 128; ++b)
        for (ToneBank *bank : {toneBanks()[b], drumSets()[b]})
            if (bank)
                for (int i = 0; i < 128; i++) {
                    ToneBankEntry &e = bank->slots[i];
                    if (place)
                        e.loaded = fuzzInstrumentFor(i);
                    else if (e.loaded == fuzzInstrumentFor(i))
                        e.loaded = nullptr;
                }
}

// The prescan over the song, as the play driver runs it before playing.
void prescanSong(const SeqEvent *events, uint8_t pick) {
    placeInstruments(true);
    playerSettings().cacheSize = (pick & 0x01) ? 4096 : 262144;  // a small cache sorts and skips
    cachePrescan(events);
    if (engineParts().engineState.prescanning || cacheValuesUsed() > cacheCapacityValues()) __builtin_trap();
    for (int i = 0; i < kMaxVoices; i++)
        if (engineParts().voices[i].state != VS_FREE) __builtin_trap();
    resetAllChannels(0);
    placeInstruments(false);
}

}  // namespace

// The parsers run wired as in a loaded library.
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
    playerSettings().moduleTempoFactor = (pick & 0x20) ? 0.25 : 1.0;
    playerSettings().defaultManufacturerId = (pick & 0x40) ? 0x43 : 0;
    ctl()->trace = (pick & 0x02) != 0;
    setCompatMode(static_cast<CompatMode>((pick >> 2) & 3));
    play_mode() = play_mode_list()[(pick & 0x10) ? 4 : 1];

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
        if (pick & 0x80) prescanSong(events, pick);
        free(events);
    }
    reset_event_texts();
    free_song_infos();
    return 0;
}
