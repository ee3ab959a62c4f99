// Reading WRD scripts into ME_WRD events: commands, timing, text modes and
// the MIMPI emulation, on scripts written in the tests.
#include <string>
#include <vector>

#include "stream/file_search.h"
#include "wrd_test_support.h"

namespace {

using wrdtest::collectedWrd;
using wrdtest::WrdReaderTest;

// One row of the table. In `expected` each event reads tick:code=value, text lines read
// tick:'text', and a command with several values sends the leading ones as code 55 before its own
// code carries the last. So @FADE(1,2,23) at tick 0 begins with 0:55=1 0:55=2 0:9=23. For commands
// that take a text, the value is an index into the text table, not the text itself.
struct ScriptCase {
    const char *what;
    const char *script;
    // Reader options in the form the player takes them, such as d=2 for the level of MIMPI
    // emulation. Rows with an empty list run at level 1, so a row about level 0 or 2 must name it.
    std::vector<std::string> options;
    std::string expected;  // the WRD events collected, as collectedWrd writes them
    const char *message;   // a message the reading must give, or null
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ScriptCase. Without it a failing case would be shown as a dump of the struct's bytes instead of
// its description.
void PrintTo(const ScriptCase &c, std::ostream *os) { *os << c.what; }

// Builds the expected tail of a fade: twelve steps, each a pair of events giving the step number
// and the step count 12. The result begins with a blank so that it can be appended straight to the
// events before it.
std::string fadeSteps(int first, int interval, int last) {
    std::string s;
    // Step i falls at first + interval * (i - 1): with 40 and 40 the eleven steps lie at 40, 80
    // and so on up to 440.
    for (int i = 1; i <= 11; i++)
        s += " " + std::to_string(first + interval * (i - 1)) + ":55=" + std::to_string(i) + " " +
             std::to_string(first + interval * (i - 1)) + ":56=12";
    // The twelfth step has its own tick because a fade must end exactly on its length, whatever
    // the spacing of the steps before it. In the table's case that is 480.
    s += " " + std::to_string(last) + ":55=12 " + std::to_string(last) + ":56=12";
    return s;
}

// Division 480, 4/4: one measure is 1920 ticks; the song has 16 of them.
const std::vector<ScriptCase> &scriptCases() {
    // The ticks follow from measures of 1920. @WAIT counts measures from 1 and its second number
    // in units of 10 ticks here, so (2,24) is 1920 + 240 = 2160; a line end that takes a
    // whole-measure step adds 1920, giving 4080. @REST(2,24) counts from the current place: 3840 +
    // 240 = 4080. WMODE 11 gives steps of 12 * 480 / 24 = 240 ticks and WMODE 23 gives 480, so two
    // line ends taking the new steps reach 720. The value 32767 stands where an argument is
    // absent.
    static const std::vector<ScriptCase> cases = {
        {"no @STARTUP: a STARTUP event with value 0 first", "hello\n", {}, "0:34=0 0:'hello' 0:58=32767",
         "WRD: No @STARTUP"},
        {"WMODE 11 at division 480 makes steps of 240 ticks", "@STARTUP(1);\n@WMODE(11);\na\nb\n", {},
         "0:34=1 0:'a' 0:58=32767 240:'b' 240:58=32767", nullptr},
        {"code 38 (2,24) at measure 0 moves to tick 2160", "@STARTUP(1);\n@WAIT(2,24);\nx;\n", {},
         "0:34=1 2160:'x'", nullptr},
        {"code 38 without STARTUP swallows its line end", "@WAIT(2,24)\nx;\n", {}, "0:34=0 2160:'x'",
         "WRD: Try to emulate bug of MIMPI at line 1"},
        {"code 38 at line end, with STARTUP, takes the step", "@STARTUP(1);\n@WAIT(2,24)\nx;\n", {},
         "0:34=1 4080:'x'", nullptr},
        {"whole lines: a trailing ';' shows the text and keeps the clock", "@STARTUP(1);\nab;\ncd\nef\n", {},
         "0:34=1 0:'ab' 0:'cd' 0:58=32767 1920:'ef' 1920:58=32767", nullptr},
        {"an empty text line is one step", "@STARTUP(1);\n\nx\n", {}, "0:34=1 0:'' 0:58=32767 1920:'x' 1920:58=32767",
         nullptr},
        {"pieces: ab|cd|_e gives a, b, cd, e and a line end in six steps", "@STARTUP(1);\n@WMODE(11,1);\nab|cd|_e\nz;\n",
         {}, "0:34=1 0:'a' 240:'b' 480:'cd' 960:'e' 1200:58=32767 1440:'z'", nullptr},
        {"pieces: a backslash sends the next letter, a Shift_JIS letter is one piece",
         "@STARTUP(1);\n@WMODE(11,1);\n\\|\x82\xa0x\n", {}, "0:34=1 0:'|' 240:'\x82\xa0' 480:'x' 720:58=32767",
         nullptr},
        {"pieces: a line that is one group steps once at level 2 with STARTUP 427",
         "@STARTUP(427);\n@WMODE(11,1);\n|abc|\nz;\n", {"d=2"}, "0:34=427 0:'abc' 0:58=32767 240:'z'",
         "WRD: Try to emulate bug of MIMPI at line 3"},
        {"pieces: the same line steps twice at level 1", "@STARTUP(427);\n@WMODE(11,1);\n|abc|\nz;\n", {},
         "0:34=427 0:'abc' 240:58=32767 480:'z'", nullptr},
        {"FADE 1,2,0 sends the fade and schedules nothing", "@STARTUP(1);\n@FADE(1,2,0);\n", {},
         "0:34=1 0:55=1 0:55=2 0:9=0", nullptr},
        {"FADE 1,2,23 at division 480: eleven steps 40 ticks apart, the last at 480",
         "@STARTUP(1);\n@FADE(1,2,23);\n", {}, "0:34=1 0:55=1 0:55=2 0:9=23" + fadeSteps(40, 40, 480), nullptr},
        {"level 1: an event moved back in time keeps the latest stamp",
         "@STARTUP(1);\n@WAIT(3,0);\na;\n@WAIT(2,0);\nb;\n", {}, "0:34=1 3840:'a' 3840:'b'", nullptr},
        {"level 0: the event goes back in time", "@STARTUP(1);\n@WAIT(3,0);\na;\n@WAIT(2,0);\nb;\n", {"d=0"},
         "0:34=1 1920:'b' 3840:'a'", nullptr},
        {"level 2: code 38 does not move back", "@STARTUP(1);\n@WAIT(3,0);\na;\n@WAIT(2,0);\nb;\n", {"d=2"},
         "0:34=1 3840:'a' 3840:'b'", "WRD: Try to emulate bug of MIMPI at line 4"},
        {"code 35 puts the end of the song at the current tick", "@STARTUP(1);\n@WAIT(2,0);\n@STOP();\n", {},
         "0:34=1 1920:EOT", nullptr},
        {"PAL with 17 fields: the palette number, then sixteen colours",
         "@STARTUP(1);\n@PAL(#3,0,1,2,3,4,5,6,7,8,9,a,b,c,d,e,fff);\n", {},
         "0:34=1 0:55=3 0:55=0 0:55=1 0:55=2 0:55=3 0:55=4 0:55=5 0:55=6 0:55=7 0:55=8 0:55=9 0:55=10 0:55=11 "
         "0:55=12 0:55=13 0:55=14 0:24=4095",
         nullptr},
        {"PAL with 16 fields is palette 0; an empty colour is 0", "@STARTUP(1);\n@PAL(1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,);\n",
         {},
         "0:34=1 0:55=0 0:55=1 0:55=2 0:55=3 0:55=4 0:55=5 0:55=6 0:55=7 0:55=8 0:55=9 0:55=10 0:55=11 0:55=12 "
         "0:55=13 0:55=14 0:55=15 0:24=0",
         nullptr},
        {"PAL with 15 fields is skipped", "@STARTUP(1);\n@PAL(1,2,3,4,5,6,7,8,9,a,b,c,d,e,f);\n", {}, "0:34=1",
         nullptr},
        {"MAG without x and y: both absent", "@STARTUP(1);\n@MAG(pic.mag);\n", {},
         "0:34=1 0:55=1 0:55=32767 0:55=32767 0:55=1 0:21=0", nullptr},
        {"MAG without a name is skipped", "@STARTUP(1);\n@MAG(,1,2);\n", {}, "0:34=1", nullptr},
        {"INKEY 2 at measure 0 ends two measures later", "@STARTUP(1);\n@INKEY(2);\n", {},
         "0:34=1 0:18=32767 3840:57=32767", nullptr},
        {"INKEY for a measure already past does nothing", "@STARTUP(1);\n@WAIT(3,0);\n@INKEY(1);\n", {}, "0:34=1",
         nullptr},
        {"LOCATE x,y; with ';' the two are swapped", "@STARTUP(1);\n@LOCATE(3,7);\n@LOCATE(3;7);\n", {},
         "0:34=1 0:55=3 0:19=7 0:55=7 0:19=3", nullptr},
        {"SCROLL and TCLS defaults; a TCLS character 0 is a blank",
         "@STARTUP(1);\n@SCROLL();\n@TCLS(2,3,10,5,1,0);\n", {},
         "0:34=1 0:55=1 0:55=1 0:55=80 0:55=25 0:55=0 0:55=0 0:33=32 0:55=2 0:55=3 0:55=10 0:55=5 0:55=1 0:36=32",
         nullptr},
        {"GSCREEN at level 1 reads '.' as ','", "@STARTUP(1);\n@GSCREEN(1.2);\n", {}, "0:34=1 0:55=1 0:17=2",
         "WRD: Try to emulate bug of MIMPI at line 2"},
        {"GCIRCLE needs five fields; GLINE four; GMOVE six",
         "@STARTUP(1);\n@GCIRCLE(1,2,3,4);\n@GCIRCLE(1,2,3,4,5);\n@GLINE(1,2,3,4);\n@GMOVE(1,2,3,4,5);\n", {},
         "0:34=1 0:55=1 0:55=2 0:55=3 0:55=4 0:55=5 0:10=0 0:55=1 0:55=2 0:55=3 0:55=4 0:55=0 0:55=0 0:13=0", nullptr},
        {"MIDI bytes in hexadecimal", "@STARTUP(1);\n@MIDI(90,3c,7f);\n", {},
         "0:34=1 0:55=144 0:55=60 0:55=127 0:22=0", nullptr},
        {"single values: COLOR, GCLS, GMODE, GON, PALREV, TON, GINIT",
         "@STARTUP(1);\n@COLOR(17);\n@GCLS(2);\n@GMODE(3);\n@GON(1);\n@PALREV(4);\n@TON(5);\n@GINIT();\n", {},
         "0:34=1 0:5=17 0:11=2 0:14=3 0:16=1 0:26=4 0:37=5 0:12=0", nullptr},
        {"texts: ESC, EXEC, PALCHG, PATH, PLOAD, REM, REMARK",
         "@STARTUP(1);\n@ESC(2J);\n@EXEC(x);\n@PALCHG(p);\n@PATH(d);\n@PLOAD(f);\n@REM(r);\n@REMARK(k);\n", {},
         "0:34=1 0:7=1 0:8=2 0:25=3 0:27=4 0:28=5 0:29=6 0:30=7", nullptr},
        {"an unknown '@' name is a remark", "@STARTUP(1);\n@ZZZ hello;\n", {}, "0:34=1 0:29=1", nullptr},
        {"OFFSET shifts the measures of code 38", "@STARTUP(1);\n@OFFSET(2);\n@WAIT(1,0);\nx;\n", {},
         "0:34=1 3840:'x'", nullptr},
        {"code 31: whole measures, then a position", "@STARTUP(1);\n@REST(2,24);\nx;\n", {}, "0:34=1 4080:'x'",
         nullptr},
        {"code 6: whole measures up to the end of the song", "@STARTUP(1);\n@END();\nx;\n", {}, "0:34=1 30720:'x'",
         nullptr},
        {"WMODE out of range: one measure per step", "@STARTUP(1);\n@WMODE(0,0);\na\nb\n", {},
         "0:34=1 0:'a' 0:58=32767 1920:'b' 1920:58=32767", "WRD: Out of value range: @WMODE(0,0) at line 2"},
        {"level 1 without STARTUP: the line end after a WMODE takes the step before it",
         "@WMODE(11)\n@WMODE(23)\nx;\n", {}, "0:34=0 480:'x'", "WRD: Try to emulate bug of MIMPI at line 2"},
        {"with STARTUP the line ends take the new steps", "@STARTUP(1);\n@WMODE(11)\n@WMODE(23)\nx;\n", {},
         "0:34=1 720:'x'", nullptr},
        {"'^' commands with their values", "@STARTUP(1);\n^PAL(1,2);\n^FONTM($1F);\n^LINE();\n^VSRES();\n^SCROLL(1);\n",
         {}, "0:34=1 0:55=1 0:45=2 0:40=31 0:44=32767 0:53=32767", nullptr},
        {"an unknown '^' command is reported", "@STARTUP(1);\n^FADE(1);\n", {}, "0:34=1",
         "WRD: Unknown WRD command at line 2 (Ignored)"},
        {"':' is skipped from level 1", "@STARTUP(1);:@COLOR(2);\n", {}, "0:34=1 0:5=2",
         "WRD: Try to emulate bug of MIMPI at line 1"},
        {"at level 0 ':' starts a remark", "@STARTUP(1);:@COLOR(2);\n", {"d=0"}, "0:34=1 0:29=1", nullptr},
    };
    return cases;
}

// The fixture already brings in the GoogleTest base class, so the parameter comes through
// WithParamInterface; TestWithParam would add that base a second time.
class ScriptCases : public WrdReaderTest, public ::testing::WithParamInterface<ScriptCase> {};

// Runs once per table row. The result of the reading is asserted first, since comparing events
// means nothing when no script was read.
TEST_P(ScriptCases, GiveTheirEvents) {
    const ScriptCase &c = GetParam();
    ASSERT_EQ(read(c.script, c.options), 1);
    EXPECT_EQ(collectedWrd(), c.expected) << c.what;
    // A null message leaves the log unchecked: such a row does not claim that the reading was
    // silent. A given message may appear more than once.
    if (c.message) {
        EXPECT_GE(log.count(c.message), 1) << c.what << "\n" << log.all();
    }
}

// The cases are numbered by their place in the table, so a row inserted in the middle changes the
// test names of the rows after it.
INSTANTIATE_TEST_SUITE_P(Wrd, ScriptCases, ::testing::ValuesIn(scriptCases()));

// Texts are numbered from 1 in reading order, index 0 being the empty text. @REM without
// parentheses takes the rest of its line, less the blank after the name.
TEST_F(WrdReaderTest, TextArgumentsAreStoredAsWritten) {
    ASSERT_EQ(read("@STARTUP(1);\n@MAG(pic.mag,1,2);\n@ESC(2J);\n@REM hello world\n"), 1);
    EXPECT_EQ(wrdArgumentText(1), "pic.mag");
    EXPECT_EQ(wrdArgumentText(2), "2J");
    EXPECT_EQ(wrdArgumentText(3), "hello world");
}

TEST_F(WrdReaderTest, AScriptThatStartsWithStartupGetsNoSubstitute) {
    ASSERT_EQ(read("@STARTUP(427)\nx;\n"), 1);
    EXPECT_EQ(log.count("WRD: No @STARTUP"), 0);
    // There is no ';' after @STARTUP, so its line end takes one step of a whole measure and 'x'
    // lands on 1920.
    EXPECT_EQ(collectedWrd(), "0:34=427 1920:'x'");
}

TEST_F(WrdReaderTest, DelayedEventsScheduledTogetherKeepTheirOrder) {
    // Two fades at once: their steps interleave by time, each pair in order.
    ASSERT_EQ(read("@STARTUP(1);\n@FADE(1,2,23);\n@FADE(3,4,11);\n"), 1);
    const std::string all = collectedWrd();
    // The first fade steps every 40 ticks, the second every (11 + 1) * 480 / 24 / 12 = 20. At tick
    // 40 the first fade's step 1 meets the second's step 2, and the fade scheduled earlier must
    // come first, with neither pair split.
    EXPECT_NE(all.find("20:55=1 20:56=12 40:55=1 40:56=12 40:55=2 40:56=12"), std::string::npos) << all;
}

// ---- time signatures and the mends of the clock ----

TEST_F(WrdReaderTest, MeasuresFollowTheTimeSignatures) {
    // 3/4 from the start, 2/4 from tick 1440: measure 2 starts at 2400.
    song(480, 16, {{0, ME_TIMESIG, 0, 3, 4}, {0, ME_TIMESIG, 1, 24, 8}, {1440, ME_TIMESIG, 0, 2, 4}});
    ASSERT_EQ(read("@STARTUP(1);\n@WAIT(2,0);\na;\n@WAIT(3,0);\nb;\n"), 1);
    // A 3/4 measure is 1440 ticks and a 2/4 measure 960, hence 1440 + 960 = 2400. The event with
    // channel 1 must not count as a signature: taken as 24/8 it would make the first measure 5760
    // ticks long.
    EXPECT_EQ(collectedWrd(), "0:34=1 1440:'a' 2400:'b'");
}

TEST_F(WrdReaderTest, ALaterFirstSignatureHasFourFourBeforeIt) {
    song(480, 16, {{3840, ME_TIMESIG, 0, 3, 4}});
    // @WAIT(4,0) crosses three measures, two of 4/4 and one of 3/4: 1920 + 1920 + 1440 = 5280.
    ASSERT_EQ(read("@STARTUP(1);\n@WAIT(2,0);\na;\n@WAIT(4,0);\nb;\n"), 1);
    // Measures 0 and 1 are 4/4; from measure 2 (tick 3840) they are 3/4.
    EXPECT_EQ(collectedWrd(), "0:34=1 1920:'a' 5280:'b'");
}

TEST_F(WrdReaderTest, DenominatorsOutsideOneTo128AreIgnored) {
    song(480, 16, {{0, ME_TIMESIG, 0, 3, 0}, {0, ME_TIMESIG, 0, 3, 3}, {0, ME_TIMESIG, 0, 0, 4}});
    ASSERT_EQ(read("@STARTUP(1);\n@WAIT(2,0);\nx;\n"), 1);
    // With no signature in force the measure stays 4/4, so the second one starts at 1920. The last
    // signature has a good denominator but numerator 0; taking it would bring 'x' down near the
    // start of the song.
    EXPECT_EQ(collectedWrd(), "0:34=1 1920:'x'");
}

TEST_F(WrdReaderTest, AMeasureIsAtLeastOneTick) {
    // 1/128 at division 1 would be a measure of 0 ticks.
    song(1, 16, {{0, ME_TIMESIG, 0, 1, 128}});
    ASSERT_EQ(read("@STARTUP(1);\n@WAIT(5,0);\nx;\ny\nz\n"), 1);
    // With measures of one tick, @WAIT(5,0) is tick 4, and the line end after 'y' moves the clock
    // to 5. Measures of 0 ticks would leave everything on tick 0.
    EXPECT_EQ(collectedWrd(), "0:34=1 4:'x' 4:'y' 4:58=32767 5:'z' 5:58=32767");
}

TEST_F(WrdReaderTest, TheClockStopsOneMeasureAfterTheSongsEnd) {
    // One measure past that end is 3840, the latest stamp the reading may give.
    song(480, 1);  // ends at 1920
    ASSERT_EQ(read("@STARTUP(1);\n@WAIT(1000000,0);\nx;\n@REST(2000000000,0);\ny;\n@FADE(0,0,99999999);\n"), 1);
    const std::string all = collectedWrd();
    // The length 28 covers the text up to the 384 that begins the next stamp, so it has to change
    // together with the expected string.
    EXPECT_EQ(all.substr(0, 28), "0:34=1 3840:'x' 3840:'y' 384") << all;
    const std::string lastStep = "3840:55=12 3840:56=12";
    // The fade's length is far beyond the limit, yet its last step is still delivered, held at
    // 3840 instead of being dropped.
    EXPECT_EQ(all.substr(all.size() - lastStep.size()), lastStep) << all;
    // Several commands here run past the limit, but the reading reports it a single time.
    EXPECT_EQ(log.countContaining("WRD: Time moves beyond the end of the song"), 1);
}

TEST_F(WrdReaderTest, MillionsOfMeasuresAreCrossedAtOnce) {
    // Measures of one tick and a song two billion ticks long: the end, and
    // the way back, are reached without a step per measure.
    song(1, 500000000, {{0, ME_TIMESIG, 0, 1, 128}});
    ASSERT_EQ(read("@STARTUP(1);\n@END();\nx;\n@WAIT(2,0);\ny;\n@WAIT(1999999990,0);\nz;\n", {"d=0"}), 1);
    // 500000000 measures of four ticks at division 1 end at 2000000000, which still fits a signed
    // 32-bit stamp. Level 0 lets 'y' and 'z' go back in time; level 1 would hold them at the
    // latest stamp.
    EXPECT_EQ(collectedWrd(), "0:34=1 1:'y' 1999999989:'z' 2000000000:'x'");
}

// ---- finding the script ----

TEST_F(WrdReaderTest, NoScriptNoEvents) {
    // Calls the reader directly, with no script written beforehand. The result 0 means none was
    // found, and then not even the substitute STARTUP event is collected.
    EXPECT_EQ(read_wrd_script("song.mid"), 0);
    EXPECT_EQ(collectedWrd(), "");
}

// The extension is replaced in the case it was written in. A dot counts only after the last '/' or
// the archive mark '#', and a name without an extension gives an empty script name.
TEST_F(WrdReaderTest, TheScriptNameFollowsTheSongs) {
    EXPECT_EQ(wrdScriptNameFor("a/b/song.mid"), "a/b/song.wrd");
    EXPECT_EQ(wrdScriptNameFor("SONG.MID"), "SONG.WRD");
    EXPECT_EQ(wrdScriptNameFor("song.x.mid"), "song.x.wrd");
    EXPECT_EQ(wrdScriptNameFor("song"), "");
    EXPECT_EQ(wrdScriptNameFor("dir.d/song"), "");
    EXPECT_EQ(wrdScriptNameFor("pack.zip#song.mid"), "pack.zip#song.wrd");
    EXPECT_EQ(wrdScriptNameFor("pack.zip#song"), "");
}

TEST_F(WrdReaderTest, ForcedAndFallbackScripts) {
    dir.write("other.wrd", "@STARTUP(7);\n");
    dir.write("fallback.wrd", "@STARTUP(8);\n");
    // The forced script wins over the song's own.
    ASSERT_EQ(read("@STARTUP(1);\n", {"Ffd=other.wrd"}), 1);
    EXPECT_EQ(collectedWrd(), "0:34=7");

    // The fallback serves a song without a script of its own.
    song(480, 16);
    // Options are parsed once, so without this reset the forced script of the first half would
    // stay in force and win again.
    resetWrdReaderOptions();
    playerSettings().wrdReaderOptions = {"fd=fallback.wrd"};
    ASSERT_EQ(read_wrd_script("nothing.mid"), 1);
    EXPECT_EQ(collectedWrd(), "0:34=8");
    // ... but not one that has one.
    song(480, 16);
    // song.wrd is still there from the read() above, and the fallback option is still set, so this
    // shows the song's own script being preferred.
    ASSERT_EQ(read_wrd_script("song.mid"), 1);
    EXPECT_EQ(collectedWrd(), "0:34=1");
}

TEST_F(WrdReaderTest, NamesThatOpenNothingAreForgotten) {
    song(480, 16);
    // One option string may hold several settings separated by commas. A forced or fallback name
    // that cannot be opened is cleared, so later songs do not try it again.
    playerSettings().wrdReaderOptions = {"Ffd=missing.wrd,fd=missing2.wrd"};
    EXPECT_EQ(read_wrd_script("nothing.mid"), 0);
    EXPECT_TRUE(wrdReaderOptions().forcedFile.empty());
    EXPECT_TRUE(wrdReaderOptions().fallbackFile.empty());
}

TEST_F(WrdReaderTest, OptionsAreReadOnce) {
    // Later settings of the level replace earlier ones, and a bare d means 0, so the 3 is lost.
    // Folders given with pFfd add up instead, across strings and in order.
    playerSettings().wrdReaderOptions = {"d=3,pFfd=pics", "pFfd=more", "d"};
    parseWrdReaderOptions();
    EXPECT_EQ(wrdReaderOptions().bugLevel, 0);
    EXPECT_EQ(wrdReaderOptions().pathDirs, (std::vector<std::string>{"pics", "more"}));
    playerSettings().wrdReaderOptions = {"d=5"};
    parseWrdReaderOptions();
    // The second parse changes nothing, so d=5 has no effect until the options are reset.
    EXPECT_EQ(wrdReaderOptions().bugLevel, 0);
}

TEST_F(WrdReaderTest, AuxiliaryFilesAreFoundAlongTheSearchPath) {
    dir.write("pics/a.mag", "A");
    dir.write("songs/b.mag", "B");
    dir.write("c.mag", "C");
    // The folder is named twice on purpose: the search path must hold it once.
    playerSettings().wrdReaderOptions = {"pFfd=pics,pFfd=pics"};
    parseWrdReaderOptions();
    rebuildWrdSearchPath("songs/x.mid");
    // The song's own folder comes after the folders from the options and keeps its trailing slash.
    // c.mag lies in neither, so it must be found by its plain name.
    EXPECT_EQ(wrdReaderOptions().searchPath, (std::vector<std::string>{"pics", "songs/"}));
    for (const char *name : {"a.mag", "b.mag", "c.mag"}) {
        OpenedFile *f = open_wrd_aux_file(name);
        ASSERT_NE(f, nullptr) << name;
        char c = 0;
        EXPECT_EQ(fileRead(&c, 1, 1, f), 1);
        // Each file holds its own first letter in upper case, so b.mag must give 'B'; this proves
        // that the right file was opened and not merely some file.
        EXPECT_EQ(c, name[0] - 'a' + 'A');
        closeFile(f);
    }
    EXPECT_EQ(open_wrd_aux_file("missing.mag"), nullptr);
    rebuildWrdSearchPath("pack.zip#inner/x.mid");
    // Rebuilding drops the previous song's folder. For a song inside an archive both the archive's
    // root and the song's folder within it are searched, in that order.
    EXPECT_EQ(wrdReaderOptions().searchPath, (std::vector<std::string>{"pics", "pack.zip#", "pack.zip#inner/"}));
}

}  // namespace
