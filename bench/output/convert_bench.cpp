// Conversion of one block of the mix buffer (4096 stereo frames, some values
// beyond full scale) into each output encoding. The conversion works in
// place, so each iteration first copies the block back; BM_CopyOnly measures
// that copy alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "output/output.h"

namespace {

constexpr int32_t kFrames = 4096;

const std::vector<int32_t> &source() {
    static const std::vector<int32_t> s = [] {
        std::vector<int32_t> v(kFrames * 2);
        for (int32_t i = 0; i < kFrames * 2; i++)
            v[static_cast<size_t>(i)] = static_cast<int32_t>(std::sin(i * 0.013) * 1.2 * (1 << 28));
        return v;
    }();
    return s;
}

void BM_CopyOnly(benchmark::State &state) {
    std::vector<int32_t> buf(source().size());
    for (auto _ : state) {
        std::memcpy(buf.data(), source().data(), buf.size() * sizeof(int32_t));
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_CopyOnly);

void BM_Convert(benchmark::State &state) {
    const uint32_t enc = static_cast<uint32_t>(state.range(0));
    std::vector<int32_t> buf(source().size());
    for (auto _ : state) {
        std::memcpy(buf.data(), source().data(), buf.size() * sizeof(int32_t));
        benchmark::DoNotOptimize(convertSamples(buf.data(), kFrames, enc));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel(encodingName(enc));
}
BENCHMARK(BM_Convert)
    ->Arg(ENC_16BIT | ENC_SIGNED)
    ->Arg(ENC_16BIT)
    ->Arg(ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP)
    ->Arg(ENC_16BIT | ENC_BYTESWAP)
    ->Arg(ENC_SIGNED)
    ->Arg(0)
    ->Arg(ENC_ULAW)
    ->Arg(ENC_ALAW)
    ->Arg(ENC_16BIT | ENC_SIGNED | ENC_MONO);

// A renderer's reads: the block into a buffer of the caller's, as 16-bit and
// as float samples (the source stays as it is).
void BM_MixToInt16(benchmark::State &state) {
    std::vector<int16_t> out(source().size());
    for (auto _ : state) {
        mixToInt16(source().data(), out.data(), kFrames * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MixToInt16);

void BM_MixToFloat(benchmark::State &state) {
    std::vector<float> out(source().size());
    for (auto _ : state) {
        mixToFloat(source().data(), out.data(), kFrames * 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MixToFloat);

}  // namespace
