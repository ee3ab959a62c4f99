// Renders blocks of 64 looping voices through the resampler and the mixer and
// reports voice-samples per second, for the main resampler and mixer variants.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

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

struct BenchInstrument {
    std::vector<int16_t> pcm;
    Sample sample{};
    Instrument instrument{};
};

// A 2000-sample tone (a few harmonics, so interpolation does real work) with
// a loop over its second half.
BenchInstrument *makeInstrument(uint8_t modeFlags, int vibStepSamples) {
    auto *b = new BenchInstrument;
    const int n = 2000;
    b->pcm.resize(n + 1);
    for (int i = 0; i < n; i++)
        b->pcm[i] = static_cast<int16_t>(12000 * std::sin(i * 0.0628) + 4000 * std::sin(i * 0.377));
    b->pcm[n] = b->pcm[n - 1];
    Sample &s = b->sample;
    s.loopBegin = 1000 << 12;
    s.loopEnd = 2000 << 12;
    s.dataEnd = n << 12;
    s.recordedRate = 44100;
    s.freqLow = 0;
    s.freqHigh = 20000000;
    s.freqRoot = builtinNoteFrequency(60);
    s.pan = 64;
    s.gain = 1.0;
    s.pcm = b->pcm.data();
    s.modeFlags = modeFlags;
    s.vibStepSamples = vibStepSamples;
    s.vibDepth = vibStepSamples ? 40 : 0;
    s.velHigh = 127;
    for (int i = 0; i < 6; i++) {
        s.envLevel[i] = i < 3 ? kEnvFullScale : 0;
        s.envRate[i] = 1 << 24;
    }
    b->instrument.kind = INSTR_PATCH;
    b->instrument.sampleCount = 1;
    b->instrument.samples = &s;
    return b;
}

// Starts 64 voices on 16 channels at spread pitches and pans, so that every
// voice takes the given variant with a fractional step.
void startVoices(BenchInstrument *b, bool mono, int pan) {
    benchDriver.encoding = ENC_16BIT | ENC_SIGNED | (mono ? ENC_MONO : 0);
    play_mode() = &benchDriver;
    playerSettings().voiceLimit = 256;
    // One voice per note: the chorus copies would double the voices measured.
    playerSettings().chorusMode = 0;
    playerSettings().chorusSurround = false;
    playerSettings().runDrums.drumChannels = 1u << 9;
    engineParts().engineSong = EngineSong{};
    toneBanks()[0]->slots[0].loaded = &b->instrument;
    resetAllChannels(0);
    engineParts().voiceTable.voiceLimit = 256;
    for (int ch = 0; ch < 16; ch++) {
        if (ch == 9) continue;
        SeqEvent e{0, ME_PAN, static_cast<uint8_t>(ch), static_cast<uint8_t>(pan), 0};
        playEvent(&e);
    }
    int started = 0;
    for (int i = 0; started < kVoices; i++) {
        int ch = i % 16;
        if (ch == 9) continue;
        SeqEvent on{0, ME_NOTEON, static_cast<uint8_t>(ch), static_cast<uint8_t>(40 + (i * 7) % 40), 100};
        playEvent(&on);
        started++;
    }
}

void renderVoices(benchmark::State &state, BenchInstrument *b, bool mono, int pan) {
    startVoices(b, mono, pan);
    std::vector<int32_t> buffer(2 * kBlock);
    renderVoiceFrames(buffer.data(), kBlock);  // past the gain ramps
    for (auto _ : state) {
        renderVoiceFrames(buffer.data(), kBlock);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    if (countActiveVoices() != kVoices) state.SkipWithError("voices ended during the benchmark");
    state.SetItemsProcessed(state.iterations() * kVoices * kBlock);
    state.counters["voice_samples_per_s"] =
        benchmark::Counter(static_cast<double>(kVoices) * kBlock, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ForwardLoopStereo(benchmark::State &state) {
    static BenchInstrument *b = makeInstrument(SMODE_LOOP, 0);
    renderVoices(state, b, false, 30);
}
BENCHMARK(BM_ForwardLoopStereo);

void BM_ForwardLoopCentre(benchmark::State &state) {
    static BenchInstrument *b = makeInstrument(SMODE_LOOP, 0);
    renderVoices(state, b, false, 64);
}
BENCHMARK(BM_ForwardLoopCentre);

void BM_ForwardLoopMono(benchmark::State &state) {
    static BenchInstrument *b = makeInstrument(SMODE_LOOP, 0);
    renderVoices(state, b, true, 30);
}
BENCHMARK(BM_ForwardLoopMono);

void BM_PingPongStereo(benchmark::State &state) {
    static BenchInstrument *b = makeInstrument(SMODE_LOOP | SMODE_BIDIR, 0);
    renderVoices(state, b, false, 30);
}
BENCHMARK(BM_PingPongStereo);

void BM_ForwardLoopVibratoStereo(benchmark::State &state) {
    static BenchInstrument *b = makeInstrument(SMODE_LOOP, 40);
    renderVoices(state, b, false, 30);
}
BENCHMARK(BM_ForwardLoopVibratoStereo);

void BM_EnvelopeSustainStereo(benchmark::State &state) {
    // With a minimum sustain decay the held level is re-checked every control
    // step, so this runs the dynamic (control-step split) mix.
    static BenchInstrument *b = makeInstrument(SMODE_LOOP | SMODE_ENVELOPE, 0);
    playerSettings().minSustainDecayMs = 1000;
    renderVoices(state, b, false, 30);
    playerSettings().minSustainDecayMs = 0;
}
BENCHMARK(BM_EnvelopeSustainStereo);

// The mixer's two paths side by side, on the same voices: constant gains
// (BM_ForwardLoopStereo above), and gains that change at every control step
// (a tremolo), so every step starts a ramp.
void BM_MixRampedStereo(benchmark::State &state) {
    static BenchInstrument *b = [] {
        BenchInstrument *t = makeInstrument(SMODE_LOOP, 0);
        t->sample.tremPhaseStep = 40;
        t->sample.tremDepth = 100;
        return t;
    }();
    renderVoices(state, b, false, 30);
}
BENCHMARK(BM_MixRampedStereo);

}  // namespace
