// The pre-resampling cache: the prescan of a dense song (counting and
// building its copies), and the same 64 voices rendered from their copies
// and interpolated, which is what the cache buys.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/cache.h"
#include "engine/channel.h"
#include "engine/dispatch.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/render.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "core/settings.h"
#include "engine/play_driver.h"
#include "instruments/banks.h"
#include "output/output.h"

namespace {

constexpr int kVoices = 64;
constexpr int kBlock = 4096;

OutputDriver benchDriver = {44100, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "bench", 'b', nullptr,
                            nullptr, nullptr, nullptr, nullptr};

// A looping instrument the size of a typical patch wave: 20000 samples at
// 22050 Hz with a 4000-sample loop at its end, enveloped.
struct BenchInstrument {
    std::vector<int16_t> pcm;
    Sample sample{};
    Instrument instrument{};
    BenchInstrument() {
        const int n = 20000;
        pcm.resize(n + 1);
        for (int i = 0; i < n; i++)
            pcm[i] = static_cast<int16_t>(12000 * std::sin(i * 0.0628) + 4000 * std::sin(i * 0.377));
        pcm[n] = pcm[n - 1];
        Sample &s = sample;
        s.loopBegin = 16000 << 12;
        s.loopEnd = 20000 << 12;
        s.dataEnd = n << 12;
        s.recordedRate = 22050;
        s.freqLow = 0;
        s.freqHigh = 20000000;
        s.freqRoot = builtinNoteFrequency(60);
        s.pan = 64;
        s.gain = 1.0;
        s.pcm = pcm.data();
        s.modeFlags = SMODE_LOOP | SMODE_ENVELOPE;
        s.velHigh = 127;
        for (int i = 0; i < 6; i++) {
            s.envLevel[i] = i < 3 ? kEnvFullScale : 0;
            s.envRate[i] = 1 << 24;
        }
        instrument.kind = INSTR_PATCH;
        instrument.sampleCount = 1;
        instrument.samples = &sample;
    }
};

BenchInstrument &benchInstrument(int program) {
    static BenchInstrument programs[8];
    return programs[program & 7];
}

void setUpEngine(int32_t cacheBytes) {
    play_mode() = &benchDriver;
    playerSettings().voiceLimit = 256;
    // One voice per note: the chorus copies would double the voices measured.
    playerSettings().chorusMode = 0;
    playerSettings().chorusSurround = false;
    playerSettings().runDrums.drumChannels = 1u << 9;
    playerSettings().cacheSize = cacheBytes;
    engineParts().engineSong = EngineSong{};
    for (int p = 0; p < 8; p++) toneBanks()[0]->slots[p].loaded = &benchInstrument(p).instrument;
    resetAllChannels(0);
    engineParts().voiceTable.voiceLimit = 256;
}

// Four minutes at 44.1 kHz: 15 melodic channels on eight programs, a note
// every eighth of a second on each, over two octaves (about 29000 notes).
std::vector<SeqEvent> denseSong() {
    std::vector<SeqEvent> song;
    for (int ch = 0; ch < 16; ch++) {
        if (ch == 9) continue;
        song.push_back(SeqEvent{0, ME_PROGRAM, static_cast<uint8_t>(ch), static_cast<uint8_t>(ch % 8), 0});
    }
    const int32_t length = 240 * 44100, step = 44100 / 8;
    for (int32_t t = 0; t < length; t += step) {
        for (int ch = 0; ch < 16; ch++) {
            if (ch == 9) continue;
            uint8_t key = static_cast<uint8_t>(48 + (t / step * 5 + ch * 3) % 24);
            song.push_back(SeqEvent{t, ME_NOTEON, static_cast<uint8_t>(ch), key, 100});
            song.push_back(SeqEvent{t + step - 100, ME_NOTEOFF, static_cast<uint8_t>(ch), key, 0});
        }
    }
    song.push_back(SeqEvent{length, ME_EOT, 0, 0, 0});
    return song;
}

void BM_PrescanDenseSong(benchmark::State &state) {
    setUpEngine(2097152);  // the default size
    std::vector<SeqEvent> song = denseSong();
    int64_t notes = 0;
    for (const SeqEvent &e : song) notes += e.code == ME_NOTEON;
    for (auto _ : state) {
        cachePrescan(song.data());
        benchmark::DoNotOptimize(cacheValuesUsed());
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.counters["copies_MB"] = cacheValuesUsed() * 2.0 / 1048576.0;
    state.counters["notes_per_s"] =
        benchmark::Counter(static_cast<double>(notes), benchmark::Counter::kIsIterationInvariantRate);
    resetAllChannels(0);
}
BENCHMARK(BM_PrescanDenseSong)->Unit(benchmark::kMillisecond);

// 64 voices on eight programs at 64 keys, with or without their copies
// (the cache made large enough for all of them).
void renderVoices(benchmark::State &state, bool cached) {
    setUpEngine(32 << 20);
    std::vector<SeqEvent> song;
    for (int i = 0; i < kVoices; i++) {
        int ch = i % 16 == 9 ? 15 : i % 16;
        uint8_t key = static_cast<uint8_t>(30 + i);
        song.push_back(SeqEvent{0, ME_PROGRAM, static_cast<uint8_t>(ch), static_cast<uint8_t>(ch % 8), 0});
        song.push_back(SeqEvent{0, ME_NOTEON, static_cast<uint8_t>(ch), key, 100});
    }
    song.push_back(SeqEvent{441000, ME_EOT, 0, 0, 0});
    const int32_t savedCacheSize = playerSettings().cacheSize;
    if (cached) cachePrescan(song.data());
    if (!cached) playerSettings().cacheSize = 0;  // the voices look nothing up
    resetAllChannels(0);
    for (const SeqEvent &e : song)
        if (e.code != ME_EOT) playEvent(&e);
    playerSettings().cacheSize = savedCacheSize;
    int fromCache = 0;
    for (int i = 0; i < engineParts().voiceTable.upperVoices; i++) fromCache += engineParts().voices[i].cacheEntry != nullptr;
    if (fromCache != (cached ? kVoices : 0)) state.SkipWithError("the voices do not play as asked");

    std::vector<int32_t> buffer(2 * kBlock);
    renderVoiceFrames(buffer.data(), kBlock);  // past the gain ramps
    for (auto _ : state) {
        renderVoiceFrames(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    if (countActiveVoices() != kVoices) state.SkipWithError("voices ended during the benchmark");
    state.counters["voice_samples_per_s"] =
        benchmark::Counter(static_cast<double>(kVoices) * kBlock, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderFromCopies(benchmark::State &state) { renderVoices(state, true); }
BENCHMARK(BM_RenderFromCopies);

void BM_RenderInterpolated(benchmark::State &state) { renderVoices(state, false); }
BENCHMARK(BM_RenderInterpolated);

}  // namespace
