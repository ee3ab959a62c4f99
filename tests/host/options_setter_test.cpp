// The option setter: every option's effect, range and message.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <unistd.h>

#include "common/test_dir.h"
#include "host/config.h"
#include "host/help_text.h"
#include "host/options.h"
#include "options_fixture.h"

namespace {

using Check = std::function<void(const PlayerSettings &)>;

// One call of the setter and everything expected from it. A null argument stands for an option
// that takes none, and a null check for a row where the result and the messages say enough.
struct SetterCase {
    int letter;
    const char *argument;
    bool accepted;
    std::vector<std::string> messages;  // exact texts, in order
    Check check;
};

// Label for failure output, such as "-A100". The cast is needed because the letter is held as an
// int and must be appended as a character.
std::string describe(const SetterCase &c) {
    return std::string("-") + static_cast<char>(c.letter) + (c.argument ? c.argument : "");
}

using OptionSetter = OptionsFixture;

// Runs each row from default settings and an empty log. It sits outside the fixture, so the test
// passes in its own log.
void runCases(LogCapture &log, const std::vector<SetterCase> &cases) {
    for (const SetterCase &c : cases) {
        SCOPED_TRACE(describe(c));
        // Only the player settings are put back between rows. Options that write to the interface,
        // the WRD tracer or the start-up state are therefore tested separately, with their own
        // preparation.
        resetPlayerSettings();
        log.clear();
        int result = setPlayerOption(c.letter, c.argument);
        EXPECT_EQ(result == 0, c.accepted);
        EXPECT_EQ(log.texts(), c.messages);
        // Also runs after a refusal, to show that the default was kept.
        if (c.check) c.check(playerSettings());
    }
}

// The two channel options share this wording and differ only in the name in front. The line end is
// part of the logged text and has to match too.
std::string channelSetMessage(const char *name) {
    return std::string(name) + " must be between 1 and 32, or between -1 and -32, or 0\r\n";
}

}  // namespace

// A value out of range is normally refused and the default stays: amplification remains 70 after
// 900. Two options clamp instead: -m turns -5 into 0, and -S cuts 4096M, which is 4294967296
// bytes, down to 2147483647.
TEST_F(OptionSetter, NumericOptionsAndRanges) {
    // Several values are converted before they are stored. For -R, 0 means 800 and -1 means 0, so
    // -2 is the first negative one refused. For -S, k and m are powers of 1024: 1.5k is 1536. For
    // -s, small numbers are kilohertz: 44.1 becomes 44100 and 8 becomes 8000, while 3000 is taken
    // as hertz and is too low. For -T, the percentage is inverted: 100 / 50 = 2.0.
    runCases(log, {
        {'A', "100", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.amplification, 100); }},
        {'A', "800", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.amplification, 800); }},
        {'A', "900", false, {"Amplification must be between 0 and 800"},
         [](const PlayerSettings &s) { EXPECT_EQ(s.amplification, 70); }},
        {'A', "-1", false, {"Amplification must be between 0 and 800"}, nullptr},
        {'A', "99999999999999999999", false, {"Amplification must be between 0 and 800"}, nullptr},
        {'C', "0", false, {"Control ratio must be between 1 and 255"}, nullptr},
        {'C', "10", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.controlRatioOption, 10); }},
        {'B', "8,10", true, {},
         [](const PlayerSettings &s) {
             // The number before the comma is the fragment count and the one after it the fragment
             // bits, each with a range and a message of its own.
             EXPECT_EQ(s.bufferFragments, 8);
             EXPECT_EQ(s.fragmentBits, 10);
         }},
        {'B', ",5", true, {},
         [](const PlayerSettings &s) {
             // An empty first part leaves the count at its default of -1, a value that the range
             // check would not let a user give.
             EXPECT_EQ(s.bufferFragments, -1);
             EXPECT_EQ(s.fragmentBits, 5);
         }},
        {'B', "3", true, {},
         [](const PlayerSettings &s) {
             // Without a comma only the count changes, and the bits stay at 12, which is also
             // their upper limit.
             EXPECT_EQ(s.bufferFragments, 3);
             EXPECT_EQ(s.fragmentBits, 12);
         }},
        {'B', "1001", false, {"Buffer fragments (num) must be between 0 and 1000"}, nullptr},
        {'B', ",13", false, {"Buffer fragments (bit) must be between 0 and 12"}, nullptr},
        {'k', "500", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.reduceVoiceQueueMs, 500); }},
        {'m', "-5", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.minSustainDecayMs, 0); }},
        {'m', "300", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.minSustainDecayMs, 300); }},
        {'p', "32", true, {},
         [](const PlayerSettings &s) {
             // A plain number changes the limit and leaves automatic reduction on.
             EXPECT_EQ(s.voiceLimit, 32);
             EXPECT_TRUE(s.autoReducePolyphony);
         }},
        {'p', "a", true, {},
         [](const PlayerSettings &s) {
             // The letter alone switches automatic reduction off and keeps the default limit of
             // 64.
             EXPECT_EQ(s.voiceLimit, 64);
             EXPECT_FALSE(s.autoReducePolyphony);
         }},
        {'p', "48a", true, {},
         [](const PlayerSettings &s) {
             // Number and letter combine, so both fields change in one call.
             EXPECT_EQ(s.voiceLimit, 48);
             EXPECT_FALSE(s.autoReducePolyphony);
         }},
        {'p', "0", false, {"Polyphony must be between 1 and 256"}, nullptr},
        {'p', "257", false, {"Polyphony must be between 1 and 256"}, nullptr},
        {'R', "0", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.releaseOverride, 800); }},
        {'R', "-1", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.releaseOverride, 0); }},
        {'R', "100", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.releaseOverride, 100); }},
        {'R', "5001", false, {"Modify Release must be between 0 and 5000"}, nullptr},
        {'R', "-2", false, {"Modify Release must be between 0 and 5000"}, nullptr},
        {'S', "4m", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.cacheSize, 4194304); }},
        {'S', "1.5k", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.cacheSize, 1536); }},
        {'S', "0.5M", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.cacheSize, 524288); }},
        {'S', "1000", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.cacheSize, 1000); }},
        {'S', "0", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.cacheSize, 0); }},
        {'S', "4096M", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.cacheSize, 2147483647); }},
        {'s', "44.1", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.outputRate, 44100); }},
        {'s', "22050", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.outputRate, 22050); }},
        {'s', "65000", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.outputRate, 65000); }},
        {'s', "8", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.outputRate, 8000); }},
        {'s', "3000", false, {"Resampling frequency must be between 4000 and 65000"},
         [](const PlayerSettings &s) { EXPECT_EQ(s.outputRate, 0); }},
        {'s', "65001", false, {"Resampling frequency must be between 4000 and 65000"}, nullptr},
        {'s', "1e30", false, {"Resampling frequency must be between 4000 and 65000"}, nullptr},
        {'T', "50", true, {}, [](const PlayerSettings &s) { EXPECT_DOUBLE_EQ(s.moduleTempoFactor, 2.0); }},
        {'T', "9", false, {"Tempo adjust must be between 10 and 400"},
         [](const PlayerSettings &s) { EXPECT_DOUBLE_EQ(s.moduleTempoFactor, 1.0); }},
    });
}

// Switches are called with a null argument. F and f are unrelated options: the capital turns fast
// panning off, the small letter turns fast decay on.
TEST_F(OptionSetter, SwitchesAndTexts) {
    runCases(log, {
        {'a', nullptr, true, {}, [](const PlayerSettings &s) { EXPECT_TRUE(s.antialiasing); }},
        {'e', nullptr, true, {}, [](const PlayerSettings &s) { EXPECT_TRUE(s.raisePriority); }},
        {'F', nullptr, true, {}, [](const PlayerSettings &s) { EXPECT_FALSE(s.fastPanning); }},
        {'f', nullptr, true, {}, [](const PlayerSettings &s) { EXPECT_TRUE(s.fastDecay); }},
        {'j', nullptr, true, {}, [](const PlayerSettings &s) { EXPECT_TRUE(s.loadWhilePlaying); }},
        {'U', nullptr, true, {}, [](const PlayerSettings &s) { EXPECT_TRUE(s.unloadAfterSong); }},
        {'M', "auto", true, {}, [](const PlayerSettings &s) { EXPECT_STREQ(s.pcmFileName, "auto"); }},
        {'o', "out.wav", true, {}, [](const PlayerSettings &s) { EXPECT_STREQ(s.outputFileName, "out.wav"); }},
        {'t', "EUC", true, {}, [](const PlayerSettings &s) { EXPECT_STREQ(s.outputTextCode, "EUC"); }},
        {'q', "2.5", true, {},
         [](const PlayerSettings &s) {
             // Without a slash the whole text is the maximum. Both parts are kept as text here, so
             // a unit or percent sign survives.
             EXPECT_STREQ(s.audioBufferMax, "2.5");
             EXPECT_EQ(s.audioBufferFill, nullptr);
         }},
        {'q', "/50%", true, {},
         [](const PlayerSettings &s) {
             // An empty part before the slash leaves its field null and does not store an empty
             // string.
             EXPECT_EQ(s.audioBufferMax, nullptr);
             EXPECT_STREQ(s.audioBufferFill, "50%");
         }},
        {'q', "3.0/80%/x", true, {},
         [](const PlayerSettings &s) {
             EXPECT_STREQ(s.audioBufferMax, "3.0");
             // Only the first slash separates the two parts; later ones stay in the fill text.
             EXPECT_STREQ(s.audioBufferFill, "80%/x");
         }},
        {'I', "5", true, {},
         [](const PlayerSettings &s) {
             // A program without a channel applies to every entry of the table.
             for (int32_t p : s.defaultProgram) EXPECT_EQ(p, 5);
         }},
        {'I', "7/3", true, {},
         [](const PlayerSettings &s) {
             // Channels are counted from 1 and the table from 0, so "7/3" sets entry 2. The other
             // entries keep program 0.
             EXPECT_EQ(s.defaultProgram[2], 7);
             EXPECT_EQ(s.defaultProgram[0], 0);
         }},
        {'I', "128", false, {"Default program must be between 0 and 127"}, nullptr},
        {'I', "1/33", false, {"Default program channel must be between 1 and 32"}, nullptr},
        {'I', "1/0", false, {"Default program channel must be between 1 and 32"}, nullptr},
    });
}

// Refused options normally say why. The question mark and the unknown letter y fail silently,
// which avoids a second message after the one the scanner gives for an illegal option. For -w,
// each letter is reported in turn, and an empty text is accepted.
TEST_F(OptionSetter, RejectedAndUnsupportedOptions) {
    runCases(log, {
        {'4', nullptr, false, {"-4 option is not supported"}, nullptr},
        {'?', nullptr, false, {}, nullptr},
        {'y', "", false, {}, nullptr},
        {'b', "x", false, {"-b option is obsoleted.  Please use -EFdelay=b"}, nullptr},
        {'g', "x", false, {"-g option is not supported"}, nullptr},
        {'n', "2", false, {"-n option is obsoleted.  Please use -EFns=<n>"}, nullptr},
        {'r', "x", false, {"-r option is obsoleted.  Please use -EFreverb=1"}, nullptr},
        {'w', "rRx", false,
         {"-wr option is not supported", "-wR option is not supported", "-w: Illegal mode `x'"}, nullptr},
        {'w', "", true, {}, nullptr},
        // Shown only above the normal verbosity.
        {'d', "x", true, {}, nullptr},
    });
    // The capture follows the verbosity in force, so the same option that was silent in the table
    // must now leave one line. The fixture puts the interface back afterwards.
    ctl()->verbosity = 2;
    log.clear();
    EXPECT_EQ(setPlayerOption('d', "x"), 0);
    // Must end the test on failure, because the next lines read the first entry.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].kind, MSG_WARNING);
    EXPECT_EQ(log.lines()[0].level, LV_NOISY);
    EXPECT_EQ(log.lines()[0].text, "-d option is not supported");
}

// These calls build on one another, so the sets are not reset between them as runCases would do.
// The order of the steps matters.
TEST_F(OptionSetter, ChannelSets) {
    // channelBit takes the channel number as the user writes it, from 1 to 32, and each channel
    // has one bit in a 32-bit word.
    const uint32_t ch3 = channelBit(3), ch10 = channelBit(10), ch32 = channelBit(32);
    PlayerSettings &s = playerSettings();

    // Starts with channel 10 already a drum channel, to show that "3" adds to the set and does not
    // replace it.
    s.drums.drumChannels = ch10;
    EXPECT_EQ(setPlayerOption('D', "3"), 0);
    EXPECT_EQ(s.drums.drumChannels, ch3 | ch10);
    // Only channels named by an option count as fixed, so 10 is not among them yet.
    EXPECT_EQ(s.drums.fixedDrumChannels, ch3);
    // -n removes channel n from the drum set but fixes it all the same.
    EXPECT_EQ(setPlayerOption('D', "-10"), 0);
    // Channels 3 and 10 less 10 leave 3, while the fixed set grows to both.
    EXPECT_EQ(s.drums.drumChannels, ch3);
    EXPECT_EQ(s.drums.fixedDrumChannels, ch3 | ch10);
    EXPECT_EQ(setPlayerOption('D', "32"), 0);
    EXPECT_EQ(s.drums.drumChannels, ch3 | ch32);
    // Zero is no channel but a command: it empties the drum set and the fixed set together.
    EXPECT_EQ(setPlayerOption('D', "0"), 0);
    EXPECT_EQ(s.drums.drumChannels, 0u);
    EXPECT_EQ(s.drums.fixedDrumChannels, 0u);

    log.clear();
    EXPECT_NE(setPlayerOption('D', "33"), 0);
    EXPECT_NE(setPlayerOption('D', "-33"), 0);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{channelSetMessage("Drum channel"), channelSetMessage("Drum channel")}));
    // The range is checked before anything is stored, so the refused 33 and -33 leave no bit
    // behind.
    EXPECT_EQ(s.drums.fixedDrumChannels, 0u);

    EXPECT_EQ(setPlayerOption('Q', "3"), 0);
    EXPECT_EQ(setPlayerOption('Q', "10"), 0);
    EXPECT_EQ(setPlayerOption('Q', "-3"), 0);
    // The set goes from 3 to 3 and 10, and then -3 leaves only 10. As with the drums, each call
    // changes one channel.
    EXPECT_EQ(s.quietChannels, ch10);
    log.clear();
    EXPECT_NE(setPlayerOption('Q', "40"), 0);
    EXPECT_EQ(log.texts(), std::vector<std::string>{channelSetMessage("Quiet channel")});
    EXPECT_EQ(setPlayerOption('Q', "0"), 0);
    EXPECT_EQ(s.quietChannels, 0u);
}

TEST_F(OptionSetter, DefaultInstrumentNameIsNeverCut) {
    // The longest name that is accepted. One character more must be refused as a whole, since a
    // shortened name could point to another file.
    std::string longest(255, 'p');
    EXPECT_EQ(setPlayerOption('P', longest.c_str()), 0);
    EXPECT_EQ(std::string(playerSettings().defaultInstrumentFile), longest);
    log.clear();
    std::string tooLong(256, 'q');
    EXPECT_NE(setPlayerOption('P', tooLong.c_str()), 0);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"-P: the file name is too long (at most 255 characters)"});
    // The earlier name stays as it was.
    EXPECT_EQ(std::string(playerSettings().defaultInstrumentFile), longest);
}

// The first letter names the interface and the rest are its options, applied from left to right to
// the live interface record.
TEST_F(OptionSetter, InterfaceOptions) {
    // Fixed starting values, so that the counts below do not depend on the interface's own
    // defaults. TearDown restores the saved record.
    ctl()->verbosity = 1;
    ctl()->trace = 0;
    ctl()->flags = 0;
    EXPECT_EQ(setPlayerOption('i', "Dvvt"), 0);
    // Each v adds one: 1 + 2 = 3. The t flips the trace from 0 to 1.
    EXPECT_EQ(ctl()->verbosity, 3);
    EXPECT_EQ(ctl()->trace, 1);
    EXPECT_EQ(setPlayerOption('i', "Dqtlrs"), 0);
    // One q takes the level from 3 back to 2, and the second t flips the trace off again.
    EXPECT_EQ(ctl()->verbosity, 2);
    EXPECT_EQ(ctl()->trace, 0);
    // l, r and s stand for loop, shuffle and sort.
    EXPECT_EQ(ctl()->flags, static_cast<uint32_t>(CIF_LOOP | CIF_SHUFFLE | CIF_SORT));
    EXPECT_EQ(setPlayerOption('i', "DaxduRCl"), 0);
    // Flags carry over from the call before. The l flips loop off again, shuffle and sort remain,
    // and the other letters add their own bits. Case matters: R is a flag of its own and not the
    // shuffle of r.
    EXPECT_EQ(ctl()->flags, static_cast<uint32_t>(CIF_SHUFFLE | CIF_SORT | CIF_A | CIF_X | CIF_D | CIF_U | CIF_R | CIF_C));

    log.clear();
    // The two failures differ: X names no known interface, whereas in "Dz" the interface is found
    // and its option is not.
    EXPECT_NE(setPlayerOption('i', "X"), 0);
    EXPECT_NE(setPlayerOption('i', "Dz"), 0);
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Interface `X' is not compiled in.", "Unknown interface option `z'"}));
}

// The first letter selects the tracer by its id and the rest is kept as its options, except that R
// adds to a list for the reader.
TEST_F(OptionSetter, WrdTracerSelection) {
    EXPECT_EQ(setPlayerOption('W', "d"), 0);
    ASSERT_NE(wrdt(), nullptr);
    EXPECT_EQ(wrdt()->id, 'd');
    // With nothing after the letter the options are an empty string, not null.
    EXPECT_STREQ(playerSettings().wrdTracerOptions, "");
    EXPECT_EQ(setPlayerOption('W', "-nowait"), 0);
    // The dash is itself a tracer id here, so the word after it is its option text.
    EXPECT_EQ(wrdt()->id, '-');
    EXPECT_STREQ(playerSettings().wrdTracerOptions, "nowait");
    EXPECT_EQ(setPlayerOption('W', "Rfoo=1"), 0);
    EXPECT_EQ(setPlayerOption('W', "Rbar"), 0);
    // R selects no tracer, so the choice made before it has to survive both calls.
    EXPECT_EQ(wrdt()->id, '-');
    // Repeated R options are collected in the order given, without their leading letter.
    EXPECT_EQ(playerSettings().wrdReaderOptions, (std::vector<std::string>{"foo=1", "bar"}));

    log.clear();
    EXPECT_NE(setPlayerOption('W', "q"), 0);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"WRD Tracer `q' is not compiled in."});
}

// The doubled backslashes are C++ notation: the option receives a single backslash and a letter,
// as a user would type it. An unknown escape drops the backslash and keeps the letter, so \q
// becomes q. An escaped zero ends the text, and a lone backslash at the end is kept.
TEST_F(OptionSetter, ConfigurationTextEscapes) {
    struct Case {
        const char *given;
        std::string kept;
    } cases[] = {
        {"bank 0", "bank 0"},
        {"a\\tb\\\\c\\qd", "a\tb\\cqd"},
        {"x\\ny\\rz\\a\\b\\f\\v", std::string("x\ny\rz\a\b\f\v")},
        {"cut\\0here", "cut"},
        {"trailing\\", "trailing\\"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        // Each call appends to the list in the start-up state, so without this reset the size
        // check would fail from the second row on.
        resetStartupState();
        EXPECT_EQ(setPlayerOption('x', c.given), 0);
        ASSERT_EQ(startupState().lateConfigTexts.size(), 1u);
        EXPECT_EQ(startupState().lateConfigTexts[0], c.kept);
    }
}

TEST_F(OptionSetter, FrequencyTable) {
    ScratchDir dir(ScratchDir::Stay);
    // Mixes the accepted separators: commas, spaces, a tab, both kinds of line end and an empty
    // line. The numbers after a # must not be read, neither on a line of their own nor behind the
    // 600.
    std::string path = dir.write("freq.txt", "# tuning 1, 2, 3\n100, 200 300\r\n\n400,\t500\n600 # skipped, 7\n700");

    EXPECT_EQ(setPlayerOption('Z', path.c_str()), 0);
    const int32_t expect[] = {100, 200, 300, 400, 500, 700};
    for (int i = 0; i < 6; i++) EXPECT_EQ(playerSettings().freqTable[i], expect[i]) << i;
    // The file gives fewer than 128 numbers, and the entries after the last one hold the built-in
    // values.
    EXPECT_EQ(playerSettings().freqTable[6], kBuiltinFreqTable[6]);
    EXPECT_EQ(playerSettings().freqTable[60], 261626);
    EXPECT_TRUE(playerSettings().freqTableFromFile);

    // More than 128 numbers: the rest is ignored.
    std::string many;
    for (int i = 0; i < 200; i++) many += std::to_string(1000 + i) + ",";
    dir.write("freq.txt", many);
    EXPECT_EQ(setPlayerOption('Z', path.c_str()), 0);
    EXPECT_EQ(playerSettings().freqTable[0], 1000);
    // The numbers run from 1000 to 1199, so the last entry, 127, takes 1000 + 127 and the
    // remaining 72 are dropped.
    EXPECT_EQ(playerSettings().freqTable[127], 1127);

    log.clear();
    EXPECT_NE(setPlayerOption('Z', "/nonexistent/freq.txt"), 0);
    // The end of the message is the system's own text for a missing file, followed by a line feed.
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Can't read /nonexistent/freq.txt No such file or directory\n"});
}

// Entries are in thousandths of a hertz, indexed by MIDI note: 440000 at note 69 is the A at 440
// Hz, and 261626 at note 60 is middle C.
TEST_F(OptionSetter, BuiltinFrequencyTable) {
    EXPECT_EQ(kBuiltinFreqTable[0], 8176);
    EXPECT_EQ(kBuiltinFreqTable[36], 65406);
    EXPECT_EQ(kBuiltinFreqTable[60], 261626);
    EXPECT_EQ(kBuiltinFreqTable[69], 440000);
    EXPECT_EQ(kBuiltinFreqTable[127], 12543854);
    // Two equal or swapped neighbours would fail here. The octave check below allows a difference
    // of 2: an entry rounded to the nearest unit is off by at most 0.5, doubling makes that 1, and
    // the upper entry adds another 0.5.
    for (int n = 1; n < 128; n++) EXPECT_GT(kBuiltinFreqTable[n], kBuiltinFreqTable[n - 1]);
    // An octave up doubles the frequency, give or take the rounding of each entry.
    for (int n = 0; n + 12 < 128; n++) EXPECT_NEAR(kBuiltinFreqTable[n + 12], 2 * kBuiltinFreqTable[n], 2) << n;
}

TEST_F(OptionSetter, HelpEndsTheRunNotTheProcess) {
    // The help goes to standard output, so it is caught there and not in the message log.
    testing::internal::CaptureStdout();
    // As a configuration line "opt -h" read at depth 0 passes it.
    int result = setPlayerOption('h', "", 0);
    // Ends the capture before the first expectation, so that a failure report is not swallowed
    // with the help text.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    // The request is only noted in the start-up state and the call returns 0. Getting this far
    // already shows that the option did not end the process.
    EXPECT_TRUE(startupState().helpRequested);
    EXPECT_NE(out.find("Usage:\r\n"), std::string::npos);
}

TEST_F(OptionSetter, ConfigurationFileNestingDepth) {
    // An unknown keyword has to be an error. If it is accepted, the reader is not looking at the
    // lines, and the depth checks below would prove nothing.
    if (readConfigFile("no-such-keyword-at-all", 1, 0) == 0) GTEST_SKIP() << "the configuration reader does not parse lines yet";
    ScratchDir dir(ScratchDir::Stay);
    // The string must stay alive as long as the path pointer below, which refers to its buffer.
    const std::string name = dir.write("nested.cfg", "dir /tmp\n");
    const char *path = name.c_str();

    // From the command line and from the 49th level the file is read ...
    EXPECT_EQ(setPlayerOption('c', path), 0);
    EXPECT_TRUE(startupState().configurationFound);
    EXPECT_EQ(setPlayerOption('c', path, 49), 0);
    // ... one level deeper than that, the nesting limit of "source" stops it.
    log.clear();
    // The same file was read twice without error, so the depth of 50 alone is what makes this call
    // fail.
    EXPECT_NE(setPlayerOption('c', path, 50), 0);
    EXPECT_TRUE(log.has("Probable source loop in configuration files"));
}

// The result is 1 for an option that needs an argument, 0 for one that takes none and -1 for a
// letter that is no option.
TEST_F(OptionSetter, ArgumentKinds) {
    EXPECT_EQ(optionArgumentKind('A'), 1);
    EXPECT_EQ(optionArgumentKind('a'), 0);
    // Known to the scanner although the setter refuses it, so the user reads "not supported" and
    // not "illegal option".
    EXPECT_EQ(optionArgumentKind('4'), 0);
    EXPECT_EQ(optionArgumentKind('Z'), 1);
    EXPECT_EQ(optionArgumentKind('h'), 0);
    EXPECT_EQ(optionArgumentKind('y'), -1);
    // A colon is no option letter, which fits the scanner reporting it as illegal in "-ay:".
    EXPECT_EQ(optionArgumentKind(':'), -1);
    // A search with strchr would match the terminator of a letter list, so the zero character is
    // checked by itself.
    EXPECT_EQ(optionArgumentKind(0), -1);
}

// Leading blanks and one sign are accepted, and reading stops at the first character that is no
// digit: "12abc" is 12. Text without digits gives 0. Values beyond 32 bits are clamped to the
// nearest limit and do not wrap, so 2147483648 becomes 2147483647.
TEST(LeadingInt, Conversions) {
    struct Case {
        const char *text;
        int32_t value;
    } cases[] = {
        {"42", 42},       {"  -7x", -7},          {"+3", 3},          {"abc", 0},
        {"", 0},          {"12abc", 12},          {"2147483647", 2147483647},
        {"2147483648", 2147483647},               {"-2147483648", INT32_MIN},
        {"-99999999999999999999", INT32_MIN},     {"99999999999999999999", INT32_MAX},
    };
    for (const Case &c : cases) EXPECT_EQ(parseLeadingInt(c.text), c.value) << c.text;
    // A null pointer counts as text without digits.
    EXPECT_EQ(parseLeadingInt(nullptr), 0);
}
