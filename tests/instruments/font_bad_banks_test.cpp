// Banks that are broken in the ways real files are: indexes beyond their
// tables, samples outside the data, loops outside the sample, no samples,
// rates of zero, instruments that name instruments, and truncation anywhere.
// The preset concerned fails with a message; the rest of the bank works.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "sf_fixture.h"

using namespace sftest;

namespace {

class FontBadBanks : public FontFixture {};

TEST_F(FontBadBanks, IndexesOutsideTheTablesFailOnlyTheirPreset) {
    struct Case {
        const char *what;
        void (*breakIt)(Bank &);
        const char *message;
    };
    const Case cases[] = {
        {"instrument index", [](Bank &b) { b.presets[1].zones[0].gens[0] = gen(GEN_INSTRUMENT, 99); },
         "test.sf2: preset 1 (Split): instrument 99 beyond the 4 instruments"},
        {"the terminal instrument", [](Bank &b) { b.presets[1].zones[0].gens[0] = gen(GEN_INSTRUMENT, 4); },
         "test.sf2: preset 1 (Split): instrument 4 beyond the 4 instruments"},
        {"sample index",
         [](Bank &b) {
             for (Zone &z : b.instruments[SPLIT].zones) z.gens.back() = gen(GEN_SAMPLE_ID, 300);
         },
         "test.sf2: preset 1 (Split): sample 300 beyond the 5 samples"},
        {"sample outside the data",
         [](Bank &b) {
             for (Zone &z : b.instruments[SPLIT].zones) z.gens.insert(z.gens.begin(), gen(GEN_END_COARSE, 100));
         },
         "test.sf2: preset 1 (Split): sample Sine (0..3277800) lies outside the 2384 sample points of the bank"},
        {"negative start",
         [](Bank &b) {
             for (Zone &z : b.instruments[SPLIT].zones) z.gens.insert(z.gens.begin(), gen(GEN_START_OFFSET, -5));
         },
         "test.sf2: preset 1 (Split): sample Sine (-5..1000) lies outside the 2384 sample points of the bank"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bank bank = fixtureBank();
        c.breakIt(bank);
        LogCapture log;
        SoundFontEntry *e = load(bank);
        ASSERT_NE(e, nullptr);
        EXPECT_GE(log.countContaining(c.message), 1) << log.all();
        EXPECT_EQ(findFontInstrument(0, 0, 1, -1), nullptr);
        Instrument *lead = findFontInstrument(0, 0, 0, -1);
        EXPECT_NE(lead, nullptr);
        freeInstrument(lead);
        freeSoundFontRegistry();
    }
}

TEST_F(FontBadBanks, RatesOfZeroAndLoopsOutsideTheSample) {
    Bank bank = fixtureBank();
    bank.samples[CLICK].rate = 0;
    bank.samples[SINE].loopEnd = 5000;  // beyond the 1000 points of the sample
    LogCapture log;
    SoundFontEntry *e = load(bank);
    ASSERT_NE(e, nullptr);
    EXPECT_GE(log.countContaining("test.sf2: preset 3 (Drums): sample Click has a rate of 0 Hz"), 1) << log.all();
    EXPECT_EQ(findFontPreset(e, 128, 0, 36, -1), nullptr);
    // The loop end is cut back to the sample's end, where it still makes a loop.
    Instrument *lead = instrument(e, 0, 0);
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->samples[0].loopEnd >> 12, 1000);
    // A loop start beyond the end does not.
    freeSoundFontRegistry();
    bank.samples[SINE].loopStart = 1200;
    e = load(bank, "b.sf2");
    EXPECT_GE(log.countContaining("loop 1200..1000 of sample Sine outside its data, not looped"), 1) << log.all();
    lead = instrument(e, 0, 0);
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->samples[0].modeFlags & (SMODE_LOOP | SMODE_ENVELOPE), 0);
    EXPECT_EQ(lead->samples[0].dataEnd >> 12, 1000);
}

TEST_F(FontBadBanks, ABankWithoutSamples) {
    Bank bank = fixtureBank();
    Bytes eos;
    putName(eos, "EOS");
    for (int i = 0; i < 26; i++) eos.push_back(0);
    bank.replace["shdr"] = eos;
    bank.replace["smpl"] = Bytes{};
    LogCapture log;
    SoundFontEntry *e = load(bank);
    ASSERT_NE(e, nullptr);
    for (int p = 0; p < 3; p++) EXPECT_EQ(findFontInstrument(0, 0, p, -1), nullptr);
    EXPECT_EQ(findFontInstrument(0, 128, 0, 36), nullptr);
    EXPECT_TRUE(log.texts(MSG_ERROR).empty()) << log.all();
}

TEST_F(FontBadBanks, InstrumentsThatNameInstruments) {
    // Instrument 0 gets a zone naming instrument 0 itself: the walk goes in
    // once more (a second layer) and stops at its depth limit with the line
    // on standard error; the layers made so far stand.
    Bank bank = fixtureBank();
    bank.instruments[LEAD].zones.push_back({{gen(GEN_INSTRUMENT, LEAD)}});
    testing::internal::CaptureStderr();
    SoundFontEntry *e = load(bank);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(e, nullptr);
    EXPECT_NE(err.find("parse_layer: too deep instrument level\n"), std::string::npos) << err;
    const FontPresetEntry *lead = findFontPreset(e, 0, 0, -1, -1);
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->layerCount, 2);
}

TEST_F(FontBadBanks, AZoneWithoutASampleIsPassedOver) {
    // A key-range-only zone between two sample zones: the zones after it
    // still make layers, and nothing is walked twice.
    Bank bank = fixtureBank();
    auto &zones = bank.instruments[SPLIT].zones;
    zones.insert(zones.begin() + 1, Zone{{range(GEN_KEY_RANGE, 0, 60)}});
    testing::internal::CaptureStderr();
    SoundFontEntry *e = load(bank);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(findFontPreset(e, 0, 1, -1, -1)->layerCount, 2);
}

TEST_F(FontBadBanks, SamplesMarkedCompressedThatHoldNoVorbisFailTheirInstrument) {
    Bank bank = fixtureBank();
    bank.samples[SINE].type = 0x11;
    LogCapture log;
    SoundFontEntry *e = load(bank);
    ASSERT_NE(findFontPreset(e, 0, 0, -1, -1), nullptr);
    EXPECT_EQ(instrument(e, 0, 0), nullptr);
    EXPECT_GE(log.countContaining("is no Ogg Vorbis stream"), 1) << log.all();
    EXPECT_NE(instrument(e, 0, 2), nullptr) << "the other presets still build";
}

TEST_F(FontBadBanks, TruncatedAnywhereTheRestStillWorks) {
    Bytes whole = build(fixtureBank());
    for (size_t n = 0; n < whole.size(); n += 13) {
        SCOPED_TRACE(n);
        std::string path = write("cut.sf2", Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
        SoundFontEntry *e = addSoundFont(path.c_str(), -1, -1, -1, -1);
        LogCapture log;
        if (initSoundFont(e)) {
            for (const FontPresetEntry *b : e->presets)
                for (const FontPresetEntry *x = b; x; x = x->next) {
                    Instrument *ip = buildFontInstrument(e, x, testParams());
                    if (ip) {
                        for (int i = 0; i < ip->sampleCount; i++) ASSERT_NE(ip->samples[i].pcm, nullptr);
                    }
                    freeInstrument(ip);
                }
        }
        freeSoundFontRegistry();
    }
}

}  // namespace
