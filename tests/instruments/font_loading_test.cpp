// SoundFonts in the loading policy: in front of the patch files (order 0),
// behind them (order 1), "%font" slots (order 2), percussion notes, the
// configuration lines that register and remove banks, and the banks opened
// and closed at a run's start and end.
#include <gtest/gtest.h>

#include "common/alloc.h"
#include "host/config.h"
#include "instruments/soundfont_registry.h"
#include "instruments/patch_cache.h"
#include "log_capture.h"
#include "support/patch_builder.h"
#include "sf_fixture.h"

using namespace sftest;

namespace {

// Fixture for the loading tests: a scratch directory holds one real patch and one font bank, and
// each test then picks how the two compete for a slot. SetUp registers no bank, because the order
// it gets is what most tests vary.
class FontLoading : public FontFixture {
protected:
    void SetUp() override {
        FontFixture::SetUp();
        patchtest::Wave w;
        w.data = patchtest::wide({0, 1000, 0, -1000});
        w.mode = SMODE_WIDE | SMODE_LOOP | SMODE_ENVELOPE;
        // The four points are 16 bits wide, so 8 is the end of the wave in bytes and the loop
        // covers all of it.
        w.loopEnd = 8;
        patchtest::PatchLayout layout;
        layout.waves = {w};
        std::vector<uint8_t> patch = patchtest::build(layout);
        dir_.write("piano.pat", std::string(patch.begin(), patch.end()));
        // Slots name the patch as plain "piano.pat", so its directory must be on the search path
        // before anything is loaded.
        addToPathList(dir_.str().c_str());
        bankPath_ = write("test.sf2", build(fixtureBank()));
    }
    void TearDown() override {
        // Instruments still held by the slots go first, then the patch cache, and the base fixture
        // is torn down last, the reverse of SetUp.
        releaseAllInstruments(0);
        patchCacheFlush(nullptr);
        FontFixture::TearDown();
    }
    // Resets a slot and gives it a copy of the file name. A null file leaves the slot without a
    // patch, so only a font can serve it. The entry is returned so that a caller can mark it for
    // loading.
    ToneBankEntry *assign(int isDrum, int bank, int program, const char *file) {
        ToneBankEntry *e = &ensureBank(isDrum, bank)->slots[program];
        clearToneBankEntry(e);
        if (file) e->fileName = safe_strdup(file);
        e->noteOverride = e->panOverride = e->loopStrip = e->envStrip = e->tailStrip = -1;
        e->ampOverride = -1;
        return e;
    }
    // Adding a bank only enters it in the registry; its presets can be found once initSoundFonts
    // has built them.
    void registerBank(int order) {
        addSoundFont(bankPath_.c_str(), order, -1, -1, -1);
        initSoundFonts();
    }
    std::string bankPath_;
};

TEST_F(FontLoading, OrderZeroStandsInFrontOfThePatches) {
    registerBank(0);
    assign(0, 0, 0, "piano.pat");
    Instrument *ip = loadSlotInstrument(0, 0, 0);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->kind, INSTR_FONT);
    EXPECT_STREQ(findBank(0, 0)->slots[0].label, "Lead");
    freeInstrument(ip);
}

TEST_F(FontLoading, OrderOneIsTheFallbackBehindThePatches) {
    registerBank(1);
    // Four cases: a patch that exists, a patch that is missing, a melodic slot with no file, and a
    // drum note with no file. Only the first may end up with a patch.
    assign(0, 0, 0, "piano.pat")->loaded = INSTR_TO_LOAD;
    assign(0, 0, 1, "missing.pat")->loaded = INSTR_TO_LOAD;
    assign(0, 0, 2, nullptr)->loaded = INSTR_TO_LOAD;
    assign(1, 0, 42, nullptr)->loaded = INSTR_TO_LOAD;
    LogCapture log;
    EXPECT_EQ(loadMarkedInstruments(nullptr), 0) << log.all();
    Instrument *piano = findBank(0, 0)->slots[0].loaded;
    ASSERT_TRUE(isRealInstrument(piano));
    EXPECT_EQ(piano->kind, INSTR_PATCH) << "the patch file serves its slot";
    Instrument *split = findBank(0, 0)->slots[1].loaded;
    ASSERT_TRUE(isRealInstrument(split));
    EXPECT_EQ(split->kind, INSTR_FONT) << "a patch that is not there is served by the bank";
    EXPECT_STREQ(split->title, "Split");
    Instrument *stereo = findBank(0, 0)->slots[2].loaded;
    ASSERT_TRUE(isRealInstrument(stereo));
    EXPECT_EQ(stereo->sampleCount, 2);
    Instrument *hat = findBank(1, 0)->slots[42].loaded;
    ASSERT_TRUE(isRealInstrument(hat));
    EXPECT_EQ(hat->samples[0].fixedNote, 42);
    // Only note 42 was loaded, yet the kit's name appears on slot 0 of the drum set.
    EXPECT_STREQ(findBank(1, 0)->slots[0].label, "Drums") << "a drum set shows the kit's name";
    EXPECT_EQ(log.countContaining("No instrument mapped"), 0);
}

TEST_F(FontLoading, AnOrderRuleMakesOnePresetAFallback) {
    // The rule reads order, bank, preset: order 1 for preset 0 of bank 0. It has to be known
    // before initSoundFonts builds the presets. Both slots below name the same existing patch, so
    // the rule alone makes the difference.
    ASSERT_EQ(readConfigFile(("soundfont " + bankPath_ + "\nfont order 1 0 0\n").c_str(), 1), 0);
    initSoundFonts();
    assign(0, 0, 0, "piano.pat");
    assign(0, 0, 1, "piano.pat");
    Instrument *p0 = loadSlotInstrument(0, 0, 0);
    Instrument *p1 = loadSlotInstrument(0, 0, 1);
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p0->kind, INSTR_PATCH) << "preset 0 now stands behind the patch";
    EXPECT_EQ(p1->kind, INSTR_FONT) << "preset 1 still stands in front";
    // Only the font instrument is freed here; the patch instrument is left to the cache flush in
    // TearDown.
    freeInstrument(p1);
}

TEST_F(FontLoading, ExclusionLinesKeepPresetsAndKeysOut) {
    ASSERT_EQ(readConfigFile(("soundfont " + bankPath_ + "\nfont exclude 0 2\nfont exclude 128 0 42\n").c_str(), 1),
              0);
    initSoundFonts();
    EXPECT_EQ(findFontInstrument(0, 0, 2, -1), nullptr);
    EXPECT_EQ(findFontInstrument(0, 128, 0, 42), nullptr);
    // Key 36 of the same kit still plays, so the three-number line took out key 42 alone.
    Instrument *kick = findFontInstrument(0, 128, 0, 36);
    ASSERT_NE(kick, nullptr);
    freeInstrument(kick);
}

TEST_F(FontLoading, FontSlotsRegisterTheirBankAtOrderTwo) {
    // Program 5 takes preset 2 of font bank 0, and amp=50 is a percentage, hence the gain of 0.5
    // below. No initSoundFonts call is needed: loading the slot brings its bank in.
    ASSERT_EQ(readConfigFile(("bank 0\n5 %font " + bankPath_ + " 0 2 amp=50\n").c_str(), 1), 0);
    Instrument *ip = loadSlotInstrument(0, 0, 5);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->kind, INSTR_FONT);
    ASSERT_EQ(ip->sampleCount, 2);
    EXPECT_DOUBLE_EQ(ip->samples[0].gain, 0.5);
    EXPECT_STREQ(findBank(0, 0)->slots[5].label, "Stereo");
    SoundFontEntry *e = findSoundFont(bankPath_.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->order, 2);
    // A bank of order 2 serves only the slots that name it.
    EXPECT_EQ(findFontInstrument(0, 0, 2, -1), nullptr);
    // The first argument is the order searched, so orders 0 and 1 are both shown to miss the bank.
    EXPECT_EQ(findFontInstrument(1, 0, 2, -1), nullptr);
    freeInstrument(ip);
}

TEST_F(FontLoading, PercussionFontSlots) {
    // Drum note 40 borrows key 44 of kit 0, so the sample is fixed at 44, the font's key, and not
    // at the slot's own number.
    ASSERT_EQ(readConfigFile(("drumset 0\n40 %font " + bankPath_ + " 128 0 44\n").c_str(), 1), 0);
    Instrument *ip = loadSlotInstrument(1, 0, 40);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->samples[0].fixedNote, 44);
    freeInstrument(ip);
}

TEST_F(FontLoading, ARemovedBankServesNothing) {
    ASSERT_EQ(readConfigFile(("soundfont " + bankPath_ + "\nsoundfont " + bankPath_ + " remove\n").c_str(), 1), 0);
    initSoundFonts();
    EXPECT_EQ(findFontInstrument(0, 0, 0, -1), nullptr);
}

TEST_F(FontLoading, ABankThatCannotBeOpenedIsRemoved) {
    LogCapture log;
    SoundFontEntry *e = addSoundFont("no-such-bank.sf2", -1, -1, -1, -1);
    initSoundFonts();
    EXPECT_EQ(log.count("Can't open soundfont file no-such-bank.sf2"), 1);
    // The entry itself outlives the failure, and a null file name marks it as removed.
    EXPECT_EQ(e->fileName, nullptr);
    // This file can be opened, so the failure comes from its contents and takes a different path
    // from the missing file above.
    std::string notABank = dir_.write("text.sf2", "just some text, not a bank");
    e = addSoundFont(notABank.c_str(), -1, -1, -1, -1);
    initSoundFonts();
    EXPECT_EQ(log.countContaining("*** not a RIFF file"), 1);
    EXPECT_EQ(e->fileName, nullptr);
}

TEST_F(FontLoading, TheRunOpensAndClosesTheBanks) {
    registerBank(0);
    SoundFontEntry *e = findSoundFont(bankPath_.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->built);
    EXPECT_NE(e->file, nullptr) << "the bank stays open for the samples songs ask for";
    // After this call e must not be used, since the list that held it is gone.
    freeSoundFontRegistry();
    EXPECT_EQ(soundFontList(), nullptr);
}

}  // namespace
