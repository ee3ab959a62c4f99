// The effects' hot paths per 4096-frame block: the reverb fed per channel
// (as the play driver feeds its buses) and with the whole output, its mono
// form, and the output stage (whole-output reverb, output delay, noise
// shaping for 8-bit output). Reports frames per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/effects.h"
#include "core/settings.h"
#include "output/output.h"

namespace {

constexpr int32_t kFrames = 4096;

OutputDriver effectsDriver = {44100, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "bench", 'b', nullptr,
                              nullptr, nullptr, nullptr, nullptr};

std::vector<int32_t> noiseBlock(uint32_t seed) {
    std::vector<int32_t> b(2 * kFrames);
    for (auto &v : b) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int32_t>(seed >> 5) - (1 << 26);
    }
    return b;
}

void useOutput(uint32_t encoding, int32_t reverbMode, int32_t delayMode, int32_t noiseShaping) {
    effectsDriver.encoding = encoding;
    play_mode() = &effectsDriver;
    resetPlayerSettings();
    playerSettings().fragmentBits = 12;
    playerSettings().reverbMode = reverbMode;
    playerSettings().delayMode = delayMode;
    playerSettings().noiseShaping = noiseShaping;
    resetOutputEffects();
}

// The per-channel form: `buses` channel buses at their levels, the main
// buffer at 40, then the network over the main buffer.
void BM_ReverbPerChannel(benchmark::State &state) {
    const int buses = static_cast<int>(state.range(0));
    useOutput(ENC_16BIT | ENC_SIGNED, 1, -1, 0);
    std::vector<std::vector<int32_t>> bus;
    for (int i = 0; i < buses; i++) bus.push_back(noiseBlock(static_cast<uint32_t>(i + 1)));
    const std::vector<int32_t> main = noiseBlock(99);
    std::vector<int32_t> out(2 * kFrames);
    for (auto _ : state) {
        out = main;
        for (int i = 0; i < buses; i++) reverbFeed(bus[static_cast<size_t>(i)].data(), 2 * kFrames, 20 + 10 * i);
        reverbFeed(out.data(), 2 * kFrames, 40);
        reverbProcess(out.data(), 2 * kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ReverbPerChannel)->Arg(0)->Arg(4)->Arg(16);

// The output stage with one part switched on at a time, then all of them.
void BM_OutputStage(benchmark::State &state, uint32_t encoding, int32_t reverbMode, int32_t delayMode,
                    int32_t noiseShaping) {
    useOutput(encoding, reverbMode, delayMode, noiseShaping);
    const std::vector<int32_t> in = noiseBlock(7);
    std::vector<int32_t> buf(2 * kFrames);
    for (auto _ : state) {
        buf = in;
        applyOutputEffects(buf.data(), kFrames);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK_CAPTURE(BM_OutputStage, nothing, ENC_16BIT | ENC_SIGNED, 1, -1, 0);
BENCHMARK_CAPTURE(BM_OutputStage, reverb_whole_output, ENC_16BIT | ENC_SIGNED, -64, -1, 0);
BENCHMARK_CAPTURE(BM_OutputStage, reverb_mono, ENC_16BIT | ENC_SIGNED | ENC_MONO, 1, -1, 0);
BENCHMARK_CAPTURE(BM_OutputStage, delay_left, ENC_16BIT | ENC_SIGNED, 0, 0, 0);
BENCHMARK_CAPTURE(BM_OutputStage, delay_rotate, ENC_16BIT | ENC_SIGNED, 0, 2, 0);
BENCHMARK_CAPTURE(BM_OutputStage, noise_shaping_8bit, ENC_SIGNED, 0, -1, 4);
BENCHMARK_CAPTURE(BM_OutputStage, all_8bit, ENC_SIGNED, -64, 2, 4);

}  // namespace
