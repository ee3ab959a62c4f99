// The -E sequencer modes with the -EF effects, and the -O output modes with
// their format modifiers.
#include <functional>
#include <string>

#include "host/option_effects.h"
#include "host/options.h"
#include "options_fixture.h"

namespace {

using SequencerModes = OptionsFixture;
using OutputModes = OptionsFixture;

// One row of the table tests below. The text is passed as the argument of -E, and the messages are
// the exact texts in the order they are logged, so an empty list means the option must be silent.
struct ModeCase {
    const char *modes;
    // True when setPlayerOption returns 0. Failing rows do not pin the value it returns.
    bool accepted;
    std::vector<std::string> messages;
    // May be null, and then only the result and the messages are compared. It also runs for
    // rejected rows, which shows what a failed option leaves behind.
    std::function<void(const PlayerSettings &)> check;
};

}  // namespace

// Lower-case letters switch a mode on and capitals switch it off, while m, M, b and B read a value
// from the characters that follow. The obsolete letters R, r, C and c fail with a hint at the -EF
// form, and the scan still goes on: "Rz" gives two messages.
TEST_F(SequencerModes, Letters) {
    const std::vector<ModeCase> cases = {
        {"wb5", true, {},
         [](const PlayerSettings &s) {
             // The digits after b belong to it, so "wb5" is the wheel on and then bank 5.
             EXPECT_TRUE(s.modulationWheel);
             EXPECT_EQ(s.defaultToneBank, 5);
         }},
        {"z", false, {"-E: Illegal mode `z'"}, nullptr},
        {"WPVSTO", true, {},
         [](const PlayerSettings &s) {
             // All capitals, so each of the six switches named here ends up off.
             EXPECT_FALSE(s.modulationWheel);
             EXPECT_FALSE(s.portamento);
             EXPECT_FALSE(s.nrpnVibrato);
             EXPECT_FALSE(s.channelPressure);
             EXPECT_FALSE(s.traceTextMeta);
             EXPECT_FALSE(s.overlappedVoices);
         }},
        {"Wst", true, {},
         [](const PlayerSettings &s) {
             // The case counts for each letter on its own: W switches off, while s and t in the
             // same text switch on.
             EXPECT_FALSE(s.modulationWheel);
             EXPECT_TRUE(s.channelPressure);
             EXPECT_TRUE(s.traceTextMeta);
         }},
        // A problem does not stop the letters after it.
        {"zW", false, {"-E: Illegal mode `z'"}, [](const PlayerSettings &s) { EXPECT_FALSE(s.modulationWheel); }},
        {"mgs", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.defaultManufacturerId, 0x41); }},
        {"mGSw", true, {},
         [](const PlayerSettings &s) {
             // The manufacturer takes exactly two characters, in either case. That is why the w
             // after "GS" is read as a mode letter again and turns the wheel on.
             EXPECT_EQ(s.defaultManufacturerId, 0x41);
             EXPECT_TRUE(s.modulationWheel);
         }},
        {"MXG", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.forcedManufacturerId, 0x43); }},
        {"mgM", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.defaultManufacturerId, 0x7E); }},
        {"m7e", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.defaultManufacturerId, 0x7E); }},
        {"M1a", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.forcedManufacturerId, 0x1A); }},
        {"mzz", false, {"-Em: Illegal value"}, [](const PlayerSettings &s) { EXPECT_EQ(s.defaultManufacturerId, 0); }},
        {"m00", false, {"-Em: Illegal value"}, nullptr},
        {"m", false, {"-Em: Illegal value"}, nullptr},
        {"m4", false, {"-Em: Illegal value"}, nullptr},
        {"Mq1", false, {"-EM: Illegal value"}, nullptr},
        {"b", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.defaultToneBank, 0); }},
        {"b200", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.defaultToneBank, 200 & 0x7F); }},
        {"b99999999999999999999w", true, {},
         [](const PlayerSettings &s) {
             // 99999999999999999999 mod 128 = 127
             EXPECT_EQ(s.defaultToneBank, 127);
             // The bank consumes the whole run of digits, however long, and keeps the low seven
             // bits. The w after them must still be seen as a mode.
             EXPECT_TRUE(s.modulationWheel);
         }},
        {"B3", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.forcedToneBank, 3); }},
        {"B", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.forcedToneBank, -1); }},
        {"R", false, {"-ER option is obsoleted.  Please use -EFreverb=0"}, nullptr},
        {"r", false, {"-Er option is obsoleted.  Please use -EFreverb=2"}, nullptr},
        {"C", false, {"-EC option is obsoleted.  Please use -EFchorus=0"}, nullptr},
        {"c", false, {"-Ec option is obsoleted.  Please use -EFchorus (toggle on/off)"}, nullptr},
        {"Rz", false, {"-ER option is obsoleted.  Please use -EFreverb=0", "-E: Illegal mode `z'"}, nullptr},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.modes);
        // The settings are process-wide, so without this reset a switch turned off by one row
        // would still be off in the next, and the checks for default values would depend on the
        // order of the rows.
        resetPlayerSettings();
        log.clear();
        EXPECT_EQ(setPlayerOption('E', c.modes) == 0, c.accepted);
        EXPECT_EQ(log.texts(), c.messages);
        // Called even after a refusal: the row "zW" relies on it to show that W was applied behind
        // the bad letter.
        if (c.check) c.check(playerSettings());
    }
}

// F hands the rest of the text to one effect, written as a name, an equals sign and a value. A
// level after a comma is cut to seven bits and stored negated in the mode field: "reverb=1,200"
// gives 200 & 0x7F = 72, kept as -72. A refused value leaves the defaults, here reverb mode 1 and
// noise shaping 0.
TEST_F(SequencerModes, EffectOptions) {
    const std::vector<ModeCase> cases = {
        {"Freverb=1,200", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.reverbMode, -72); }},
        {"Freverb=0", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.reverbMode, 0); }},
        {"Freverb=1", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.reverbMode, 1); }},
        {"Freverb=2", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.reverbMode, 2); }},
        {"Freverb=3", false, {"Invalid -EFreverb parameter."}, [](const PlayerSettings &s) { EXPECT_EQ(s.reverbMode, 1); }},
        {"Freverb=2,5", false, {"Invalid -EFreverb parameter."}, nullptr},
        {"Freverb=", false, {"Invalid -EFreverb parameter."}, nullptr},
        {"Fchorus=0", true, {},
         [](const PlayerSettings &s) {
             // Without a level the mode number itself is stored, so 0 and 1 are kept as they are.
             EXPECT_EQ(s.chorusMode, 0);
             EXPECT_FALSE(s.chorusSurround);
         }},
        {"Fchorus=1", true, {},
         [](const PlayerSettings &s) {
             EXPECT_EQ(s.chorusMode, 1);
             EXPECT_FALSE(s.chorusSurround);
         }},
        {"Fchorus=2,10", true, {},
         [](const PlayerSettings &s) {
             // Mode 2 shows only in chorusSurround, because chorusMode holds the negated level: 10
             // becomes -10. In the row with 300 the level is 300 & 0x7F = 44, stored as -44.
             EXPECT_EQ(s.chorusMode, -10);
             EXPECT_TRUE(s.chorusSurround);
         }},
        {"Fchorus=1,300", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.chorusMode, -(300 & 0x7F)); }},
        {"Fchorus=3", false, {"Invalid -EFchorus parameter."}, nullptr},
        {"Fdelay=l,30", true, {},
         [](const PlayerSettings &s) {
             // The letters l, r and b map to delay modes 0, 1 and 2, and the number after the
             // comma is the time.
             EXPECT_EQ(s.delayMode, 0);
             EXPECT_EQ(s.delayTime, 30);
         }},
        {"Fdelay=r", true, {},
         [](const PlayerSettings &s) {
             // With no number given, the time stays at its default of 25.
             EXPECT_EQ(s.delayMode, 1);
             EXPECT_EQ(s.delayTime, 25);
         }},
        {"Fdelay=b", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.delayMode, 2); }},
        {"Fdelay=0,99", true, {},
         [](const PlayerSettings &s) {
             // A delay of 0 means off, which is stored as -1 since 0 already stands for l. The 99
             // is accepted but not stored, so the time is still 25.
             EXPECT_EQ(s.delayMode, -1);
             EXPECT_EQ(s.delayTime, 25);
         }},
        {"Fdelay=r,-5", false, {"Invalid -EFdelay parameter."},
         [](const PlayerSettings &s) { EXPECT_EQ(s.delayMode, -1); }},
        {"Fdelay=q", false, {"Invalid -EFdelay parameter."}, nullptr},
        {"Fns=4", true, {}, [](const PlayerSettings &s) { EXPECT_EQ(s.noiseShaping, 4); }},
        {"Fns=5", false, {"-EFns argument range is 0 to 4"}, [](const PlayerSettings &s) { EXPECT_EQ(s.noiseShaping, 0); }},
        {"Fns=-1", false, {"-EFns argument range is 0 to 4"}, nullptr},
        {"Ffoo", false, {"-EFfoo: unsupported effect"}, nullptr},
        {"F", false, {"-EF: unsupported effect"}, nullptr},
        // Letters before F still count; F takes the rest of the text.
        {"WFns=2", true, {},
         [](const PlayerSettings &s) {
             EXPECT_FALSE(s.modulationWheel);
             EXPECT_EQ(s.noiseShaping, 2);
         }},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(c.modes);
        resetPlayerSettings();
        log.clear();
        EXPECT_EQ(setPlayerOption('E', c.modes) == 0, c.accepted);
        EXPECT_EQ(log.texts(), c.messages);
        if (c.check) c.check(playerSettings());
    }
}

// The text is either one of the names gs, xg and gm in any case, or two hexadecimal digits. One
// character or a bad digit gives 0.
TEST(ManufacturerId, Characters) {
    struct Case {
        const char *text;
        // Zero doubles as the failure value, so "00" cannot be told from bad text. This agrees
        // with -Em refusing "m00" above.
        int32_t id;
    } cases[] = {{"gs", 0x41}, {"GS", 0x41}, {"xG", 0x43}, {"gm", 0x7E}, {"7f", 0x7F}, {"A0", 0xA0},
                 {"0g", 0},    {"g", 0},     {"", 0},      {"zz", 0},   {"00", 0}};
    for (const Case &c : cases) EXPECT_EQ(parseManufacturerId(c.text), c.id) << c.text;
}

TEST_F(OutputModes, SelectionAndModifiers) {
    // The first letter picks the driver by its id and the rest are format modifiers: M for mono, 1
    // for 16 bits.
    EXPECT_EQ(setPlayerOption('O', "wM1"), 0);
    // Stops the test here on failure, because the next lines dereference the pointer.
    ASSERT_NE(play_mode(), nullptr);
    EXPECT_EQ(play_mode()->id, 'w');
    EXPECT_EQ(play_mode()->encoding, static_cast<uint32_t>(ENC_16BIT | ENC_SIGNED | ENC_MONO));

    log.clear();
    EXPECT_NE(setPlayerOption('O', "q"), 0);
    // An unknown driver letter leaves the earlier choice in place.
    EXPECT_EQ(play_mode()->id, 'w');
    EXPECT_NE(setPlayerOption('O', "rz"), 0);
    // The driver is chosen before its modifiers are read, so r stays selected although the option
    // as a whole fails on z.
    EXPECT_EQ(play_mode()->id, 'r');
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Playmode `q' is not compiled in.", "Unknown format modifier `z'"}));
}

// Modifiers edit the encoding word from left to right. U and A replace 16-bit, signed and
// byte-swap but keep mono; 1, l, s, u and x drop a u-law or A-law bit, while 8 leaves it. x flips
// the byte order, so "xx" gives back the start value.
TEST(FormatModifiers, EncodingWord) {
    const uint32_t S16 = ENC_16BIT | ENC_SIGNED;
    struct Case {
        uint32_t start;
        const char *modifiers;
        uint32_t result;
    } cases[] = {
        {S16, "M1", S16 | ENC_MONO},
        {S16, "8", ENC_SIGNED},
        {S16 | ENC_BYTESWAP, "U", ENC_ULAW},
        {S16 | ENC_BYTESWAP | ENC_MONO, "A", ENC_ALAW | ENC_MONO},
        {ENC_ULAW, "1", ENC_16BIT},
        {ENC_ULAW, "l", 0},
        {ENC_ALAW, "s", ENC_SIGNED},
        {S16 | ENC_ULAW, "u", ENC_16BIT},
        {S16, "x", S16 | ENC_BYTESWAP},
        {S16, "xx", S16},
        {ENC_ALAW | ENC_16BIT, "x", ENC_16BIT | ENC_BYTESWAP},
        {S16 | ENC_MONO, "S", S16},
        {ENC_ULAW | ENC_MONO, "S8", ENC_ULAW},
    };
    for (const Case &c : cases) {
        // The function changes the word in place, so each row works on its own copy.
        uint32_t e = c.start;
        EXPECT_EQ(applyFormatModifiers(&e, c.modifiers), 0) << c.modifiers;
        EXPECT_EQ(e, c.result) << c.modifiers;
    }
    // A bad letter stops there; the letters before it have been applied.
    uint32_t e = S16;
    EXPECT_EQ(applyFormatModifiers(&e, "M?S"), 1);
    // S would have cleared the mono bit again, so finding it set proves that the scan ended at the
    // question mark. The -E letters differ here: they go on after a bad one.
    EXPECT_EQ(e, S16 | ENC_MONO);
}
