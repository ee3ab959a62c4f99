// What the configuration lines do: slots and their options, SoundFont slots,
// the extensions, maps, groups, the search path, comments and word splitting.
#include <cstring>

#include "host/config_test_support.h"
#include "instruments/alt_assign.h"

using namespace configtest;

namespace {
// Feeds short configuration texts to the reader as strings and checks what they leave in the bank
// tables, maps, search path and SoundFont list. This helper fetches one slot, from a drum set if
// isDrum is 1 and from a tone bank if it is 0. It uses findBank's result unchecked, so an earlier
// read must have created the bank. Reads within a test build on the same tables until
// resetConfigState is called, but the current bank does not carry over from one read to the next.
const ToneBankEntry &slot(int isDrum, int bank, int index) { return findBank(isDrum, bank)->slots[index]; }
}  // namespace

TEST_F(ConfigTest, ProgbaseIsSubtractedFromPrograms) {
    ASSERT_EQ(readText("progbase 1\nbank 0\n1 piano.pat"), 0);
    EXPECT_STREQ(slot(0, 0, 0).fileName, "piano.pat");
    EXPECT_EQ(slot(0, 0, 1).fileName, nullptr);
    EXPECT_EQ(programBase(), 1);
}

TEST_F(ConfigTest, ProgbaseAppliesToDrumSetsButNotNotesOrToneBanks) {
    // The base lowers drum set and program numbers only: drumset 1 becomes set 0 with note 35 as
    // written, bank 2 stays 2 while its program 1 becomes 0, and drumset 2 becomes set 1.
    ASSERT_EQ(readText("progbase 1\ndrumset 1 35 kick.pat\nbank 2 1 organ.pat\ndrumset 2\n40 snare.pat"), 0);
    EXPECT_STREQ(slot(1, 0, 35).fileName, "kick.pat");
    EXPECT_STREQ(slot(0, 2, 0).fileName, "organ.pat");
    EXPECT_STREQ(slot(1, 1, 40).fileName, "snare.pat");
}

TEST_F(ConfigTest, DrumNoteWithAmpAndKeep) {
    ASSERT_EQ(readText("drumset 0\n35 kick.pat amp=120 keep=loop"), 0);
    const ToneBankEntry &e = slot(1, 0, 35);
    EXPECT_STREQ(e.fileName, "kick.pat");
    EXPECT_STREQ(e.label, "kick.pat");
    EXPECT_EQ(e.ampOverride, 120);
    // keep stores 0, strip stores 1 and -1 means neither was given, so a plain truth test would
    // take an unset field for strip.
    EXPECT_EQ(e.loopStrip, 0);
    EXPECT_EQ(e.envStrip, -1);
    EXPECT_EQ(e.tailStrip, -1);
    EXPECT_EQ(e.noteOverride, -1);
    EXPECT_EQ(e.panOverride, -1);
    EXPECT_EQ(e.source, 0);
}

TEST_F(ConfigTest, PatchOptions) {
    // The numeric pan rows fit (n + 100) * 127 / 200 cut to a whole number: 0 gives 63.5 and so
    // 63, 50 gives 95.25 and so 95. The word center stores 64, which makes it differ from pan=0.
    struct Case {
        const char *options;
        // -1 stands for an override the line does not give. 0 is a real value, as with amp=0 or
        // pan=left.
        int amp, note, pan, loopStrip, envStrip, tailStrip;
        // Commas in comm become spaces, since a space would end the word. Without comm the label
        // is the file name.
        const char *label;
    } cases[] = {
        {"", -1, -1, -1, -1, -1, -1, "p.pat"},
        {"amp=0", 0, -1, -1, -1, -1, -1, "p.pat"},
        {"amp=800", 800, -1, -1, -1, -1, -1, "p.pat"},
        {"note=60", -1, 60, -1, -1, -1, -1, "p.pat"},
        {"pan=center", -1, -1, 64, -1, -1, -1, "p.pat"},
        {"pan=left", -1, -1, 0, -1, -1, -1, "p.pat"},
        {"pan=right", -1, -1, 127, -1, -1, -1, "p.pat"},
        {"pan=0", -1, -1, 63, -1, -1, -1, "p.pat"},
        {"pan=-100", -1, -1, 0, -1, -1, -1, "p.pat"},
        {"pan=100", -1, -1, 127, -1, -1, -1, "p.pat"},
        {"pan=50", -1, -1, 95, -1, -1, -1, "p.pat"},
        {"keep=env", -1, -1, -1, -1, 0, -1, "p.pat"},
        {"keep=loop keep=env", -1, -1, -1, 0, 0, -1, "p.pat"},
        {"strip=loop strip=env strip=tail", -1, -1, -1, 1, 1, 1, "p.pat"},
        {"comm=Grand,Piano", -1, -1, -1, -1, -1, -1, "Grand Piano"},
        {"amp=90 note=36 pan=left comm=Kick", 90, 36, 0, -1, -1, -1, "Kick"},
    };
    for (const Case &c : cases) {
        // A label outlives a redefinition of its slot, so without this reset a row could inherit
        // the label of an earlier one.
        resetConfigState();
        log.clear();
        std::string text = std::string("bank 0 5 p.pat ") + c.options;
        ASSERT_EQ(readText(text), 0) << text;
        const ToneBankEntry &e = slot(0, 0, 5);
        EXPECT_EQ(e.ampOverride, c.amp) << text;
        EXPECT_EQ(e.noteOverride, c.note) << text;
        EXPECT_EQ(e.panOverride, c.pan) << text;
        EXPECT_EQ(e.loopStrip, c.loopStrip) << text;
        EXPECT_EQ(e.envStrip, c.envStrip) << text;
        EXPECT_EQ(e.tailStrip, c.tailStrip) << text;
        EXPECT_STREQ(e.label, c.label) << text;
    }
}

TEST_F(ConfigTest, RedefiningResetsOverridesButKeepsLabelAndTimeout) {
    // Slot 5 first gets values through the options and through a timeout line, so that what the
    // second definition resets can be told from what it leaves.
    ASSERT_EQ(readText("bank 0\n5 a.pat amp=50 note=40 pan=left strip=tail comm=Mine\ntimeout 5 3\n"
                       "5 b.pat"),
              0);
    const ToneBankEntry &e = slot(0, 0, 5);
    EXPECT_STREQ(e.fileName, "b.pat");
    EXPECT_STREQ(e.label, "Mine") << "an existing label is kept";
    EXPECT_EQ(e.loopLimit, 3);
    EXPECT_EQ(e.ampOverride, -1);
    EXPECT_EQ(e.noteOverride, -1);
    EXPECT_EQ(e.panOverride, -1);
    EXPECT_EQ(e.tailStrip, -1);
}

TEST_F(ConfigTest, BadOptionEndsTheDefinition) {
    // Options are applied from left to right: the file name and amp=50 are already stored when the
    // bad word is met, and they stay although the read counts an error.
    EXPECT_EQ(readText("bank 0 5 p.pat amp=50 bogus note=40"), 1);
    const ToneBankEntry &e = slot(0, 0, 5);
    EXPECT_STREQ(e.fileName, "p.pat");
    EXPECT_EQ(e.ampOverride, 50);
    EXPECT_EQ(e.noteOverride, -1) << "options after the bad one are not applied";
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(ConfigTest, FontSlots) {
    // After the font name come bank and preset, then an optional key that is stored as
    // noteOverride. In the first line amp=80 stands in that place and is taken as an option, so
    // noteOverride stays -1.
    ASSERT_EQ(readText("bank 0\n"
                       "0 %font gm.sf2 0 3 amp=80\n"
                       "1 %font gm.sf2 8 4 60 pan=right\n"
                       "drumset 0\n"
                       "35 %font gm.sf2 128 0 36 amp=100\n"),
              0);
    const ToneBankEntry &a = slot(0, 0, 0);
    EXPECT_STREQ(a.fileName, "gm.sf2");
    EXPECT_EQ(a.source, 1);
    EXPECT_EQ(a.sfBank, 0);
    EXPECT_EQ(a.sfPreset, 3);
    EXPECT_EQ(a.noteOverride, -1);
    EXPECT_EQ(a.ampOverride, 80);
    const ToneBankEntry &b = slot(0, 0, 1);
    EXPECT_EQ(b.sfBank, 8);
    EXPECT_EQ(b.sfPreset, 4);
    EXPECT_EQ(b.noteOverride, 60);
    EXPECT_EQ(b.panOverride, 127);
    const ToneBankEntry &d = slot(1, 0, 35);
    EXPECT_EQ(d.source, 1);
    // In a SoundFont, bank 128 holds the percussion: preset 0 is the kit and 36 the key in it,
    // here played by the slot of note 35.
    EXPECT_EQ(d.sfBank, 128);
    EXPECT_EQ(d.sfPreset, 0);
    EXPECT_EQ(d.noteOverride, 36);
    EXPECT_EQ(d.ampOverride, 100);
    EXPECT_STREQ(d.label, "gm.sf2");
}

TEST_F(ConfigTest, FontPresetOutOfRangeIsRefused) {
    // Each line is one step outside a single range: bank 129, preset 128, key 128 and bank -1.
    // Bank 128 itself is allowed, as the third line relies on to get as far as the key.
    for (const char *line : {"bank 0 0 %font gm.sf2 129 0", "bank 0 0 %font gm.sf2 0 128",
                             "bank 0 0 %font gm.sf2 128 0 128", "bank 0 0 %font gm.sf2 -1 0"}) {
        resetConfigState();
        log.clear();
        EXPECT_EQ(readText(line), 1) << line;
        EXPECT_EQ(errors().size(), 1u) << line;
        // The bank part of the line has taken effect although the slot was refused; otherwise slot
        // would follow a null pointer here.
        EXPECT_EQ(slot(0, 0, 0).fileName, nullptr) << line;
    }
}

TEST_F(ConfigTest, ProgbaseAndFontPresets) {
    // The base is taken off twice, once from the slot number and once from the preset: both are
    // written as 1 and stored as 0.
    ASSERT_EQ(readText("progbase 1\nbank 0\n1 %font gm.sf2 0 1"), 0);
    EXPECT_EQ(slot(0, 0, 0).sfPreset, 0);
}

TEST_F(ConfigTest, CommentRules) {
    // The first '#' starts a comment if it opens the line or has white space on either side;
    // otherwise it belongs to the word. "10 x# comment" therefore names x, while "gm.sf2#x.pat"
    // stays whole.
    struct Case {
        const char *line;
        const char *fileName;  // slot 10 of bank 0, or null
    } cases[] = {
        {"10 gm.sf2#x.pat", "gm.sf2#x.pat"},
        {"10 x.pat # a comment", "x.pat"},
        {"10 x.pat #a comment", "x.pat"},
        {"10 x.pat\t#comment", "x.pat"},
        {"10 x#\tcomment", "x"},
        {"10 x# comment", "x"},
        {"# 10 x.pat", nullptr},
        {"#10 x.pat", nullptr},
        {"10 a#b.pat#c", "a#b.pat#c"},  // later '#' are not looked at
        {"10 a#b.pat # c", "a#b.pat"},  // only the first '#' counts: the comment stays
    };
    for (const Case &c : cases) {
        resetConfigState();
        log.clear();
        // The result is not checked, because the last row does count an error;
        // OnlyTheFirstHashCounts looks at that.
        readText(std::string("bank 0\n") + c.line);
        const ToneBankEntry &e = slot(0, 0, 10);
        if (c.fileName) {
            EXPECT_STREQ(e.fileName, c.fileName) << c.line;
        } else {
            EXPECT_EQ(e.fileName, nullptr) << c.line;
        }
    }
}

TEST_F(ConfigTest, OnlyTheFirstHashCounts) {
    // The first '#' is inside a word, so the later " # c" is not a comment.
    EXPECT_EQ(readText("bank 0\n10 a#b.pat # c"), 1);
    // The '#' left in the line is read as a patch option and ends the definition, so the c after
    // it gives no second error.
    EXPECT_EQ(errors(), std::vector<std::string>{"(configuration): line 2: bad patch option #"});
}

TEST_F(ConfigTest, ExtensionLines) {
    // The text after "#extension" is carried out like a line of its own, except that an unknown
    // word there is passed over silently. The same word without the prefix is a syntax error, as
    // the next read shows.
    ASSERT_EQ(readText("bank 0\n0 piano.pat\n#extension comm 0 Grand,Piano\n#extension frobnicate 3"), 0);
    EXPECT_STREQ(slot(0, 0, 0).label, "Grand Piano");
    log.clear();
    EXPECT_EQ(readText("frobnicate 3"), 1);
    EXPECT_EQ(errors(), std::vector<std::string>{"(configuration): line 1: syntax error"});
    log.clear();
    // Ordinary lines work behind the prefix too. Its own '#' is not taken as the first one, so the
    // later " # comment" is still cut off.
    ASSERT_EQ(readText("#extension bank 3\n#extension 4 x.pat # comment"), 0);
    EXPECT_STREQ(slot(0, 3, 4).fileName, "x.pat");
}

TEST_F(ConfigTest, WordSeparatorsIncludeNoBreakSpace) {
    // The literals are split because a hex escape takes in every hex digit that follows: the 0
    // after the first \xA0 and the a of amp would become part of it.
    ASSERT_EQ(readText("bank\xA0" "0\r\n7\t\xA0 x.pat\xA0" "amp=10\r\n"), 0);
    EXPECT_STREQ(slot(0, 0, 7).fileName, "x.pat");
    EXPECT_EQ(slot(0, 0, 7).ampOverride, 10);
}

TEST_F(ConfigTest, AtMost130Words) {
    std::string line = "bank 0 0 p.pat";  // 4 words
    // Brings the line to 130 words with an option that may be repeated, so only the added word can
    // cause an error. The longest line has 902 characters, well under the 1023 that the file tests
    // allow.
    for (int i = 0; i < 126; i++) line += " note=1";
    EXPECT_EQ(readText(line + " bogus"), 0) << "word 131 is ignored";
    log.clear();
    std::string shorter = "bank 0 0 p.pat";
    for (int i = 0; i < 125; i++) shorter += " note=1";
    EXPECT_EQ(readText(shorter + " bogus"), 1) << "word 130 is read";
}

TEST_F(ConfigTest, CommAndTimeoutExtensions) {
    // None of these slots is given a file; comm and timeout write into the entry all the same.
    ASSERT_EQ(readText("drumset 3\ncomm 0 Power,Kit\ntimeout 35 4\ntimeout 36 1000"), 0);
    EXPECT_STREQ(slot(1, 3, 0).label, "Power Kit");
    EXPECT_EQ(slot(1, 3, 0).fileName, nullptr) << "comm sets only the label";
    EXPECT_EQ(slot(1, 3, 35).loopLimit, 4);
    EXPECT_EQ(slot(1, 3, 36).loopLimit, 127) << "seconds beyond a byte are held at 127";
}

TEST_F(ConfigTest, CopyAndUndef) {
    // Set 5 holds its own 36 and 38 before set 0 is copied over it, which covers a slot that is
    // added, one that is replaced and one that is kept. Bank 2 then takes the same drum entries
    // and drops 36.
    ASSERT_EQ(readText("drumset 0\n35 kick.pat amp=90\n36 kick2.pat\n"
                       "drumset 5\n36 own.pat comm=Own\n38 snare.pat\ncopydrumset 0\n"
                       "bank 2\ncopydrumset 0\ncopybank 9\nundef 36\n"),
              0);
    const ToneBankEntry &k = slot(1, 5, 35);
    EXPECT_STREQ(k.fileName, "kick.pat");
    // This compares pointers, not text. With shared strings, a change to one bank's slot could
    // take the name away from the other.
    EXPECT_NE(k.fileName, slot(1, 0, 35).fileName) << "the copy has its own strings";
    EXPECT_EQ(k.ampOverride, 90);
    EXPECT_STREQ(slot(1, 5, 36).fileName, "kick2.pat");
    EXPECT_STREQ(slot(1, 5, 36).label, "kick2.pat") << "the whole entry is copied";
    EXPECT_STREQ(slot(1, 5, 38).fileName, "snare.pat") << "entries the source lacks stay";
    // copybank 9 comes after this copy and names a bank that nothing here has filled; it neither
    // fails the read nor empties bank 2.
    EXPECT_STREQ(slot(0, 2, 35).fileName, "kick.pat") << "drum entries copy into a tone bank too";
    EXPECT_EQ(slot(0, 2, 36).fileName, nullptr) << "undef";
    EXPECT_EQ(slot(0, 2, 36).label, nullptr);
    // Copying a bank onto itself changes nothing.
    ASSERT_EQ(readText("drumset 0\ncopydrumset 0"), 0);
    EXPECT_STREQ(slot(1, 0, 35).fileName, "kick.pat");
}

TEST_F(ConfigTest, AltAssignOnDrumSet) {
    ASSERT_EQ(readText("drumset 0\naltassign 42 44 46\naltassign 35-37 -40 42"), 0);
    // The newest group is the head of the list, so g is the second altassign line and g->next the
    // first.
    AltAssignGroup *g = drumSets()[0]->exclusiveGroups;
    ASSERT_NE(g, nullptr);
    // "-40" is a range with an open lower end, 0 to 40, which takes in 35-37 as well. 42 is added
    // singly, so 41 stays outside.
    EXPECT_TRUE(altAssignHas(g, 0));
    EXPECT_TRUE(altAssignHas(g, 40));
    EXPECT_FALSE(altAssignHas(g, 41));
    ASSERT_NE(g->next, nullptr);
    EXPECT_TRUE(altAssignHas(g->next, 46));
    ASSERT_EQ(readText("drumset 0\naltassign clear"), 0);
    EXPECT_EQ(drumSets()[0]->exclusiveGroups, nullptr);
}

TEST_F(ConfigTest, MapLines) {
    // A map line gives the set and index to look for, then the set and index to put in their
    // place. mapInstrument overwrites both variables on a match, which is why they are set again
    // before each lookup.
    ASSERT_EQ(readText("map sc55 8 5 20 42\nmap xgdrum 1 36 2 37\nmap xg 0 1 3 4"), 0);
    int set = 8, index = 5;
    EXPECT_EQ(mapInstrument(MAP_SC55, &set, &index), 1);
    EXPECT_EQ(set, 20);
    EXPECT_EQ(index, 42);
    set = 1;
    index = 36;
    EXPECT_EQ(mapInstrument(MAP_XG_DRUM, &set, &index), 1);
    EXPECT_EQ(set, 2);
    EXPECT_EQ(index, 37);
    set = 0;
    index = 1;
    EXPECT_EQ(mapInstrument(MAP_XG, &set, &index), 1) << "\"xg\" is the normal-voice map";
    set = 0;
    index = 1;
    // Maps are searched separately: the pair just found in MAP_XG is unknown here, and the answer
    // is 0.
    EXPECT_EQ(mapInstrument(MAP_XG_SFX64, &set, &index), 0);
}

TEST_F(ConfigTest, MapLinesWithProgbase) {
    // Programs of tone maps and drum sets of drum maps are counted from the base.
    ASSERT_EQ(readText("progbase 1\nmap sc88 8 6 20 43\nmap sc88drum 2 36 3 37"), 0);
    int set = 8, index = 5;
    EXPECT_EQ(mapInstrument(MAP_SC88, &set, &index), 1);
    EXPECT_EQ(set, 20);
    EXPECT_EQ(index, 42);
    set = 1;
    index = 36;
    EXPECT_EQ(mapInstrument(MAP_SC88_DRUM, &set, &index), 1);
    EXPECT_EQ(set, 2);
    EXPECT_EQ(index, 37);
}

TEST_F(ConfigTest, DirPutsTheLastGivenFirst) {
    // Names go to the front one at a time, also within a line, so /three ends up before /two.
    ASSERT_EQ(readText("dir /one\ndir /two /three"), 0);
    ASSERT_EQ(pathListCount(), 3);
    EXPECT_STREQ(pathListEntry(0), "/three");
    EXPECT_STREQ(pathListEntry(1), "/two");
    EXPECT_STREQ(pathListEntry(2), "/one");
}

TEST_F(ConfigTest, DefaultNamesTheDefaultInstrument) {
    ASSERT_EQ(readText("default /patches/piano.pat"), 0);
    EXPECT_STREQ(playerSettings().defaultInstrumentFile, "/patches/piano.pat");
}

TEST_F(ConfigTest, SoundFontLines) {
    // The font lines apply to the soundfont line before them, here b.sf2, and a.sf2 stays without
    // exclusions. The unknown option other=x counts no error, and amp is a percentage, so 50 is
    // stored as 0.5.
    ASSERT_EQ(readText("soundfont a.sf2\nsoundfont b.sf2 order=1 cutoff=1 reso=1 amp=50 other=x\n"
                       "font exclude 0 5\nfont order 1 128 0 36\n"),
              0);
    SoundFontEntry *b = findSoundFont("b.sf2");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->order, 1);
    EXPECT_EQ(b->cutoffOn, 1);
    EXPECT_EQ(b->resoOn, 1);
    EXPECT_DOUBLE_EQ(b->amp, 0.5);
    ASSERT_NE(b->exclusions, nullptr);
    EXPECT_EQ(b->exclusions->bank, 0);
    EXPECT_EQ(b->exclusions->preset, 5);
    // -1 means the line named no key.
    EXPECT_EQ(b->exclusions->key, -1);
    ASSERT_NE(b->orders, nullptr);
    EXPECT_EQ(b->orders->order, 1);
    EXPECT_EQ(b->orders->bank, 128);
    EXPECT_EQ(b->orders->preset, 0);
    EXPECT_EQ(b->orders->key, 36);
    SoundFontEntry *a = findSoundFont("a.sf2");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->exclusions, nullptr);

    ASSERT_EQ(readText("soundfont a.sf2 remove"), 0);
    EXPECT_EQ(findSoundFont("a.sf2"), nullptr);
}

TEST_F(ConfigTest, SoundFontIsAddedEvenAfterAnOptionError) {
    EXPECT_EQ(readText("soundfont c.sf2 amp=30 order=x cutoff=5"), 1);
    SoundFontEntry *c = findSoundFont("c.sf2");
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(c->amp, 0.3);
    EXPECT_EQ(c->cutoffOn, 0) << "options after the error are not read";
}

TEST_F(ConfigTest, FontPresetNumbersCountFromTheBase) {
    // Only the preset is lowered: 6 becomes 5, with bank 0 and key 40 as written. In the order
    // line the leading 2 is the order itself, and the preset 1 becomes 0.
    ASSERT_EQ(readText("soundfont a.sf2\nprogbase 1\nfont exclude 0 6 40\nfont order 2 0 1"), 0);
    SoundFontEntry *a = findSoundFont("a.sf2");
    ASSERT_NE(a->exclusions, nullptr);
    EXPECT_EQ(a->exclusions->preset, 5);
    EXPECT_EQ(a->exclusions->key, 40);
    EXPECT_EQ(a->orders->preset, 0);
    EXPECT_EQ(a->orders->order, 2);
}

TEST_F(ConfigTest, CurrentBankStartsEmptyInEveryRead) {
    ASSERT_EQ(readText("bank 0"), 0);
    // Bank 0 still exists from the first read; only its selection is gone.
    EXPECT_EQ(readText("5 x.pat"), 1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "(configuration): line 1: Must specify tone bank or drum set before assignment"});
}

TEST_F(ConfigTest, OptRejectedOptionCountsTheSettersResult) {
    // -4 is in the option string, and the setter rejects it with its own message.
    EXPECT_EQ(readText("opt -4"), 1);
    // The return value carries the failure; this loop only makes sure that the general message is
    // not logged on top of it.
    for (const std::string &e : errors()) EXPECT_EQ(e.find("Invalid command line option"), std::string::npos);
}

TEST_F(ConfigTest, ByteOrderMarkOfTheFirstLineIsSkipped) {
    // The mark has to go before the line is looked at, or its '#' would no longer open the line.
    // The mark on the third line stays and causes the one error.
    ASSERT_EQ(readText("\xEF\xBB\xBF# written by a Windows editor\nbank 0\n\xEF\xBB\xBF" "4 x.pat"), 1);
    EXPECT_EQ(errors().size(), 1u) << "only the first line may carry the mark";
    ASSERT_EQ(readText("\xEF\xBB\xBF" "bank 3"), 0);
    EXPECT_NE(findBank(0, 3), nullptr);
}
