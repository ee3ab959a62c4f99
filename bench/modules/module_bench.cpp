// Loading and converting tracker modules: a real module read into its event
// array and special patches (the library's loader, our samples, the voice
// layer and the tick loop), and the module-to-MIDI passes over that array.
// The real modules come from tests/data/modules; the built-in module is
// the test suite's small one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "input/read_song.h"
#include "input/song_info.h"
#include "instruments/default_instrument.h"
#include "modules/midi_conversion.h"
#include "stream/url.h"

#include "modules/mod_fixture.h"

namespace {

const std::string kDataDir = std::string(KESTRUNE_DATA_DIR) + "/modules/";

// A file that cannot be opened yields an empty string rather than an error, so callers test for
// empty bytes to detect a missing module.
std::string fileBytes(const std::string &name) {
    std::ifstream f(kDataDir + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Wraps the bytes in a memory stream that lives only for this call. The returned array belongs to
// the caller, who releases it with free(); null means the load failed. The sample length is read
// but dropped.
SeqEvent *readModule(const std::string &bytes, const char *name, int32_t *count) {
    UrlStream *s = modfix::memoryStream(bytes);
    int32_t length = 0;
    SeqEvent *events = read_song(s, count, &length, name);
    streamClose(s);
    return events;
}

// An empty name selects the built-in module, which still needs a file name to hand to the loader,
// hence "small.mod".
void BM_ReadModule(benchmark::State &state, const char *name) {
    const std::string bytes = name[0] ? fileBytes(name) : modfix::smallModule();
    const char *songName = name[0] ? name : "small.mod";
    if (bytes.empty()) {
        state.SkipWithError("module not found (tests/data/modules, KESTRUNE_DATA_DIR)");
        return;
    }
    int32_t count = 0;
    for (auto _ : state) {
        SeqEvent *events = readModule(bytes, songName, &count);
        if (!events) {
            state.SkipWithError("module did not load");
            return;
        }
        // Events and special patches are both released inside the timed loop, so no iteration
        // starts with the previous load's data, and the measured time includes the release.
        free(events);
        freeSpecialPatches(-1);
    }
    state.counters["events"] = count;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_ConvertToMidi(benchmark::State &state, const char *name) {
    const std::string bytes = fileBytes(name);
    if (bytes.empty()) {
        state.SkipWithError("module not found (tests/data/modules, KESTRUNE_DATA_DIR)");
        return;
    }
    // Loading stays outside the loop, so only the conversion is timed. The same event array feeds
    // every iteration and is freed after the last one.
    int32_t count = 0;
    SeqEvent *events = readModule(bytes, name, &count);
    if (!events) {
        state.SkipWithError("module did not load");
        return;
    }
    size_t written = 0;
    for (auto _ : state) {
        // Each pass starts from reset conversion state, plans the tracks before translating into
        // them, and sums the track lengths before freeMidiTracks() lets them go.
        resetMidiConversion();
        plan_tracks(events);
        translate_events(events);
        // Set to zero in each pass, so the counter reports the size of one conversion and not the
        // total over all iterations.
        written = 0;
        for (const MidiTrack &t : midiConversion().tracks) written += t.length;
        freeMidiTracks();
    }
    free(events);
    freeSpecialPatches(-1);
    state.counters["midi_bytes"] = static_cast<double>(written);
    state.counters["events"] = count;
}

BENCHMARK_CAPTURE(BM_ReadModule, small, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadModule, mod, "cinderella_clown.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadModule, s3m, "bb2.s3m")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadModule, xm, "zb-tnt.xm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadModule, it, "biniax_common02.it")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertToMidi, mod, "cinderella_clown.mod")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertToMidi, xm, "zb-tnt.xm")->Unit(benchmark::kMillisecond);

}  // namespace
