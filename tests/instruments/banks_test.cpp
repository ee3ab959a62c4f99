// Bank tables: the static bank 0, banks made on demand, slot copies and freeing.
#include <gtest/gtest.h>

#include <cstring>

#include "core/settings.h"
#include "instruments/banks.h"
#include "instruments/default_instrument.h"
#include "own_instruments.h"

namespace {

// Covers the life of bank slots, from lookup and creation through copying and relabelling to
// release, then the default instrument and the special patches. The first argument of findBank and
// ensureBank picks the table, 0 for tone banks and 1 for drum sets, so one number can name two
// separate banks. The tables outlive a single test, so the fixture resets them on both sides, and
// a bank pointer must not be kept past a reset. The last two tests run without the fixture.
struct BanksTest : ::testing::Test {
    void SetUp() override { resetBankTables(); }
    void TearDown() override { resetBankTables(); }
};

}  // namespace

TEST_F(BanksTest, BankZeroAlwaysExistsOthersOnDemand) {
    ASSERT_NE(findBank(0, 0), nullptr);
    ASSERT_NE(findBank(1, 0), nullptr);
    EXPECT_NE(findBank(0, 0), findBank(1, 0));
    EXPECT_EQ(findBank(0, 5), nullptr);
    EXPECT_EQ(findBank(1, 5), nullptr);
    // The null lookups above have to come first, because from here on tone bank 5 exists.
    ToneBank *b = ensureBank(0, 5);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(findBank(0, 5), b);
    EXPECT_EQ(toneBanks()[5], b);
    EXPECT_EQ(findBank(1, 5), nullptr) << "a tone bank is no drum set";
    EXPECT_EQ(ensureBank(0, 5), b) << "an existing bank is kept";
    for (const ToneBankEntry &e : b->slots) {
        EXPECT_EQ(e.fileName, nullptr);
        EXPECT_EQ(e.loaded, nullptr);
        EXPECT_EQ(e.noteOverride, 0);
    }
    EXPECT_EQ(b->exclusiveGroups, nullptr);
}

TEST_F(BanksTest, OutOfRangeNumbersHaveNoBank) {
    for (int n : {-1, 128, 1000}) {
        EXPECT_EQ(ensureBank(0, n), nullptr) << n;
        EXPECT_EQ(findBank(1, n), nullptr) << n;
    }
}

TEST_F(BanksTest, CopyGivesOwnStringsAndClearsLoaded) {
    ToneBankEntry src{};
    src.fileName = strdup("piano.pat");
    src.label = strdup("Piano");
    src.loaded = INSTR_TO_LOAD;
    src.ampOverride = 120;
    src.loopLimit = 3;
    ToneBankEntry dst{};
    // The target already holds a name, so the copy has to replace a string, not just fill an empty
    // slot.
    dst.fileName = strdup("old.pat");
    copyToneBankEntry(&dst, &src);
    EXPECT_STREQ(dst.fileName, "piano.pat");
    // Both entries are cleared below, so a shared string would be released twice.
    EXPECT_NE(dst.fileName, src.fileName);
    EXPECT_STREQ(dst.label, "Piano");
    EXPECT_NE(dst.label, src.label);
    EXPECT_EQ(dst.loaded, nullptr);
    EXPECT_EQ(dst.ampOverride, 120);
    EXPECT_EQ(dst.loopLimit, 3);
    copyToneBankEntry(&dst, &dst);  // onto itself: unchanged, nothing freed
    EXPECT_STREQ(dst.fileName, "piano.pat");
    clearToneBankEntry(&src);
    clearToneBankEntry(&dst);
    EXPECT_EQ(dst.fileName, nullptr);
}

TEST_F(BanksTest, LabelTurnsCommasIntoBlanks) {
    ToneBankEntry e{};
    setEntryLabel(&e, "Grand,Piano,1");
    EXPECT_STREQ(e.label, "Grand Piano 1");
    setEntryLabel(&e, e.label);  // replacing with its own text is safe
    EXPECT_STREQ(e.label, "Grand Piano 1");
    clearToneBankEntry(&e);
}

TEST_F(BanksTest, FreeingTheConfigurationKeepsTheBanks) {
    ToneBank *b = ensureBank(1, 7);
    b->slots[35].fileName = strdup("kick.pat");
    b->slots[35].label = strdup("kick");
    toneBanks()[0]->slots[0].fileName = strdup("piano.pat");
    freeToneBankConfig();
    // Freeing the configuration empties the slots but leaves the bank object in place, so b can
    // still be read until the reset below removes it.
    EXPECT_EQ(findBank(1, 7), b);
    EXPECT_EQ(b->slots[35].fileName, nullptr);
    EXPECT_EQ(b->slots[35].label, nullptr);
    EXPECT_EQ(toneBanks()[0]->slots[0].fileName, nullptr);
    resetBankTables();
    EXPECT_EQ(findBank(1, 7), nullptr);
    EXPECT_NE(findBank(1, 0), nullptr);
}

TEST(DefaultInstrumentTest, SettingItSendsEveryChannelToProgramMinusOne) {
    OwnInstruments own;
    PlayerBinding bound(own.parts);
    // Starting from 0 means that a -1 found later can only come from the call.
    for (int32_t &p : playerSettings().defaultProgram) p = 0;
    Instrument ins{};
    EXPECT_EQ(setDefaultInstrument(&ins, "default.pat"), 0);
    EXPECT_EQ(defaultInstrument().instrument, &ins);
    EXPECT_STREQ(defaultInstrument().fileName, "default.pat");
    for (int32_t p : playerSettings().defaultProgram) EXPECT_EQ(p, -1);

    std::string tooLong(300, 'x');
    // Back to 0, so a refused call that still touched the programs would show up as -1.
    for (int32_t &p : playerSettings().defaultProgram) p = 0;
    EXPECT_EQ(setDefaultInstrument(nullptr, tooLong.c_str()), -1);
    EXPECT_STREQ(defaultInstrument().fileName, "default.pat") << "a name that does not fit is never cut";
    EXPECT_EQ(defaultInstrument().instrument, &ins);
    EXPECT_EQ(playerSettings().defaultProgram[0], 0);
    for (int32_t &p : playerSettings().defaultProgram) p = 0;
}

TEST(SpecialPatchTest, FreeOneOrAll) {
    for (int id : {1, 2, 255}) {
        // The patch, its samples, their data and its name are separate heap blocks handed to the
        // table; the test leaves their release to freeSpecialPatches.
        auto *sp = static_cast<SpecialPatch *>(calloc(1, sizeof(SpecialPatch)));
        sp->kind = INSTR_MOD;
        sp->sampleCount = 1;
        sp->samples = static_cast<Sample *>(calloc(1, sizeof(Sample)));
        sp->samples[0].pcm = static_cast<int16_t *>(calloc(4, sizeof(int16_t)));
        sp->samples[0].ownsPcm = 1;
        sp->name = strdup("sample");
        specialPatches()[id] = sp;
    }
    freeSpecialPatches(2);
    EXPECT_EQ(specialPatches()[2], nullptr);
    EXPECT_NE(specialPatches()[1], nullptr);
    freeSpecialPatches(300);  // no such slot: nothing happens
    EXPECT_NE(specialPatches()[255], nullptr);
    // -1 stands for the whole table, including slots that are already empty, such as 2.
    freeSpecialPatches(-1);
    for (SpecialPatch *sp : specialPatches()) EXPECT_EQ(sp, nullptr);
}
