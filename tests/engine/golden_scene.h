// A fixed scene that exercises every resampler and mixer variant, envelopes,
// tremolo, vibrato, portamento, bends, pans and pedal holds, rendered through
// the dispatcher; the result is a 64-bit FNV-1a hash of every mixed value.
// The instrument data is made with integer arithmetic only, so the hash is
// the same wherever the engine computes the same samples (it is the check
// that the 32-bit Windows build renders exactly what the Linux build does).
// With effects, the notes get their chorus and delay copies, and every block
// goes through the reverb and the output stage (output delay, noise shaping).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/channel.h"
#include "engine/dispatch.h"
#include "engine/effects.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/render.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "host/player.h"
#include "core/settings.h"
#include "input/compat_mode.h"
#include "input/gs_effects.h"
#include "instruments/banks.h"
#include "output/output.h"

namespace golden {

struct Scene {
    std::vector<int16_t> wave;  // shared by every sample
    Sample samples[5];
    Instrument instruments[5];
    uint64_t hash = 1469598103934665603ull;
    int32_t frames = 0;
    bool effects = false;
};

// The scene the calling thread renders (each thread renders with its own player).
inline Scene *&scene() {
    static thread_local Scene *s = nullptr;
    return s;
}

inline int32_t renderInto(int32_t n) {
    Scene *s = scene();
    int stride = engineParts().engineOutput.mono ? 1 : 2;
    // Plain: blocks that cut across control steps; with effects, whole blocks
    // of the output stage's size.
    const int32_t size = s->effects ? 1024 : 1000;
    std::vector<int32_t> block(static_cast<size_t>(1024 * 2));
    while (n > 0) {
        int32_t k = n < size ? n : size;
        renderVoiceFrames(block.data(), k);
        if (s->effects) {
            if (!engineParts().engineOutput.mono) {
                reverbFeed(block.data(), 2 * k, 100);
                reverbProcess(block.data(), 2 * k);
            }
            applyOutputEffects(block.data(), k);
        }
        for (int32_t i = 0; i < k * stride; i++) {
            uint32_t x = static_cast<uint32_t>(block[static_cast<size_t>(i)]);
            for (int b = 0; b < 4; b++) {
                s->hash ^= (x >> (8 * b)) & 0xFF;
                s->hash *= 1099511628211ull;
            }
        }
        engineParts().playState.currentSample += k;
        s->frames += k;
        n -= k;
    }
    return 0;
}

// A bright periodic wave from integers: a triangle plus a little noise.
inline std::vector<int16_t> makeWave(int n, int period) {
    std::vector<int16_t> w(static_cast<size_t>(n) + 1);
    uint32_t noise = 12345;
    for (int i = 0; i < n; i++) {
        int p = i % period;
        int tri = p < period / 2 ? -16000 + 64000 * p / period : 48000 - 64000 * p / period;
        noise = noise * 1103515245u + 12345u;
        w[static_cast<size_t>(i)] = static_cast<int16_t>(tri + static_cast<int>((noise >> 16) & 0x3FF) - 512);
    }
    w[static_cast<size_t>(n)] = w[static_cast<size_t>(n) - 1];
    return w;
}

inline void setSample(Sample &s, Scene &sc, uint8_t mode, int32_t rate, int32_t root) {
    s = Sample{};
    s.dataEnd = static_cast<int32_t>(sc.wave.size() - 1) << 12;
    s.loopBegin = 3000 << 12;
    s.loopEnd = (7000 << 12) + 1234;
    s.recordedRate = rate;
    s.freqLow = 0;
    s.freqHigh = 20000000;
    s.freqRoot = root;
    s.pan = 64;
    s.gain = 1.1;
    s.pcm = sc.wave.data();
    s.modeFlags = mode;
    s.velHigh = 127;
    int32_t levels[6] = {kEnvFullScale, 200 << 22, 180 << 22, 60 << 22, 20 << 22, 0};
    int32_t rates[6] = {20 << 22, 1 << 20, 1 << 19, 1 << 21, 1 << 20, 1 << 22};
    for (int i = 0; i < 6; i++) {
        s.envLevel[i] = levels[i];
        s.envRate[i] = rates[i];
    }
}

// The scene's play loop for one event: the time up to it rendered, then the
// event applied.
inline void playSceneEvent(const SeqEvent &e) {
    const int32_t t = eventSample(&e);
    if (t > engineParts().playState.currentSample) renderInto(t - engineParts().playState.currentSample);
    applyEvent(&e);
}

// Renders the scene with the given output form and returns the hash.
inline uint64_t renderScene(bool mono, bool effects = false) {
    OutputDriver driver = {44100, 0, ODF_PCM, -1, {0, 0, 0, 0, 0}, "golden", 'g', nullptr,
                           nullptr, nullptr, nullptr, nullptr};
    // With effects the output is 8-bit, so that noise shaping runs too.
    driver.encoding = (effects ? ENC_SIGNED : ENC_16BIT | ENC_SIGNED) | (mono ? ENC_MONO : 0);
    // A fresh player for the scene: everything a run reads starts from its defaults.
    Player player;
    PlayerBinding bind(player.parts);
    play_mode() = &driver;
    Scene sc;
    sc.effects = effects;
    scene() = &sc;
    sc.wave = makeWave(9000, 37);

    for (auto &p : playerSettings().defaultProgram) p = 0;
    playerSettings().runDrums.drumChannels = 1u << 9;
    playerSettings().minSustainDecayMs = 500;
    // No cache lookups; the effect copies only in the scene with effects.
    playerSettings().cacheSize = 0;
    if (!effects) playerSettings().chorusSurround = false;
    if (effects) {
        playerSettings().reverbMode = 1;
        playerSettings().fragmentBits = 10;
        playerSettings().delayMode = mono ? -1 : 0;
        playerSettings().noiseShaping = 4;
        reset_gs_effects();
        delay_params()->levelLeft = delay_params()->levelRight = 100;
        delay_params()->timeLeft = 120;
        delay_params()->timeRight = 170;
        delay_params()->feedbackAmount = 2;
        delay_params()->feedbackRatio = 0.7;
        resetOutputEffects();
    }
    setCompatMode(COMPAT_GS);
    engineParts().voiceTable.voiceLimit = 12;  // small enough for the stealing passes to run

    setSample(sc.samples[0], sc, SMODE_LOOP | SMODE_ENVELOPE, 22050, 1191892);
    sc.samples[0].tremPhaseStep = 400;
    sc.samples[0].tremDepth = 60;
    sc.samples[0].tremSweepStep = 2000;
    sc.samples[0].vibStepSamples = 50;
    sc.samples[0].vibDepth = 30;
    sc.samples[0].vibSweepStep = 800;
    setSample(sc.samples[1], sc, SMODE_LOOP | SMODE_BIDIR | SMODE_ENVELOPE, 32000, 864865);
    setSample(sc.samples[2], sc, 0, 48000, 1297297);
    setSample(sc.samples[3], sc, SMODE_LOOP, 44100, 1191892);  // loops until released, then plays out
    setSample(sc.samples[4], sc, 0, 44100, builtinNoteFrequency(60));
    sc.samples[4].fixedNote = 60;  // the direct path
    for (int i = 0; i < 5; i++) {
        sc.instruments[i] = Instrument{INSTR_PATCH, 1, &sc.samples[i], nullptr};
        toneBanks()[0]->slots[i].loaded = &sc.instruments[i];
    }
    drumSets()[0]->slots[36].loaded = &sc.instruments[4];
    drumSets()[0]->slots[38].loaded = &sc.instruments[2];
    resetAllChannels(0);

    struct Ev {
        int32_t t;
        uint8_t code, ch, d1, d2;
    };
    const Ev events[] = {
        {0, ME_PROGRAM, 1, 1, 0},        {0, ME_PROGRAM, 2, 2, 0},         {0, ME_PROGRAM, 3, 3, 0},
        {0, ME_PAN, 1, 20, 0},           {0, ME_PAN, 2, 110, 0},           {0, ME_PAN, 3, 0, 0},
        {0, ME_NOTEON, 0, 60, 100},      {0, ME_NOTEON, 1, 64, 90},        {300, ME_NOTEON, 2, 67, 80},
        {500, ME_NOTEON, 9, 36, 120},    {700, ME_NOTEON, 9, 38, 70},      {900, ME_NOTEON, 3, 72, 110},
        {4410, ME_PITCHWHEEL, 0, 0, 80}, {6000, ME_MODULATION_WHEEL, 1, 100, 0},
        {8000, ME_SUSTAIN, 0, 127, 0},   {9000, ME_NOTEOFF, 0, 60, 0},     {9500, ME_NOTEOFF, 3, 72, 0},
        {11025, ME_PAN, 0, 90, 0},       {12000, ME_EXPRESSION, 1, 70, 0}, {13000, ME_PORTAMENTO_TIME_MSB, 2, 30, 0},
        {13000, ME_PORTAMENTO, 2, 127, 0}, {13100, ME_NOTEON, 2, 55, 90},  {15000, ME_NOTEON, 2, 62, 90},
        {17000, ME_RPN_MSB, 1, 0, 0},    {17000, ME_RPN_LSB, 1, 0, 0},     {17000, ME_DATA_ENTRY_MSB, 1, 7, 0},
        {17500, ME_PITCHWHEEL, 1, 0, 127}, {20000, ME_MASTER_VOLUME, 0, 0, 0xC0},
        {22050, ME_SUSTAIN, 0, 0, 0},    {23000, ME_NOTEOFF, 1, 64, 0},    {24000, ME_KEYSHIFT, 2, 66, 0},
        {25000, ME_NOTEON, 0, 48, 127},  {25001, ME_NOTEON, 0, 52, 127},   {25002, ME_NOTEON, 0, 55, 127},
        {25003, ME_NOTEON, 0, 59, 127},  {25004, ME_NOTEON, 1, 40, 127},   {25005, ME_NOTEON, 1, 44, 127},
        {25006, ME_NOTEON, 3, 47, 127},  {25007, ME_NOTEON, 3, 50, 127},   {25008, ME_NOTEON, 2, 53, 30},
        {26000, ME_MONO, 3, 0, 0},       {27000, ME_NOTEON, 3, 81, 100},   {30000, ME_ALL_NOTES_OFF, 0, 0, 0},
        {30000, ME_ALL_NOTES_OFF, 1, 0, 0}, {30000, ME_ALL_NOTES_OFF, 2, 0, 0}, {30000, ME_ALL_SOUNDS_OFF, 3, 0, 0},
        {70000, ME_EOT, 0, 0, 0},
    };
    if (effects) {
        // Surround chorus on every channel; a plain chorus level and delay
        // echoes where these are set.
        const Ev sends[] = {{0, ME_CHORUS_EFFECT, 0, 50, 0}, {0, ME_CHORUS_EFFECT, 1, 90, 0},
                            {0, ME_CELESTE_EFFECT, 1, 100, 0}, {0, ME_CELESTE_EFFECT, 9, 80, 0}};
        for (const Ev &e : sends) {
            SeqEvent se{e.t, e.code, e.ch, e.d1, e.d2};
            playSceneEvent(se);
        }
    }
    for (const Ev &e : events) {
        SeqEvent se{e.t, e.code, e.ch, e.d1, e.d2};
        if (e.code == ME_EOT) {
            renderInto(e.t - engineParts().playState.currentSample);
            break;
        }
        playSceneEvent(se);
    }
    for (int i = 0; i < 5; i++) toneBanks()[0]->slots[i].loaded = nullptr;
    drumSets()[0]->slots[36].loaded = drumSets()[0]->slots[38].loaded = nullptr;
    scene() = nullptr;
    return sc.hash ^ static_cast<uint64_t>(sc.frames);
}

}  // namespace golden
