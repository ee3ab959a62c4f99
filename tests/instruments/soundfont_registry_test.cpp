// SoundFont registry: adding, updating, removing and the current file's rules.
#include <gtest/gtest.h>

#include "instruments/soundfont_registry.h"

namespace {
// The registry outlives a single test, so it is emptied on both sides of each one. A current file
// left behind would make the rule calls that expect 1 return 0.
struct SoundFontRegistryTest : ::testing::Test {
    void SetUp() override { freeSoundFontRegistry(); }
    void TearDown() override { freeSoundFontRegistry(); }
};
}  // namespace

TEST_F(SoundFontRegistryTest, RulesNeedACurrentFile) {
    // Both rule calls return 1 while no file is current, and 0 once addSoundFont has made one
    // current.
    EXPECT_EQ(excludeFontPreset(0, 5, -1), 1);
    EXPECT_EQ(setFontPresetOrder(0, 0, -1, 1), 1);
    SoundFontEntry *e = addSoundFont("a.sf2", -1, -1, -1, -1);
    EXPECT_EQ(currentSoundFont(), e);
    EXPECT_EQ(excludeFontPreset(128, 0, 36), 0);
    EXPECT_EQ(setFontPresetOrder(0, 0, -1, 1), 0);
    ASSERT_NE(e->exclusions, nullptr);
    EXPECT_EQ(e->exclusions->bank, 128);
    EXPECT_EQ(e->exclusions->preset, 0);
    EXPECT_EQ(e->exclusions->key, 36);
    ASSERT_NE(e->orders, nullptr);
    EXPECT_EQ(e->orders->order, 1);
    EXPECT_EQ(e->orders->key, -1);
}

TEST_F(SoundFontRegistryTest, NewFileDefaultsAndGivenValues) {
    SoundFontEntry *a = addSoundFont("a.sf2", -1, -1, -1, -1);
    EXPECT_STREQ(a->fileName, "a.sf2");
    EXPECT_EQ(a->order, 0);
    EXPECT_EQ(a->cutoffOn, 0);
    EXPECT_EQ(a->resoOn, 0);
    EXPECT_DOUBLE_EQ(a->amp, 1.0);
    // The numbers are order, cutoff, resonance and amplification. Here -1 means not given, cutoff
    // and resonance end up as on/off flags (300 gives 1, 0 gives 0), and amplification is a
    // percentage, so 50 becomes 0.5.
    SoundFontEntry *b = addSoundFont("b.sf2", 1, 300, 0, 50);
    EXPECT_EQ(soundFontList(), b) << "newest first";
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(b->order, 1);
    EXPECT_EQ(b->cutoffOn, 1);
    EXPECT_EQ(b->resoOn, 0);
    EXPECT_DOUBLE_EQ(b->amp, 0.5);
    // An existing file takes the given values and becomes current again.
    EXPECT_EQ(addSoundFont("a.sf2", 2, -1, 1, 200), a);
    EXPECT_EQ(currentSoundFont(), a);
    EXPECT_EQ(a->order, 2);
    EXPECT_EQ(a->resoOn, 1);
    EXPECT_DOUBLE_EQ(a->amp, 2.0);
    EXPECT_EQ(soundFontList(), b) << "updating does not move the record";
}

TEST_F(SoundFontRegistryTest, RemovedRecordIsTakenByTheNextNewFile) {
    SoundFontEntry *a = addSoundFont("a.sf2", 1, -1, -1, -1);
    // This lands on a.sf2, current since the line above, and gives the removal an exclusion to
    // clear.
    excludeFontPreset(0, 1, -1);
    addSoundFont("b.sf2", -1, -1, -1, -1);
    removeSoundFont("a.sf2");
    // Reading through the old pointer relies on removal clearing the record but keeping its
    // memory.
    EXPECT_EQ(a->fileName, nullptr);
    EXPECT_EQ(a->exclusions, nullptr);
    EXPECT_EQ(findSoundFont("a.sf2"), nullptr);
    removeSoundFont("never.sf2");  // unknown: nothing happens
    SoundFontEntry *c = addSoundFont("c.sf2", -1, -1, -1, -1);
    EXPECT_EQ(c, a) << "the unused record is reused";
    EXPECT_STREQ(c->fileName, "c.sf2");
    EXPECT_EQ(c->order, 0) << "nothing of the removed file survives";
}

TEST_F(SoundFontRegistryTest, RemovingTheCurrentFileLeavesNoCurrentFile) {
    addSoundFont("a.sf2", -1, -1, -1, -1);
    removeSoundFont("a.sf2");
    EXPECT_EQ(currentSoundFont(), nullptr);
    EXPECT_EQ(excludeFontPreset(0, 5, -1), 1);
    EXPECT_EQ(setFontPresetOrder(0, 5, -1, 1), 1);
    SoundFontEntry *b = addSoundFont("b.sf2", -1, -1, -1, -1);
    // The refused rules above must not be held back and applied to the next file added.
    EXPECT_EQ(b->exclusions, nullptr);
    EXPECT_EQ(b->orders, nullptr);
}
