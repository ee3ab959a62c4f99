// A song rendered through the renderer API in the pieces a host asks for:
// 256 frames (an audio callback's buffer) against 4096 frames, in processor
// time. Small reads must cost little more than large ones (at most 1.1x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kestrune_render.h"

namespace {

const std::string kSong = std::string(KESTRUNE_DATA_DIR) + "/midi/bossa.mid";

void BM_RenderSong(benchmark::State &state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    KestruneRenderer *r = kestruneRenderOpen("-s 44100");
    if (!r) {
        state.SkipWithError(kestruneRenderError(nullptr));
        return;
    }
    if (kestruneRenderLoad(r, kSong.c_str()) != KESTRUNE_RENDER_OK) {
        state.SkipWithError("the song did not load (tests/data, KESTRUNE_DATA_DIR)");
        kestruneRenderClose(r);
        return;
    }
    std::vector<int16_t> buf(static_cast<size_t>(block) * 2);
    int64_t frames = 0;
    // A first pass loads the instruments, which the measured passes then find loaded.
    while (kestruneRenderRead(r, buf.data(), block) > 0) {
    }
    for (auto _ : state) {
        kestruneRenderSeek(r, 0);
        int32_t n;
        while ((n = kestruneRenderRead(r, buf.data(), block)) > 0) frames += n;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    kestruneRenderClose(r);
}
BENCHMARK(BM_RenderSong)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
