// The ASCII case-insensitive name comparisons.
#include <gtest/gtest.h>

#include <cstring>

#include "common/text_util.h"

// Pins down the name comparisons that ignore case, using a table for suffixes and single checks
// for the rest. An empty suffix matches, and a text shorter than the suffix or prefix does not.
TEST(TextUtil, EndsWithIgnoresCaseOfBothSides) {
    struct Case {
        const char *text;
        const char *suffix;
        bool expected;
    } cases[] = {
        {"song.MID.Gz", ".gz", true}, {"song.mid", ".MID", true}, {"song.mid", "", true},  {".gz", ".gz", true},
        {"gz", ".gz", false},         {"song.mix", ".mid", false}, {"", ".gz", false},
        // Letters only fold within A..Z: a byte above 127 matches itself alone.
        {"x.\xC4", ".\xE4", false},
    };
    for (const Case &c : cases) EXPECT_EQ(endsWithNoCase(c.text, c.suffix), c.expected) << c.text << " " << c.suffix;
}

TEST(TextUtil, EndsWithOverTheFirstCharactersOnly) {
    const char *name = "tune.MOD.gz";
    // Only the first 11 - 3 = 8 characters count, which leaves tune.MOD.
    EXPECT_TRUE(endsWithNoCase(name, strlen(name) - 3, ".mod"));
    EXPECT_FALSE(endsWithNoCase(name, strlen(name) - 3, ".gz"));
    EXPECT_TRUE(endsWithNoCase(name, 4, "TUNE"));
    EXPECT_FALSE(endsWithNoCase(name, 3, "tune"));
}

TEST(TextUtil, StartsWithAndCompare) {
    EXPECT_TRUE(startsWithNoCase("MIME:x", "mime:"));
    EXPECT_FALSE(startsWithNoCase("mim", "mime:"));
    EXPECT_EQ(compareNoCase("Piano.PAT", "piano.pat"), 0);
    // As bytes, B (66) comes before a (97), so this order holds only if case is folded first.
    EXPECT_LT(compareNoCase("a", "B"), 0);
    EXPECT_TRUE(hasDriveLetter("c:x"));
    EXPECT_FALSE(hasDriveLetter("1:x"));
}
