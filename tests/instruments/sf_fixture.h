// Test support for SoundFont banks: the small bank most tests use, a fixture
// that writes banks to a scratch folder and registers them, and a readable
// dump of built samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "stream/file_search.h"
#include "common/message.h"
#include "common/test_dir.h"
#include "instruments/banks.h"
#include "instruments/font_build.h"
#include "instruments/font_generators.h"
#include "instruments/font_instruments.h"
#include "instruments/font_presets.h"
#include "instruments/loading.h"
#include "instruments/soundfont_registry.h"
#include "sf_builder.h"

namespace sftest {

enum FixtureSample { SINE = 0, CLICK = 1, LEFT = 2, RIGHT = 3 };
enum FixtureInstrument { LEAD = 0, KIT = 1, STEREO = 2, SPLIT = 3 };

// Presets: 0 "Lead" (a looped wave, slow attack), 1 "Split" (the same wave
// in two velocity layers, the soft one attenuated), 2 "Stereo" (a linked
// left/right pair panned hard), and drum kit 0 "Drums" over keys 35..81 whose
// hi-hat keys 42..46 share exclusive class 1.
inline Bank fixtureBank() {
    Bank b;
    SampleDef sine{"Sine", triangle(1000, 100, 16000)};
    sine.loopStart = 100;
    sine.loopEnd = 900;
    sine.pitch = 69;
    SampleDef click{"Click", triangle(200, 20, 8000)};
    SampleDef left{"Left", triangle(500, 50, 12000)};
    left.loopStart = 0;
    left.loopEnd = 400;
    left.type = 4;
    left.link = 3;
    SampleDef right = left;
    right.name = "Right";
    right.type = 2;
    right.link = 2;
    b.samples = {sine, click, left, right};

    b.instruments = {
        {"Lead",
         {{{gen(GEN_VOL_ENV_ATTACK, -1200), gen(GEN_VOL_ENV_RELEASE, 0)}},
          {{range(GEN_KEY_RANGE, 0, 127), gen(GEN_SAMPLE_MODES, 1), gen(GEN_SAMPLE_ID, SINE)}}}},
        {"Kit",
         {{{range(GEN_KEY_RANGE, 35, 41), gen(GEN_SAMPLE_ID, CLICK)}},
          {{range(GEN_KEY_RANGE, 42, 46), gen(GEN_EXCLUSIVE_CLASS, 1), gen(GEN_SAMPLE_ID, CLICK)}},
          {{range(GEN_KEY_RANGE, 47, 81), gen(GEN_SAMPLE_ID, CLICK)}}}},
        {"Stereo",
         {{{gen(GEN_PAN, -500), gen(GEN_SAMPLE_MODES, 1), gen(GEN_SAMPLE_ID, LEFT)}},
          {{gen(GEN_PAN, 500), gen(GEN_SAMPLE_MODES, 1), gen(GEN_SAMPLE_ID, RIGHT)}}}},
        {"Split",
         {{{range(GEN_VEL_RANGE, 0, 63), gen(GEN_ATTENUATION, 60), gen(GEN_SAMPLE_MODES, 1),
            gen(GEN_SAMPLE_ID, SINE)}},
          {{range(GEN_VEL_RANGE, 64, 127), gen(GEN_SAMPLE_MODES, 1), gen(GEN_SAMPLE_ID, SINE)}}}},
    };
    b.presets = {
        {"Lead", 0, 0, {{{gen(GEN_INSTRUMENT, LEAD)}}}},
        {"Split", 1, 0, {{{gen(GEN_INSTRUMENT, SPLIT)}}}},
        {"Stereo", 2, 0, {{{gen(GEN_INSTRUMENT, STEREO)}}}},
        {"Drums", 0, 128, {{{gen(GEN_INSTRUMENT, KIT)}}}},
    };
    return b;
}

// One line per sample: ranges, root, loop, mode, pan, fixed note, gain,
// envelope levels and rates, LFO steps and whether it owns its data.
inline std::string dumpSample(const Sample &s) {
    char line[512];
    snprintf(line, sizeof line,
             "vel %d-%d freq %d-%d root %d rate %d loop %d-%d end %d mode 0x%02x pan %d fixed %d gain %.4f "
             "levels %d/%d/%d/%d/%d/%d rates %d/%d/%d/%d/%d/%d trem %d/%d vib %d/%d %s",
             s.velLow, s.velHigh, s.freqLow, s.freqHigh, s.freqRoot, s.recordedRate, s.loopBegin >> 12,
             s.loopEnd >> 12, s.dataEnd >> 12, s.modeFlags, s.pan, s.fixedNote, s.gain, s.envLevel[0] >> 22,
             s.envLevel[1] >> 22, s.envLevel[2] >> 22, s.envLevel[3] >> 22, s.envLevel[4] >> 22,
             s.envLevel[5] >> 22, s.envRate[0], s.envRate[1], s.envRate[2], s.envRate[3], s.envRate[4],
             s.envRate[5], s.tremDepth, s.tremPhaseStep, s.vibDepth, s.vibStepSamples,
             s.ownsPcm ? "own" : "shared");
    return line;
}

inline std::string dumpInstrument(const Instrument *ip) {
    std::string out;
    for (int i = 0; i < ip->sampleCount; i++) out += dumpSample(ip->samples[i]) + "\n";
    return out;
}

// The output the layer dumps are computed for.
inline FontBuildParams testParams() { return FontBuildParams{44100, 44, false, false}; }

class FontFixture : public ::testing::Test {
protected:
    void SetUp() override {
        freeSoundFontRegistry();
        resetBankTables();
        clearPathList();
    }
    void TearDown() override {
        releaseAllInstruments(0);
        for (Instrument *ip : built_) freeInstrument(ip);
        freeSoundFontRegistry();
        resetBankTables();
        clearPathList();
    }
    std::string write(const std::string &name, const Bytes &bytes) {
        return dir_.write(name, std::string(bytes.begin(), bytes.end()));
    }
    // Writes the bank, registers it with the given options and opens it.
    SoundFontEntry *load(const Bank &bank, const std::string &name = "test.sf2", int order = -1, int cutoff = -1,
                         int reso = -1, int amp = -1) {
        std::string path = write(name, build(bank));
        SoundFontEntry *e = addSoundFont(path.c_str(), order, cutoff, reso, amp);
        return initSoundFont(e) ? e : nullptr;
    }
    // The built instrument of a preset of `e` (freed at the end of the test).
    Instrument *instrument(SoundFontEntry *e, int bank, int preset, int key = -1,
                             const FontBuildParams &p = testParams()) {
        const FontPresetEntry *entry = findFontPreset(e, bank, preset, key, -1);
        if (!entry) return nullptr;
        Instrument *ip = buildFontInstrument(e, entry, p);
        if (ip) built_.push_back(ip);
        return ip;
    }
    int entryCount(const SoundFontEntry *e, int bank, int preset) {
        int n = 0;
        for (const FontPresetEntry *b : e->presets)
            for (const FontPresetEntry *x = b; x; x = x->next)
                if (x->bank == bank && x->preset == preset) n++;
        return n;
    }

    ScratchDir dir_;
    std::vector<Instrument *> built_;
};

}  // namespace sftest
