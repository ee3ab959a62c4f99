// The General MIDI bank bundled with the default instruments, a bank made by
// other people: it loads without complaint, every preset builds, and with
// the default configuration every program and drum note has an instrument.
#include <gtest/gtest.h>

#include <string>

#include "host/config.h"
#include "instruments/patch_cache.h"
#include "log_capture.h"
#include "sf_fixture.h"

using namespace sftest;

namespace {

const std::string kBank = std::string(KESTRUNE_SOURCE_DIR) + "/instruments/soundfonts/sf_GMbank.sf2";

class RealBank : public FontFixture {};

TEST_F(RealBank, LoadsWithoutComplaintAndEveryPresetBuilds) {
    LogCapture log;
    SoundFontEntry *e = addSoundFont(kBank.c_str(), -1, -1, -1, -1);
    ASSERT_TRUE(initSoundFont(e));
    EXPECT_TRUE(log.texts(MSG_WARNING).empty()) << log.texts(MSG_WARNING)[0];
    EXPECT_TRUE(log.texts(MSG_ERROR).empty()) << log.all();
    EXPECT_EQ(e->version, 2);

    int melodic = 0, drumKeys = 0, samples = 0;
    for (const FontPresetEntry *b : e->presets)
        for (const FontPresetEntry *x = b; x; x = x->next) {
            (x->bank == kPercussionBank ? drumKeys : melodic)++;
            Instrument *ip = buildFontInstrument(e, x, testParams());
            ASSERT_NE(ip, nullptr) << x->bank << " " << x->preset << " " << x->key;
            for (int i = 0; i < ip->sampleCount; i++) {
                const Sample &s = ip->samples[i];
                ASSERT_NE(s.pcm, nullptr);
                EXPECT_GT(s.dataEnd, 0);
                EXPECT_GT(s.freqRoot, 0);
                EXPECT_LE(s.loopEnd, s.dataEnd);
                samples++;
            }
            freeInstrument(ip);
        }
    EXPECT_EQ(melodic, 319);  // the bank's 329 presets less its 10 drum kits
    EXPECT_GT(drumKeys, 10 * 46);
    EXPECT_GT(samples, melodic + drumKeys);
    EXPECT_TRUE(log.texts(MSG_ERROR).empty()) << log.all();
    // Every General MIDI program of bank 0, and the kit's notes 35..81.
    for (int p = 0; p < 128; p++) EXPECT_NE(findFontPreset(e, 0, p, -1, -1), nullptr) << p;
    for (int k = 35; k <= 81; k++) EXPECT_NE(findFontPreset(e, 128, 0, k, -1), nullptr) << k;
    // The open, pedal and closed hi-hats choke each other: one class of one
    // kit, kept by the layers; the drum set's own groups stay empty.
    const FontLayer *closed = findFontPreset(e, 128, 0, 42, -1)->layers;
    ASSERT_GT(closed->sample.exclusiveClass, 0);
    for (int key : {44, 46}) {
        const FontLayer *hat = findFontPreset(e, 128, 0, key, -1)->layers;
        EXPECT_EQ(hat->sample.exclusiveClass, closed->sample.exclusiveClass) << key;
        EXPECT_EQ(hat->sample.exclusiveKit, closed->sample.exclusiveKit) << key;
    }
    EXPECT_EQ(findBank(1, 0)->exclusiveGroups, nullptr);
}

TEST_F(RealBank, TheDefaultSetHasAnInstrumentForEveryProgramAndDrumNote) {
    std::string cfg = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
    ASSERT_EQ(readConfigFile(cfg.c_str(), 0), 0);
    SoundFontEntry *e = findSoundFont(kBank.c_str());
    ASSERT_NE(e, nullptr) << "the default configuration registers the bundled bank";
    EXPECT_EQ(e->order, 1);
    initSoundFonts();
    LogCapture log;
    int patches = 0, fonts = 0;
    for (int isDrum = 0; isDrum < 2; isDrum++) {
        for (int p = isDrum ? 35 : 0; p <= (isDrum ? 81 : 127); p++) {
            Instrument *ip = loadSlotInstrument(isDrum, 0, p);
            ASSERT_NE(ip, nullptr) << (isDrum ? "drum note " : "program ") << p;
            if (ip->kind == INSTR_FONT) {
                fonts++;
                freeInstrument(ip);
            } else {
                patches++;
            }
        }
    }
    EXPECT_GT(patches, 100) << "the patches still serve what they have";
    EXPECT_GT(fonts, 20);
    EXPECT_TRUE(log.texts(MSG_ERROR).empty()) << log.all();
    patchCacheFlush(nullptr);
}

}  // namespace
