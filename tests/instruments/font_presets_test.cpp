// SoundFont presets into instruments: the layers of small banks in engine
// units, percussion keys, exclusions and orders, how preset and instrument
// values combine, shared data, sample modes, filters and the version-1 units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "instruments/bank_maps.h"
#include "log_capture.h"
#include "own_instruments.h"
#include "sf_fixture.h"

using namespace sftest;

namespace {

// The tests here turn small banks described in memory into SoundFont files, load them through the
// font registry and check the outcome at one of two depths. findFontPreset gives the layers as
// they stand after loading, with root key, tuning and gain; instrument() gives the finished
// samples with their data, loops and envelope rates. Two tests skip the registry and call
// fontLowpass or version1Value directly. The registry is shared state, so a test that loads a
// second bank empties it first, and pointers taken from the first bank must not be used after
// that.
class FontPresets : public FontFixture {};

TEST_F(FontPresets, LayersInEngineUnits) {
    SoundFontEntry *e = load(fixtureBank());
    ASSERT_NE(e, nullptr);
    Instrument *lead = instrument(e, 0, 0);
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->kind, INSTR_FONT);
    EXPECT_STREQ(lead->title, "Lead");
    // Root A (69) with no correction; the loop 100..900 of 1000 points; loop,
    // hold and envelope on; the slow attack (-1200 timecents, 500 ms) and the
    // 1 s release; pan 0 maps to 63.
    EXPECT_EQ(dumpInstrument(lead),
              "vel 0-127 freq 8176-12543854 root 440000 rate 44100 loop 100-900 end 1000 mode 0x65 pan 63 fixed 0 "
              "gain 1.0000 levels 255/250/250/5/4/4 rates 2134244/3487327/177853707/1067122/838860800/838860800 "
              "trem 0/0 vib 0/0 own\n");

    // Two velocity layers over one looped sample: one copy of the data.
    Instrument *split = instrument(e, 0, 1);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(dumpInstrument(split),
              "vel 0-63 freq 8176-12543854 root 440000 rate 44100 loop 100-900 end 1000 mode 0x65 pan 63 fixed 0 "
              "gain 0.7951 levels 255/250/250/5/4/4 rates 177853707/3487327/177853707/177853707/838860800/838860800 "
              "trem 0/0 vib 0/0 own\n"
              "vel 64-127 freq 8176-12543854 root 440000 rate 44100 loop 100-900 end 1000 mode 0x65 pan 63 fixed 0 "
              "gain 1.0000 levels 255/250/250/5/4/4 rates 177853707/3487327/177853707/177853707/838860800/838860800 "
              "trem 0/0 vib 0/0 shared\n");
    // Equal pointers, not just equal contents, show that no second copy was made; the dump marks
    // the borrowing layer as shared.
    EXPECT_EQ(split->samples[1].pcm, split->samples[0].pcm);

    // The stereo pair: left first (it lies first in the file), panned hard.
    Instrument *stereo = instrument(e, 0, 2);
    ASSERT_NE(stereo, nullptr);
    ASSERT_EQ(stereo->sampleCount, 2);
    EXPECT_EQ(stereo->samples[0].pan, 0);
    EXPECT_EQ(stereo->samples[1].pan, 127);
    // The first data point tells which channel this layer plays, which the pan alone would not
    // prove.
    EXPECT_EQ(stereo->samples[0].pcm[0], fixtureBank().samples[LEFT].data[0]);
    // Positions are fixed point with 12 fraction bits, so the shift gives whole sample points.
    EXPECT_EQ(stereo->samples[0].dataEnd >> 12, 500);
    EXPECT_EQ(stereo->samples[1].ownsPcm, 1) << "the right channel has data of its own";
}

TEST_F(FontPresets, TheDataIsTheSampleWithAGuardPoint) {
    SoundFontEntry *e = load(fixtureBank());
    Instrument *ip = instrument(e, 0, 0);
    ASSERT_NE(ip, nullptr);
    const Bank bank = fixtureBank();
    const std::vector<int16_t> &data = bank.samples[SINE].data;
    const Sample &s = ip->samples[0];
    ASSERT_EQ(s.dataEnd >> 12, 1000);
    // memcmp counts bytes, hence two per 16-bit point. The length was asserted first, so the
    // comparison stays inside the converted data.
    EXPECT_EQ(0, memcmp(s.pcm, data.data(), 2 * data.size()));
    // Index 1000 lies one past the last real point and repeats it, so reading the neighbour of
    // point 999 gives a sensible value.
    EXPECT_EQ(s.pcm[1000], s.pcm[999]);
}

TEST_F(FontPresets, APercussionPresetHasAnEntryPerKey) {
    SoundFontEntry *e = load(fixtureBank());
    EXPECT_EQ(entryCount(e, 128, 0), 47);  // keys 35..81
    for (int key = 35; key <= 81; key++) {
        // Percussion entries are looked up by key, while melodic ones are asked for with key -1.
        // The last argument is the order, and -1 accepts whichever order the entry has.
        const FontPresetEntry *entry = findFontPreset(e, 128, 0, key, -1);
        ASSERT_NE(entry, nullptr) << key;
        ASSERT_EQ(entry->layerCount, 1);
        EXPECT_EQ(entry->layers->sample.fixedNote, key);
    }
    EXPECT_EQ(findFontPreset(e, 128, 0, 34, -1), nullptr);
    EXPECT_EQ(findFontPreset(e, 128, 0, 82, -1), nullptr);
    // A drum does not loop and plays its key: its data is converted once to
    // that key at the output rate (200 samples at middle C become 565 at key 42),
    // and it then answers every key.
    Instrument *hat = instrument(e, 128, 0, 42);
    ASSERT_NE(hat, nullptr);
    // Key 42 lies 18 semitones below middle C, so the data is stretched by 2^(18/12) = 2.828: 200
    // points give 565.7, cut to 565. The root becomes 92.499 Hz, the pitch of key 42.
    EXPECT_EQ(dumpInstrument(hat),
              "vel 0-127 freq 8176-12543854 root 92499 rate 44100 loop 0-0 end 565 mode 0x01 pan 63 fixed 42 "
              "gain 1.0000 levels 255/250/0/5/4/4 rates 177853707/3487327/174366379/177853707/838860800/838860800 "
              "trem 0/0 vib 0/0 own\n");
    EXPECT_NE(findBank(1, 0), nullptr);
}

// An exclusive class stays with the layers of its kit: the drum set's
// exclusive-note groups, which patch drums follow too, get nothing.
TEST_F(FontPresets, ExclusiveClassesStayWithTheirKitsLayers) {
    SoundFontEntry *e = load(fixtureBank());
    SoundFontEntry *other = load(fixtureBank(), "other.sf2");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(findBank(1, 0)->exclusiveGroups, nullptr);
    const Sample &hat = instrument(e, 128, 0, 42)->samples[0];
    EXPECT_EQ(hat.exclusiveClass, 1);
    for (int key = 35; key <= 81; key++) {
        const Sample &s = instrument(e, 128, 0, key)->samples[0];
        EXPECT_EQ(s.exclusiveClass, key >= 42 && key <= 46 ? 1 : 0) << key;
        if (s.exclusiveClass) {
            EXPECT_EQ(s.exclusiveKit, hat.exclusiveKit) << key;
        }
    }
    // The same kit of another bank is a kit of its own.
    EXPECT_NE(instrument(other, 128, 0, 46)->samples[0].exclusiveKit, hat.exclusiveKit);
    EXPECT_EQ(instrument(e, 0, 0)->samples[0].exclusiveClass, 0);
}

// Two players keep their instrument state apart: each has its own banks,
// program base, bank maps, SoundFont list and kit numbers, so a bank numbers
// its kits the same in a fresh player whatever another player built before.
TEST_F(FontPresets, TwoPlayersKeepTheirInstrumentStateApart) {
    ASSERT_NE(load(fixtureBank()), nullptr);  // the default player's kits come first
    const std::string path = write("own.sf2", build(fixtureBank()));
    OwnInstruments players[2];
    int32_t kits[2] = {};
    for (int p = 0; p < 2; p++) {
        PlayerBinding bound(players[p].parts);
        EXPECT_EQ(soundFontList(), nullptr) << p;
        EXPECT_EQ(findBank(0, 7), nullptr) << p;
        EXPECT_EQ(programBase(), 0) << p;
        int set = 0, index = 2;
        EXPECT_EQ(mapInstrument(MAP_SC55, &set, &index), 0) << p;
        programBase() = 5 + p;
        ensureBank(0, 7);
        setMapEntry(MAP_SC55, 0, 2, 3, 4);
        SoundFontEntry *e = addSoundFont(path.c_str(), -1, -1, -1, -1);
        ASSERT_TRUE(initSoundFont(e)) << p;
        kits[p] = instrument(e, 128, 0, 42)->samples[0].exclusiveKit;
    }
    EXPECT_EQ(kits[0], kits[1]);
    EXPECT_EQ(programBase(), 0) << "the default player's base is its own";
    EXPECT_EQ(findBank(0, 7), nullptr);
    int set = 0, index = 2;
    EXPECT_EQ(mapInstrument(MAP_SC55, &set, &index), 0);
    EXPECT_STRNE(soundFontList()->fileName, path.c_str());
    for (int p = 0; p < 2; p++) {
        PlayerBinding bound(players[p].parts);
        EXPECT_EQ(programBase(), 5 + p);
        EXPECT_STREQ(soundFontList()->fileName, path.c_str());
        EXPECT_EQ(soundFontList()->next, nullptr);
        releaseAllInstruments(0);
        freeSoundFontRegistry();
    }
}

TEST_F(FontPresets, ExclusionsRemoveAPresetOrOneKey) {
    std::string path = write("test.sf2", build(fixtureBank()));
    SoundFontEntry *e = addSoundFont(path.c_str(), -1, -1, -1, -1);
    // Exclusions are set after the font is registered and before initSoundFont builds its presets,
    // which is why this test does the steps of loading by hand. Key -1 stands for the whole
    // preset.
    excludeFontPreset(0, 1, -1);     // the whole of preset 1
    excludeFontPreset(128, 0, 36);   // one key of drum kit 0
    ASSERT_TRUE(initSoundFont(e));
    EXPECT_EQ(findFontPreset(e, 0, 1, -1, -1), nullptr);
    EXPECT_NE(findFontPreset(e, 0, 0, -1, -1), nullptr);
    EXPECT_EQ(findFontPreset(e, 128, 0, 36, -1), nullptr);
    EXPECT_NE(findFontPreset(e, 128, 0, 35, -1), nullptr);
    EXPECT_NE(findFontPreset(e, 128, 0, 37, -1), nullptr);
    // The drum kit had 47 entries, and exactly one has gone.
    EXPECT_EQ(entryCount(e, 128, 0), 46);
}

TEST_F(FontPresets, OrderRulesAndTheFilesOrder) {
    std::string path = write("test.sf2", build(fixtureBank()));
    SoundFontEntry *e = addSoundFont(path.c_str(), 0, -1, -1, -1);
    // The file is registered with order 0, and this rule gives order 1 to preset 0 alone. It is in
    // place before initSoundFont, so the entries carry their final order once loaded.
    setFontPresetOrder(0, 0, -1, 1);
    ASSERT_TRUE(initSoundFont(e));
    EXPECT_EQ(findFontPreset(e, 0, 0, -1, -1)->order, 1);
    EXPECT_EQ(findFontPreset(e, 0, 1, -1, -1)->order, 0);
    // A lookup that names an order matches only entries of that order, so preset 0 is no longer
    // found under the file's own.
    EXPECT_EQ(findFontPreset(e, 0, 0, -1, 0), nullptr);
    EXPECT_NE(findFontPreset(e, 0, 0, -1, 1), nullptr);
}

// A bank of one preset over one instrument zone, for the generator tests.
Bank onePreset(std::vector<Gen> presetZone, std::vector<Gen> instrumentZone, SampleDef s = {"Wave", triangle(600, 60, 10000)}) {
    Bank b;
    // Zero counts as not set here, so a loop starting at point 0 cannot be requested through this
    // helper. The defaults 100 and 500 fit the usual wave of 600 points.
    s.loopStart = s.loopStart ? s.loopStart : 100;
    s.loopEnd = s.loopEnd ? s.loopEnd : 500;
    b.samples = {s};
    // The SoundFont format wants the sample ID last in an instrument zone and the instrument last
    // in a preset zone, as generators after them are ignored. Appending them here keeps that order
    // whatever the caller passes; the lists are copies, so the caller's own stay unchanged.
    instrumentZone.push_back(gen(GEN_SAMPLE_ID, 0));
    presetZone.push_back(gen(GEN_INSTRUMENT, 0));
    b.instruments = {{"I", {{instrumentZone}}}};
    b.presets = {{"P", 0, 0, {{presetZone}}}};
    return b;
}

TEST_F(FontPresets, PresetValuesAddToInstrumentValuesOrReplaceThem) {
    // Coarse tune +1 on the preset and +2 on the instrument add up to +3;
    // overriding root keys 57 (preset) and 50 (instrument): the preset's wins.
    SoundFontEntry *e = load(onePreset({gen(GEN_COARSE_TUNE, 1), gen(GEN_OVERRIDING_ROOT_KEY, 57)},
                                       {gen(GEN_COARSE_TUNE, 2), gen(GEN_OVERRIDING_ROOT_KEY, 50)}));
    const FontLayer *l = findFontPreset(e, 0, 0, -1, -1)->layers;
    EXPECT_EQ(l->rootKey, 57);
    EXPECT_EQ(l->tuneCents, 300);
    // Tuning up lowers the root: the data then counts as recorded lower and is stepped through
    // faster for the same note. 440 Hz * 2^((54 - 69) / 12) gives 184.997 Hz.
    EXPECT_EQ(l->sample.freqRoot, 184997) << "key 57 three semitones up: the root of key 54";
}

TEST_F(FontPresets, RangesIntersectAndInvalidRangesDropTheZone) {
    SoundFontEntry *e = load(onePreset({range(GEN_KEY_RANGE, 40, 90)}, {range(GEN_KEY_RANGE, 60, 100)}));
    const FontLayer *l = findFontPreset(e, 0, 0, -1, -1)->layers;
    // The higher of the two lows and the lower of the two highs remain: 40..90 with 60..100 gives
    // 60..90.
    EXPECT_EQ(l->keyLow, 60);
    EXPECT_EQ(l->keyHigh, 90);
    freeSoundFontRegistry();
    // Here the same rule would give 60..30, an empty range, so the only zone goes and with it the
    // preset.
    e = load(onePreset({range(GEN_KEY_RANGE, 0, 30)}, {range(GEN_KEY_RANGE, 60, 100)}), "b.sf2");
    EXPECT_EQ(findFontPreset(e, 0, 0, -1, -1), nullptr) << "ranges that do not meet leave nothing to play";
}

TEST_F(FontPresets, TuningFromPitchCorrectionFineTuneAndScale) {
    // One instrument zone with the sample's pitch correction in cents, and the expected root key,
    // total tuning in cents and root frequency in thousandths of a hertz.
    struct Case {
        std::vector<Gen> inst;
        int correction;
        int root;
        int tune;
        int32_t freqRoot;
    };
    // Scale tuning 50 halves the coarse tune of 200 cents to 100, so the root falls one semitone
    // to key 59, 246.942 Hz. A modulation envelope of 1200 cents that sustains at half (500 of
    // 1000) counts as a steady 600 cents, which takes the root down to key 54.
    const Case cases[] = {
        {{}, 0, 60, 0, 261626},
        {{gen(GEN_FINE_TUNE, -50)}, 0, 60, -50, 269292},   // half a semitone down: a higher root
        {{}, 25, 60, 25, 257875},                           // +25 cents: a lower root
        {{gen(GEN_SCALE_TUNING, 50), gen(GEN_COARSE_TUNE, 2)}, 0, 60, 100, 246942},
        {{gen(GEN_MOD_ENV_TO_PITCH, 1200), gen(GEN_MOD_ENV_SUSTAIN, 500)}, 0, 60, 600, 184997},
        // LFO depths swing around the pitch and leave the root alone.
        {{gen(GEN_VIB_LFO_TO_PITCH, 100), gen(GEN_MOD_LFO_TO_PITCH, 50)}, 0, 60, 0, 261626},
    };
    int n = 0;
    for (const Case &c : cases) {
        SampleDef s{"Wave", triangle(600, 60, 10000)};
        s.pitch = 60;
        s.correction = static_cast<int8_t>(c.correction);
        // n is raised here, before the checks print it, so a failure message numbers the cases
        // from 1 while the file names start at t0.
        SoundFontEntry *e = load(onePreset({}, c.inst, s), "t" + std::to_string(n++) + ".sf2");
        const FontLayer *l = findFontPreset(e, 0, 0, -1, -1)->layers;
        EXPECT_EQ(l->rootKey, c.root) << n;
        EXPECT_EQ(l->tuneCents, c.tune) << n;
        EXPECT_EQ(l->sample.freqRoot, c.freqRoot) << n;
        // Each case starts from an empty registry, so the lookup cannot find the preset of the
        // case before, which has the same numbers.
        freeSoundFontRegistry();
    }
}

TEST_F(FontPresets, UnpitchedSamplesPlayAsKeySixty) {
    SampleDef s{"Noise", triangle(600, 60, 10000)};
    // The SoundFont format uses 255 to mark a sound without pitch and asks for key 60 in its
    // place, which is 261.626 Hz.
    s.pitch = 255;
    SoundFontEntry *e = load(onePreset({}, {}, s));
    EXPECT_EQ(findFontPreset(e, 0, 0, -1, -1)->layers->sample.freqRoot, 261626);
}

TEST_F(FontPresets, SampleModesThreeEndsAtTheLoopEnd) {
    SoundFontEntry *e = load(onePreset({}, {gen(GEN_SAMPLE_MODES, 3)}));
    Instrument *ip = instrument(e, 0, 0);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->samples[0].loopEnd >> 12, 500);
    // Mode 3 in the format loops while the key is held and then plays the rest. The engine's data
    // stops at the loop end instead, so the 100 points after it are dropped.
    EXPECT_EQ(ip->samples[0].dataEnd >> 12, 500);
    EXPECT_TRUE(ip->samples[0].modeFlags & SMODE_LOOP);
    freeSoundFontRegistry();
    e = load(onePreset({}, {gen(GEN_SAMPLE_MODES, 0)}), "b.sf2");
    ip = instrument(e, 0, 0);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->samples[0].dataEnd >> 12, 600);
    // The flags are compared as a whole, so a stray loop, hold or envelope bit fails the test.
    EXPECT_EQ(ip->samples[0].modeFlags, SMODE_WIDE) << "no loop: no envelope either";
}

TEST_F(FontPresets, AddressOffsetsMoveTheSampleInsideTheData) {
    SoundFontEntry *e = load(onePreset({}, {gen(GEN_START_OFFSET, 10), gen(GEN_END_OFFSET, -20),
                                            gen(GEN_LOOP_START_OFFSET, 5), gen(GEN_SAMPLE_MODES, 1)}));
    Instrument *ip = instrument(e, 0, 0);
    ASSERT_NE(ip, nullptr);
    // The kept data runs from point 10 to 600 - 20 = 580, which is 570 points. Loop points count
    // from the new start: 100 + 5 - 10 = 95 and 500 - 10 = 490.
    EXPECT_EQ(ip->samples[0].dataEnd >> 12, 570);
    EXPECT_EQ(ip->samples[0].loopBegin >> 12, 95);
    EXPECT_EQ(ip->samples[0].loopEnd >> 12, 490);
    EXPECT_EQ(ip->samples[0].pcm[0], triangle(600, 60, 10000)[10]);
}

TEST_F(FontPresets, DataIsSharedOnlyWithALenderThatCoversIt) {
    // Two looping layers over the same data: the second, which plays further
    // into it (sample modes 1 against 3), cannot borrow the shorter copy.
    Bank b = onePreset({}, {range(GEN_VEL_RANGE, 0, 63), gen(GEN_SAMPLE_MODES, 3)});
    // The zone is added after the helper has run, so it must name its sample itself, again as the
    // last generator.
    b.instruments[0].zones.push_back({{range(GEN_VEL_RANGE, 64, 127), gen(GEN_SAMPLE_MODES, 1), gen(GEN_SAMPLE_ID, 0)}});
    SoundFontEntry *e = load(b);
    Instrument *ip = instrument(e, 0, 0);
    ASSERT_NE(ip, nullptr);
    ASSERT_EQ(ip->sampleCount, 2);
    EXPECT_EQ(ip->samples[0].dataEnd >> 12, 500);
    // Mode 1 keeps the full 600 points, while the first layer's copy ends at its loop end, 500.
    // Borrowing it would leave the second layer 100 points short.
    EXPECT_EQ(ip->samples[1].dataEnd >> 12, 600);
    EXPECT_EQ(ip->samples[1].ownsPcm, 1);
    EXPECT_NE(ip->samples[1].pcm, ip->samples[0].pcm);
}

TEST_F(FontPresets, FilterOnlyWithTheCutoffOption) {
    Bank b = onePreset({}, {gen(GEN_FILTER_FC, 8000), gen(GEN_FILTER_Q, 100)});
    SoundFontEntry *plain = load(b, "plain.sf2");
    // The bank does ask for a filter, but loaded with default options the layer carries zeros and
    // its data is left unfiltered.
    EXPECT_EQ(findFontPreset(plain, 0, 0, -1, -1)->layers->cutoffHz, 0);
    EXPECT_EQ(findFontPreset(plain, 0, 0, -1, -1)->layers->resonance, 0.0);
    freeSoundFontRegistry();
    // The two middle options, both 1 here, turn on the filter values that the plain load ignored.
    SoundFontEntry *filtered = load(b, "filtered.sf2", -1, 1, 1, -1);
    const FontLayer *l = findFontPreset(filtered, 0, 0, -1, -1)->layers;
    EXPECT_EQ(l->cutoffHz, 830);  // 8.176 Hz * 2^(8000 / 1200)
    EXPECT_NEAR(l->resonance, 0.7783, 1e-4);  // 10^(100 / 400) - 1
    Instrument *ip = instrument(filtered, 0, 0);
    ASSERT_NE(ip, nullptr);
    // A 735 Hz triangle passes; its harmonics above 827 Hz are damped.
    const std::vector<int16_t> in = triangle(600, 60, 10000);
    // The sum of steps between neighbouring points measures how steep the wave is, so it falls
    // when harmonics are damped. It must drop by more than a tenth. Counting starts at point 300,
    // well away from the beginning of the data.
    double before = 0, after = 0;
    for (int i = 300; i < 600; i++) {
        before += std::abs(in[i] - in[i - 1]);
        after += std::abs(ip->samples[0].pcm[i] - ip->samples[0].pcm[i - 1]);
    }
    EXPECT_LT(after, before * 0.9);
}

TEST_F(FontPresets, LowpassLeavesDataAloneAtOrAboveHalfTheRate) {
    LogCapture log;
    std::vector<int16_t> data = triangle(100, 10, 5000), copy = data;
    fontLowpass(data.data(), 100, 30000, 0.0, 44100);
    EXPECT_EQ(data, copy);
    // Both cutoffs lie above half the rate, 22050 Hz, and change nothing. Only 100000 also exceeds
    // twice the rate, 88200 Hz, so just this call logs the message and the count below is one.
    fontLowpass(data.data(), 100, 100000, 0.0, 44100);
    EXPECT_EQ(data, copy);
    EXPECT_EQ(log.count("Lowpass: center freq must be < data rate * 2"), 1);
}

TEST_F(FontPresets, AttenuationAndTheFilesAmplification) {
    // Attenuation is in tenths of a decibel, so 1000 is 100 dB. That would be a factor of 0.00001,
    // but the gain must be exactly zero: such a layer counts as silent.
    SoundFontEntry *e = load(onePreset({}, {gen(GEN_ATTENUATION, 1000)}), "silent.sf2", -1, -1, -1, 50);
    EXPECT_EQ(findFontPreset(e, 0, 0, -1, -1)->layers->sample.gain, 0.0);
    freeSoundFontRegistry();
    // The last option is the file's amplification in percent, so 50 halves the full gain of 1.
    e = load(onePreset({}, {}), "half.sf2", -1, -1, -1, 50);
    EXPECT_DOUBLE_EQ(findFontPreset(e, 0, 0, -1, -1)->layers->sample.gain, 0.5);
}

TEST_F(FontPresets, VibratoAndTremoloRunAtTheBanksRates) {
    // Vibrato 50 cents at 4.088 Hz (-1200 cents from 8.176 Hz), tremolo 6 dB
    // at the default 8.176 Hz.
    SoundFontEntry *e = load(onePreset({}, {gen(GEN_VIB_LFO_TO_PITCH, 50), gen(GEN_VIB_LFO_FREQ, -1200),
                                            gen(GEN_MOD_LFO_TO_VOLUME, 60)}));
    Instrument *ip = instrument(e, 0, 0);
    ASSERT_NE(ip, nullptr);
    const Sample &s = ip->samples[0];
    EXPECT_EQ(s.vibDepth, 32);        // 50 cents in 1/64 semitones
    // The quotient is 168.56, and the fraction is dropped rather than rounded.
    EXPECT_EQ(s.vibStepSamples, 168);  // 44100 / (64 steps * 4.088 Hz)
    EXPECT_EQ(s.tremDepth, 64);
    EXPECT_EQ(s.tremPhaseStep, 267);  // 32768 units per cycle, 8.176 cycles a second, a step per 44 samples
    // A negative tremolo depth swings the same amount.
    freeSoundFontRegistry();
    e = load(onePreset({}, {gen(GEN_MOD_LFO_TO_VOLUME, -60)}), "neg.sf2");
    EXPECT_EQ(findFontPreset(e, 0, 0, -1, -1)->layers->sample.tremDepth, 64);
}

TEST_F(FontPresets, ReleaseOverrideReplacesTheBanksRelease) {
    playerSettings().releaseOverride = 200;
    SoundFontEntry *e = load(fixtureBank());
    playerSettings().releaseOverride = 0;
    EXPECT_DOUBLE_EQ(findFontPreset(e, 0, 0, -1, -1)->layers->releaseMs, 200.0);
}

TEST_F(FontPresets, ROMSamplesMakeNoLayers) {
    LogCapture log;
    SampleDef s{"Rom", triangle(600, 60, 10000)};
    // In the format, bit 0x8000 marks a sample that lives in the sound card's ROM, and 1 means
    // mono. The file holds no data to play for it, so the preset ends up without layers and is not
    // entered.
    s.type = 0x8001;
    SoundFontEntry *e = load(onePreset({}, {}, s));
    EXPECT_EQ(findFontPreset(e, 0, 0, -1, -1), nullptr);
    EXPECT_EQ(log.count("preset 0 is ROM sample: 0x8001"), 1);
}

TEST_F(FontPresets, TheFirstOfTwoPresetsWithOneNumberServesIt) {
    Bank b = fixtureBank();
    // The duplicate points to the stereo instrument, which has two layers. Replacing the first
    // preset would show a count of 2 and merging would show 3, so a count of 1 proves that the
    // first stands alone.
    b.presets.insert(b.presets.begin() + 1, PresetDef{"Again", 0, 0, {{{gen(GEN_INSTRUMENT, STEREO)}}}});
    SoundFontEntry *e = load(b);
    const FontPresetEntry *entry = findFontPreset(e, 0, 0, -1, -1);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(e->presetNames[entry->nameIndex], "Lead");
    EXPECT_EQ(entry->layerCount, 1) << "the layers of the two presets are not mixed";
}

TEST_F(FontPresets, APresetOfDozensOfZones) {
    // Forty key splits, each over a sample of its own, listed from the top
    // key down: the layers come out in the order of their data in the file.
    Bank b;
    InstDef inst{"Splits", {}};
    for (int i = 0; i < 40; i++) {
        SampleDef s{"S" + std::to_string(i), triangle(100 + i, 20, 1000 + 100 * i)};
        b.samples.push_back(s);
        int k = 39 - i;
        inst.zones.push_back({{range(GEN_KEY_RANGE, 3 * k, 3 * k + 2), gen(GEN_SAMPLE_ID, 39 - k)}});
    }
    b.instruments = {inst};
    b.presets = {{"Splits", 0, 0, {{{gen(GEN_INSTRUMENT, 0)}}}}};
    SoundFontEntry *e = load(b);
    Instrument *ip = instrument(e, 0, 0);
    ASSERT_NE(ip, nullptr);
    ASSERT_EQ(ip->sampleCount, 40);
    for (int i = 0; i < 40; i++) {
        const Sample &s = ip->samples[i];
        EXPECT_EQ(s.dataEnd >> 12, 100 + i);
        int k = 39 - i;
        EXPECT_EQ(s.freqLow, playerSettings().freqTable[3 * k]) << i;
        EXPECT_EQ(s.freqHigh, playerSettings().freqTable[3 * k + 2]) << i;
        EXPECT_EQ(s.ownsPcm, 1);
    }
}

TEST_F(FontPresets, AVersionOneRootKeyAndTuning) {
    // Root key 61 and a half, kept by version 1 in its generator 55: key 62
    // played 50 cents up.
    Bank b = onePreset({}, {gen(GEN_ROOT_KEY_V1, 6150)});
    b.version = 1;
    b.sampleNames = true;
    SoundFontEntry *e = load(b);
    const FontLayer *l = findFontPreset(e, 0, 0, -1, -1)->layers;
    // The generator holds hundredths of a key: 61.50 goes up to key 62, and 50 cents of upward
    // tuning bring the root back down to 61.5.
    EXPECT_EQ(l->rootKey, 62);
    EXPECT_EQ(l->tuneCents, 50);
    EXPECT_EQ(l->sample.freqRoot, 285305);  // 277183 (key 61) * 2^(1/24)
}

// A generator number, its raw version-1 value and the value expected in SoundFont 2 units.
struct V1Case {
    int gen;
    int value;
    int expected;
};

TEST(FontVersion1, ValuesInSoundFont2Units) {
    // Times change from milliseconds to timecents, 1200 * log2(seconds): 1000 gives 0 and 2000
    // gives 1200. A time of 0 is taken as 1 ms, as its logarithm would not exist, which gives
    // -11958. Pan 64 is 64 * 1000 / 127 - 500 = 3.9, cut to 3. Attenuation runs the other way
    // round in version 1, where 127 is full level.
    const V1Case cases[] = {
        {GEN_FILTER_FC, 127, 14400},  {GEN_FILTER_FC, 10, 4956},     {GEN_FILTER_Q, 5, 7},
        {GEN_CHORUS_SEND, 128, 500},  {GEN_PAN, 0, -500},            {GEN_PAN, 127, 500},
        {GEN_PAN, 64, 3},             {GEN_ATTENUATION, 0, 1000},    {GEN_ATTENUATION, 127, 0},
        {GEN_ATTENUATION, 64, 595},   {GEN_SCALE_TUNING, 1, 50},     {GEN_SCALE_TUNING, 0, 100},
        {GEN_VOL_ENV_ATTACK, 1000, 0}, {GEN_VOL_ENV_RELEASE, 2000, 1200}, {GEN_VOL_ENV_DECAY, 0, -11958},
        {GEN_KEY_TO_VOL_ENV_HOLD, 10, 55}, {GEN_MOD_LFO_FREQ, 0, -725}, {GEN_VIB_LFO_FREQ, 0, -15600},
        {GEN_VIB_LFO_FREQ, 100, 47},  {GEN_VIB_LFO_TO_PITCH, 64, 600}, {GEN_MOD_LFO_TO_FILTER, 64, 3600},
        {GEN_MOD_ENV_TO_FILTER, 32, 3600}, {GEN_MOD_LFO_TO_VOLUME, 64, 120}, {GEN_MOD_ENV_SUSTAIN, 96, 0},
        {GEN_MOD_ENV_SUSTAIN, 48, 500}, {GEN_VOL_ENV_SUSTAIN, 100, 0}, {GEN_VOL_ENV_SUSTAIN, 0, 1000},
        {GEN_COARSE_TUNE, 3, 3},
    };
    for (const V1Case &c : cases) EXPECT_EQ(version1Value(c.gen, c.value), c.expected) << c.gen << " " << c.value;
}

TEST_F(FontPresets, AVersionOneBankPlaysWithItsLoopPointsMoved) {
    Bank b = fixtureBank();
    b.version = 1;
    b.minor = 0;
    b.sampleNames = true;
    SoundFontEntry *e = load(b);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->version, 1);
    Instrument *ip = instrument(e, 0, 0);
    ASSERT_NE(ip, nullptr);
    // The same bank read as version 2 loops over 100..900, so version 1 moves the start by one
    // point and the end by two.
    EXPECT_EQ(ip->samples[0].loopBegin >> 12, 101);
    EXPECT_EQ(ip->samples[0].loopEnd >> 12, 902);
    EXPECT_EQ(ip->samples[0].freqRoot, 261626) << "version 1 samples are recorded at key 60";
    // The attack of the global zone, -1200 read as a version-1 time: 1 ms at least.
    EXPECT_EQ(ip->samples[0].envRate[0], 177853707);
}

}  // namespace
