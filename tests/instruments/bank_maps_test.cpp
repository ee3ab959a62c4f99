// Bank maps: names, kinds, the look-up results and the fallback through set 0.
#include <gtest/gtest.h>

#include "instruments/bank_maps.h"

namespace {
// Fills the map tables through setMapEntry and reads them back with mapInstrument, which rewrites
// set and index in place. Its result is 1 when the table of the given set answered, 2 when the
// look-up went on to set 0, and 0 when no mapping applied. The tables are shared by all tests, so
// the fixture frees them before and after each one.
struct BankMapsTest : ::testing::Test {
    void SetUp() override { freeMaps(); }
    void TearDown() override { freeMaps(); }
};
}  // namespace

TEST_F(BankMapsTest, NamesAndKinds) {
    struct Case {
        const char *name;
        int id;
        bool drum;
    } cases[] = {
        {"sc55", 1, false},     {"sc55drum", 2, true},  {"sc88", 3, false},     {"sc88drum", 4, true},
        {"sc88pro", 5, false},  {"sc88prodrum", 6, true}, {"xg", 7, false},     {"xgsfx64", 8, false},
        {"xgsfx126", 9, true},  {"xgdrum", 10, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mapIdFromName(c.name), c.id) << c.name;
        EXPECT_EQ(mapIsDrum(c.id), c.drum) << c.name;
        EXPECT_STREQ(mapName(c.id), c.name);
    }
    // A name has to match exactly, including case and length; 0 is the answer for no match and is
    // also no valid map for mapName.
    for (const char *bad : {"", "SC55", "sc55 ", "gs", "xgsfx"}) EXPECT_EQ(mapIdFromName(bad), 0) << bad;
    EXPECT_EQ(mapName(0), nullptr);
    EXPECT_EQ(mapName(11), nullptr);
    EXPECT_FALSE(mapIsDrum(0));
}

TEST_F(BankMapsTest, MapZeroAndMissingTablesLeaveValuesAlone) {
    int set = 3, index = 9;
    EXPECT_EQ(mapInstrument(MAP_NONE, &set, &index), 0);
    EXPECT_EQ(set, 3);
    // Result 2 alone does not prove a replacement: with no table for set 0 either, both values
    // keep what they had.
    EXPECT_EQ(mapInstrument(MAP_SC55, &set, &index), 2) << "no table for set 3 and none for set 0";
    EXPECT_EQ(set, 3);
    EXPECT_EQ(index, 9);
    set = 0;
    EXPECT_EQ(mapInstrument(MAP_SC55, &set, &index), 0);
    EXPECT_EQ(index, 9);
}

TEST_F(BankMapsTest, TableForTheSetReplacesBothValues) {
    // A table for bank 8 that sets only program 5 sends every other program of
    // bank 8 to bank 0, program 0.
    setMapEntry(MAP_SC88, 8, 5, 20, 42);
    int set = 8, index = 5;
    EXPECT_EQ(mapInstrument(MAP_SC88, &set, &index), 1);
    EXPECT_EQ(set, 20);
    EXPECT_EQ(index, 42);
    // Both arguments were overwritten by the call before, so they are set again ahead of each
    // look-up.
    set = 8;
    index = 6;
    EXPECT_EQ(mapInstrument(MAP_SC88, &set, &index), 1);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(index, 0);
    set = 8;
    index = 5;
    EXPECT_EQ(mapInstrument(MAP_SC55, &set, &index), 2) << "maps are separate";
    EXPECT_EQ(set, 8);
}

TEST_F(BankMapsTest, SetZeroTableServesOtherSets) {
    setMapEntry(MAP_XG, 0, 10, 4, 11);
    int set = 0, index = 10;
    EXPECT_EQ(mapInstrument(MAP_XG, &set, &index), 1);
    EXPECT_EQ(set, 4);
    EXPECT_EQ(index, 11);
    // Set 3 has no table, so index 10 is looked up in that of set 0. The values equal those of the
    // direct hit; only the result differs.
    set = 3;
    index = 10;
    EXPECT_EQ(mapInstrument(MAP_XG, &set, &index), 2);
    EXPECT_EQ(set, 4);
    EXPECT_EQ(index, 11);
    // The XG normal-voice map does not serve SFX voices.
    set = 0;
    index = 10;
    EXPECT_EQ(mapInstrument(MAP_XG_SFX64, &set, &index), 0);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(index, 10);
}

TEST_F(BankMapsTest, OutOfRangeValuesAreIgnored) {
    setMapEntry(MAP_SC55, 128, 0, 1, 1);
    setMapEntry(MAP_SC55, 0, -1, 1, 1);
    // The bad target must be refused before a table for set 0 is made, because an empty table
    // there would answer the look-up below with 1 and zeros.
    setMapEntry(MAP_SC55, 0, 0, 1, 200);
    setMapEntry(11, 0, 0, 1, 1);
    setMapEntry(-1, 0, 0, 1, 1);
    int set = 0, index = 0;
    EXPECT_EQ(mapInstrument(MAP_SC55, &set, &index), 0) << "nothing was stored";
    // A set outside the range gives 0, unlike set 3 above, which is in range but has no table and
    // gives 2.
    set = 500;
    index = 3;
    EXPECT_EQ(mapInstrument(MAP_SC55, &set, &index), 0);
    EXPECT_EQ(set, 500);
    EXPECT_EQ(mapInstrument(42, &set, &index), 0);
}
