// The patch loader on tiny patch files built in the test: header checks,
// sample conversion, loop and envelope rules, rates and the failure messages.
#include <gtest/gtest.h>

#include "instruments/instrument.h"
#include "instruments/patch_loader.h"
#include "instruments/sample_prep.h"
#include "core/control.h"
#include "log_capture.h"
#include "support/patch_builder.h"

using patchtest::build;
using patchtest::PatchLayout;
using patchtest::Wave;
using patchtest::wide;

namespace {

// Leaves pan, amp and note at 0, which is not their unset value of -1, so tests start from one of
// the three slot helpers below. Antialiasing is off so that points come through unfiltered, and a
// release override of 0 keeps the release of the file.
PatchLoadParams baseParams() {
    PatchLoadParams p{};
    p.outputRate = 44100;
    p.controlRatio = 44;
    p.fastDecay = false;
    p.antialiasing = false;
    p.releaseOverride = 0;
    return p;
}
// As for the default instrument: no slot.
PatchLoadParams noSlot() {
    PatchLoadParams p = baseParams();
    p.pan = p.amp = p.note = -1;
    // 0 asks for loop, envelope and tail to be kept, whatever the wave looks like.
    p.loopStrip = p.envStrip = p.tailStrip = 0;
    return p;
}
// A tone-bank slot without options.
PatchLoadParams toneSlot() {
    PatchLoadParams p = baseParams();
    p.pan = p.amp = p.note = -1;
    // -1 leaves the decision to the loader, which then judges by the wave: without a loop it drops
    // sustain and envelope, and an odd envelope goes too.
    p.loopStrip = p.envStrip = p.tailStrip = -1;
    return p;
}
// A drum-set slot without options, for note n.
PatchLoadParams drumSlot(int n) {
    PatchLoadParams p = baseParams();
    p.pan = p.amp = -1;
    p.note = n;
    // 1 strips loop and envelope even from a wave that has a usable loop.
    p.loopStrip = p.envStrip = 1;
    p.tailStrip = -1;
    return p;
}

// Eight points in 16 bytes with a peak of 800, inside a valid forward loop. Several tests depend
// on these numbers: the expected gain, the loop positions and the data end of 8 << 12.
Wave loopedWave() {
    Wave w;
    w.data = wide({100, -200, 300, -400, 500, -600, 700, -800});
    w.loopStart = 4;  // bytes: samples 2..6
    w.loopEnd = 12;
    // Low half 3 for the loop start, high half 5 for the loop end, different so that swapping them
    // shows.
    w.fractions = 0x53;
    w.mode = SMODE_WIDE | SMODE_LOOP | SMODE_ENVELOPE;
    // An envelope whose rates are all 0x3F counts as weird and is removed for tone slots; this
    // rate keeps the wave out of that rule.
    w.envRate[0] = 0x10;
    return w;
}

// The file bytes are gone when this returns, so the instrument has to own its points.
Instrument *load(const PatchLayout &layout, const PatchLoadParams &p) {
    std::vector<uint8_t> bytes = build(layout);
    return parsePatchInstrument(bytes.data(), bytes.size(), "test.pat", p);
}

// Frees the instrument on every way out of a test, also when an ASSERT returns early. It may hold
// null, which freeInstrument ignores. Don't copy one: both copies would free the same instrument.
struct Freer {
    Instrument *ip;
    ~Freer() { freeInstrument(ip); }
};

}  // namespace

TEST(PatchLoader, LoopedSixteenBitWave) {
    PatchLayout layout;
    layout.waves = {loopedWave()};
    Instrument *ip = load(layout, noSlot());
    Freer f{ip};
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->kind, INSTR_PATCH);
    EXPECT_EQ(ip->title, nullptr);
    ASSERT_EQ(ip->sampleCount, 1);
    const Sample &s = ip->samples[0];
    EXPECT_EQ(s.dataEnd, 8 << 12);
    // Byte 4 is point 2 and the fraction adds 3/16, giving 8192 + 768 = 8960; the end is point 6
    // plus 5/16.
    EXPECT_EQ(s.loopBegin, (2 << 12) | (3 << 8));
    EXPECT_EQ(s.loopEnd, (6 << 12) | (5 << 8));
    EXPECT_EQ(s.recordedRate, 44100);
    EXPECT_EQ(s.freqRoot, 261626);
    EXPECT_EQ(s.freqLow, 8176);
    EXPECT_EQ(s.freqHigh, 12543854);
    EXPECT_EQ(s.velLow, 0);
    EXPECT_EQ(s.velHigh, 127);
    EXPECT_EQ(s.fixedNote, 0);
    EXPECT_EQ(s.ownsPcm, 1);
    // A looping wave always holds at the end of the attack; no slot keeps the envelope.
    EXPECT_EQ(s.modeFlags, SMODE_WIDE | SMODE_LOOP | SMODE_ENVELOPE | SMODE_HOLD);
    const int16_t expect[] = {100, -200, 300, -400, 500, -600, 700, -800, -800};  // with the guard
    for (int i = 0; i < 9; i++) EXPECT_EQ(s.pcm[i], expect[i]) << i;
    // Without an amp override the gain lifts the peak to full scale: 32768 / 800 = 40.96.
    EXPECT_DOUBLE_EQ(s.gain, 32768.0 / 800);
}

// Loads the same layout with and without the leading block. Every offset moves with it, so one
// that didn't would show in the positions or the points.
TEST(PatchLoader, PrefixBlockLoadsLikeThePlainFile) {
    PatchLayout layout;
    layout.waves = {loopedWave()};
    Instrument *plain = load(layout, noSlot());
    layout.prefix = true;
    Instrument *prefixed = load(layout, noSlot());
    Freer f1{plain}, f2{prefixed};
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(prefixed, nullptr);
    EXPECT_EQ(prefixed->samples[0].dataEnd, plain->samples[0].dataEnd);
    EXPECT_EQ(prefixed->samples[0].loopEnd, plain->samples[0].loopEnd);
    // Nine points: the eight of the wave and the guard.
    EXPECT_EQ(0, memcmp(prefixed->samples[0].pcm, plain->samples[0].pcm, 9 * sizeof(int16_t)));
}

TEST(PatchLoader, OlderMagicIsAccepted) {
    PatchLayout layout;
    layout.magic = "GF1PATCH100";
    layout.waves = {loopedWave()};
    Instrument *ip = load(layout, noSlot());
    Freer f{ip};
    EXPECT_NE(ip, nullptr);
}

// The byte becomes the high half of the 16-bit point: 0x7F gives 0x7F00 and 0xFF gives 0xFF00,
// which is -256. For unsigned data the top bit is then flipped, so 0x80, the middle of the range,
// becomes 0.
TEST(PatchLoader, EightBitDataIsWidened) {
    struct Case {
        uint8_t mode;
        std::vector<int16_t> expect;
    };
    const std::vector<uint8_t> bytes = {0x00, 0x7F, 0x80, 0xFF};
    const Case cases[] = {
        {0, {0, 0x7F00, -32768, -256}},                            // signed
        {SMODE_UNSIGNED, {-32768, -256, 0, 0x7F00}},               // unsigned: bit 15 inverted
    };
    for (const Case &c : cases) {
        Wave w;
        w.data = bytes;
        w.mode = c.mode;
        // No loop bit is set here, yet the positions must still be converted.
        w.loopStart = 1;
        w.loopEnd = 3;
        PatchLayout layout;
        layout.waves = {w};
        Instrument *ip = load(layout, noSlot());
        Freer f{ip};
        ASSERT_NE(ip, nullptr);
        const Sample &s = ip->samples[0];
        EXPECT_EQ(s.dataEnd, 4 << 12);
        // 8-bit positions count samples too.
        EXPECT_EQ(s.loopBegin, 1 << 12);
        EXPECT_EQ(s.loopEnd, 3 << 12);
        for (int i = 0; i < 4; i++) EXPECT_EQ(s.pcm[i], c.expect[i]) << int(c.mode) << " " << i;
        EXPECT_EQ(s.pcm[4], c.expect[3]);
    }
}

// Inverting bit 15 turns 0x0000 into 0x8000, 0x8000 into 0 and 0x7FFF into 0xFFFF, which reads as
// -1.
TEST(PatchLoader, UnsignedSixteenBitData) {
    Wave w;
    w.data = wide({0, -32768, 0x7FFF});  // 0x0000, 0x8000, 0x7FFF as stored unsigned
    w.mode = SMODE_WIDE | SMODE_UNSIGNED;
    PatchLayout layout;
    layout.waves = {w};
    Instrument *ip = load(layout, noSlot());
    Freer f{ip};
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->samples[0].pcm[0], -32768);
    EXPECT_EQ(ip->samples[0].pcm[1], 0);
    EXPECT_EQ(ip->samples[0].pcm[2], -1);
}

TEST(PatchLoader, ReversedWaveIsTurnedAroundWithMirroredLoop) {
    // Opened before the load, since the warning is logged while the patch is parsed.
    LogCapture cap;
    Wave w;
    w.data = wide({1, 2, 3, 4});  // a b c d
    w.mode = SMODE_WIDE | SMODE_BACKWARD;
    w.loopStart = 2;  // bytes: samples 1..3
    w.loopEnd = 6;
    PatchLayout layout;
    layout.waves = {w};
    Instrument *ip = load(layout, noSlot());
    Freer f{ip};
    ASSERT_NE(ip, nullptr);
    const Sample &s = ip->samples[0];
    const int16_t expect[] = {4, 3, 2, 1, 1};
    for (int i = 0; i < 5; i++) EXPECT_EQ(s.pcm[i], expect[i]);
    // In bytes: start' = 8 - 6 = 2, end' = 8 - 2 = 6.
    EXPECT_EQ(s.loopBegin, 1 << 12);
    EXPECT_EQ(s.loopEnd, 3 << 12);
    EXPECT_FALSE(s.modeFlags & SMODE_BACKWARD);
    // The file sets only the backward bit. Turning the data around replaces it with an ordinary
    // forward loop.
    EXPECT_TRUE(s.modeFlags & SMODE_LOOP);
    auto m = cap.find("Reverse loop in test.pat");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, MSG_WARNING);
    EXPECT_EQ(m->level, LV_NORMAL);
}

// The balance runs from 0 to 15, with 7 and 8 both in the centre at 64. A larger byte such as 200
// is taken as the right end and must not wrap.
TEST(PatchLoader, BalanceToPan) {
    const int balance[] = {0, 7, 8, 15, 200};
    const int pan[] = {1, 64, 64, 127, 127};
    for (int i = 0; i < 5; i++) {
        Wave w = loopedWave();
        w.balance = static_cast<uint8_t>(balance[i]);
        PatchLayout layout;
        layout.waves = {w};
        Instrument *ip = load(layout, noSlot());
        Freer f{ip};
        ASSERT_NE(ip, nullptr);
        EXPECT_EQ(ip->samples[0].pan, pan[i]) << balance[i];
    }
    PatchLoadParams p = noSlot();
    // 200 is 128 + 72, so 72 remains.
    p.pan = 200;  // the override is masked to 7 bits
    PatchLayout layout;
    layout.waves = {loopedWave()};
    Instrument *ip = load(layout, p);
    Freer f{ip};
    EXPECT_EQ(ip->samples[0].pan, 200 & 0x7F);
}

// The low six bits of a rate byte are its value and the top two choose a shift of 9, 6, 3 or 0. So
// 0x90 is 16 << 3 = 128, times the control ratio of 44 is 5632, and << 9 gives the 2883584 in the
// table.
TEST(PatchLoader, EnvelopeRatesForRateAndControlRatio) {
    Wave w = loopedWave();
    const uint8_t rates[6] = {0x3F, 0x00, 0x7F, 0x90, 0xC1, 0xFF};
    const uint8_t levels[6] = {255, 200, 150, 100, 50, 0};
    memcpy(w.envRate, rates, 6);
    memcpy(w.envOffset, levels, 6);
    PatchLayout layout;
    layout.waves = {w};
    struct Case {
        int32_t rate, ratio;
        bool fast;
        int32_t expect[6];
    };
    const Case cases[] = {
        // (63 << 9) * 44100 / 44100 * 44 << 9, ...
        {44100, 44, false, {726663168, 0, 90832896, 2883584, 22528, 1419264}},
        {22050, 22, true, {0, 0, 0, 0, 0, 0}},  // checked by the formula only
    };
    for (const Case &c : cases) {
        PatchLoadParams p = noSlot();
        p.outputRate = c.rate;
        p.controlRatio = c.ratio;
        p.fastDecay = c.fast;
        Instrument *ip = load(layout, p);
        Freer f{ip};
        ASSERT_NE(ip, nullptr);
        for (int k = 0; k < 6; k++) {
            int64_t plain = ((rates[k] & 0x3F) << (3 * (3 - ((rates[k] >> 6) & 3))));
            // Computed in 64 bits so that the test itself cannot overflow. In the second case half
            // the output rate and half the control ratio cancel out, and fast decay doubles the
            // result through the extra shift.
            int64_t want = ((plain * 44100 / c.rate) * c.ratio) << (c.fast ? 10 : 9);
            EXPECT_EQ(ip->samples[0].envRate[k], want) << k;
            if (!c.fast) {
                EXPECT_EQ(ip->samples[0].envRate[k], c.expect[k]) << k;
            }
            // Levels are bytes moved up 22 bits; 255 << 22 still fits a signed 32-bit value.
            EXPECT_EQ(ip->samples[0].envLevel[k], levels[k] << 22) << k;
        }
    }
}

// 63 << 9 is 32256; times 255 and shifted by 10 that is about 8.4 billion, far over INT32_MAX.
// Wrapping could give a small or negative rate, so the value has to stop at the maximum.
TEST(PatchLoader, HugeEnvelopeRatesSaturate) {
    Wave w = loopedWave();
    w.envRate[0] = 0x3F;
    PatchLayout layout;
    layout.waves = {w};
    PatchLoadParams p = noSlot();
    p.controlRatio = 255;
    p.fastDecay = true;
    Instrument *ip = load(layout, p);
    Freer f{ip};
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(ip->samples[0].envRate[0], INT32_MAX);
}

TEST(PatchLoader, ReleaseOverride) {
    PatchLayout layout;
    layout.waves = {loopedWave()};
    struct Case {
        int32_t ms;
        bool fast;
        int32_t rate3;
    };
    // 300 ms is a fall of 255 << 22 over 13230 output samples, taken 44 samples at a time: 3557074
    // per step. The figure for 2 ms is that of a 6 ms fall, so very short times are raised to it;
    // fast decay then doubles the rate.
    const Case cases[] = {{300, false, 3557074}, {2, false, 177853707}, {2, true, 355707414}};
    for (const Case &c : cases) {
        PatchLoadParams p = noSlot();
        p.releaseOverride = c.ms;
        p.fastDecay = c.fast;
        Instrument *ip = load(layout, p);
        Freer f{ip};
        ASSERT_NE(ip, nullptr);
        const Sample &s = ip->samples[0];
        // The override replaces all three release stages, levels and rates, not just the first.
        EXPECT_EQ(s.envLevel[3], 5 << 22);
        EXPECT_EQ(s.envRate[3], c.rate3) << c.ms;
        EXPECT_EQ(s.envLevel[4], 4 << 22);
        EXPECT_EQ(s.envLevel[5], 4 << 22);
        EXPECT_EQ(s.envRate[4], 200 << 22);
        EXPECT_EQ(s.envRate[5], 200 << 22);
    }
}

TEST(PatchLoader, TremoloAndVibrato) {
    LogCapture cap;
    Wave w = loopedWave();
    w.trem[0] = 10, w.trem[1] = 20, w.trem[2] = 30;
    w.vib[0] = 10, w.vib[1] = 20, w.vib[2] = 40;
    PatchLayout layout;
    layout.waves = {w};
    Instrument *ip = load(layout, noSlot());
    Freer f{ip};
    ASSERT_NE(ip, nullptr);
    const Sample &s = ip->samples[0];
    EXPECT_EQ(s.tremSweepStep, 248);
    EXPECT_EQ(s.tremPhaseStep, 17);
    EXPECT_EQ(s.tremDepth, 30);
    EXPECT_EQ(s.vibStepSamples, 1309);
    EXPECT_EQ(s.vibSweepStep, 7392);
    EXPECT_EQ(s.vibDepth, 40);
    EXPECT_TRUE(cap.has(" * tremolo: sweep 248, phase 17, depth 30"));
    EXPECT_TRUE(cap.has(" * vibrato: sweep 7392, ctl 1309, depth 40"));

    // A rate or depth of 0 means none; a high rate at a low output rate still steps.
    w.trem[2] = 0;
    // Scaling the 1309 above by 400/44100 and 20/255 gives about 0.93, which would be cut to 0. A
    // step of 0 samples never advances, so 1 is the least.
    w.vib[0] = 0, w.vib[1] = 255;
    layout.waves = {w};
    PatchLoadParams p = noSlot();
    p.outputRate = 400;
    p.controlRatio = 1;
    Instrument *other = load(layout, p);
    Freer f2{other};
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->samples[0].tremDepth, 0);
    // The rate in the file is still 20; the zero depth alone switches the whole tremolo off.
    EXPECT_EQ(other->samples[0].tremPhaseStep, 0);
    EXPECT_EQ(other->samples[0].vibStepSamples, 1);
    EXPECT_EQ(other->samples[0].vibSweepStep, 0);
    // The capture spans both loads, but the first wave has a tremolo, so this line can only come
    // from the second.
    EXPECT_TRUE(cap.has(" * no tremolo"));
}

// Runs the same few waves through the three kinds of slot. What is removed depends on the slot's
// strip values, on whether the wave loops and on whether its envelope makes sense.
TEST(PatchLoader, LoopAndEnvelopeRules) {
    Wave plain;  // no loop bits
    plain.data = wide({1, 2, 3, 4});
    // Sustain and envelope without a loop, so the table shows which of them each slot takes away.
    plain.mode = SMODE_WIDE | SMODE_HOLD | SMODE_ENVELOPE;
    Wave looped = loopedWave();
    Wave weird = loopedWave();
    // A last envelope level of 100 is far from silence, which the loader takes as a sign of a
    // broken envelope.
    weird.envOffset[5] = 100;
    Wave noHoldRates = loopedWave();
    for (uint8_t &r : noHoldRates.envRate) r = 0x3F;
    struct Case {
        const char *name;
        Wave wave;
        PatchLoadParams params;
        uint8_t mode;
        const char *message;
    };
    const Case cases[] = {
        {"tone, no loop", plain, toneSlot(), SMODE_WIDE, " - No loop, removing sustain and envelope"},
        {"drum, no loop", plain, drumSlot(40), SMODE_WIDE, " - Removing loop and/or sustain"},
        {"drum, looped", looped, drumSlot(40), SMODE_WIDE, " - Removing envelope"},
        {"no slot keeps", plain, noSlot(), SMODE_WIDE | SMODE_HOLD | SMODE_ENVELOPE, nullptr},
        {"tone, looped", looped, toneSlot(), SMODE_WIDE | SMODE_LOOP | SMODE_HOLD | SMODE_ENVELOPE, nullptr},
        {"tone, weird level", weird, toneSlot(), SMODE_WIDE | SMODE_LOOP | SMODE_HOLD,
         " - Weirdness, removing envelope"},
        {"tone, all rates 0x3F", noHoldRates, toneSlot(), SMODE_WIDE | SMODE_LOOP | SMODE_HOLD,
         " - Weirdness, removing envelope"},
    };
    for (const Case &c : cases) {
        LogCapture cap;
        PatchLayout layout;
        layout.waves = {c.wave};
        Instrument *ip = load(layout, c.params);
        Freer f{ip};
        ASSERT_NE(ip, nullptr) << c.name;
        // Compares the whole flag byte, so a bit left over fails as much as one missing.
        EXPECT_EQ(ip->samples[0].modeFlags, c.mode) << c.name;
        if (c.message) {
            EXPECT_TRUE(cap.has(c.message)) << c.name;
        }
    }
}

TEST(PatchLoader, DrumNoteAmpAndTailOverrides) {
    PatchLayout layout;
    layout.waves = {loopedWave()};
    PatchLoadParams p = drumSlot(38);
    // Overrides the strip value from drumSlot, while the envelope is still stripped.
    p.loopStrip = 0;  // "keep=loop"
    p.amp = 150;
    p.tailStrip = 1;
    LogCapture cap;
    Instrument *ip = load(layout, p);
    Freer f{ip};
    ASSERT_NE(ip, nullptr);
    const Sample &s = ip->samples[0];
    EXPECT_EQ(s.fixedNote, 38);
    // 150 percent replaces the 40.96 computed from the peak, which is why no volume line is logged
    // at the end.
    EXPECT_DOUBLE_EQ(s.gain, 1.5);
    // Nothing after the loop end is played by a loop that never leaves it, so the data is
    // shortened to that point, fraction included.
    EXPECT_EQ(s.dataEnd, s.loopEnd);
    EXPECT_TRUE(cap.has(" - Stripping tail"));
    EXPECT_FALSE(cap.hasPrefix(" * volume comp"));
}

// The data is 16 bytes long. The cases are an end past it, start and end swapped, an empty loop,
// and a start and an end near the top of 32 bits, where signed or wrapping arithmetic would make
// them look small or negative.
TEST(PatchLoader, LoopOutsideTheDataIsNotPlayed) {
    struct Case {
        uint32_t start, end;
    };
    const Case cases[] = {{4, 40}, {12, 4}, {6, 6}, {0xFFFFFFF0u, 8}, {2, 0xFFFFFFFFu}};
    for (const Case &c : cases) {
        Wave w = loopedWave();
        w.mode = SMODE_WIDE | SMODE_LOOP | SMODE_BIDIR | SMODE_ENVELOPE;
        w.loopStart = c.start;
        w.loopEnd = c.end;
        // Both fractions at 15/16, so a limit applied before the fraction is added would still let
        // a position run over.
        w.fractions = 0xFF;
        PatchLayout layout;
        layout.waves = {w};
        PatchLoadParams p = noSlot();
        // Stripping the tail cuts the data at the loop end. With a bad loop that could leave
        // nothing, which the dataEnd check below rules out.
        p.tailStrip = 1;
        Instrument *ip = load(layout, p);
        Freer f{ip};
        ASSERT_NE(ip, nullptr);
        const Sample &s = ip->samples[0];
        EXPECT_FALSE(s.modeFlags & (SMODE_LOOP | SMODE_BIDIR)) << c.start << " " << c.end;
        EXPECT_GE(s.loopBegin, 0);
        EXPECT_LE(s.loopBegin, s.dataEnd);
        EXPECT_GE(s.loopEnd, 0);
        EXPECT_LE(s.loopEnd, 8 << 12);
        EXPECT_GT(s.dataEnd, 0);
        EXPECT_LE(s.dataEnd, 8 << 12);
    }
}

// Byte 16 is point 8, exactly the data end, and the fraction would put the loop end at 8 15/16. It
// is pulled back to 8 and the loop stays on, since its whole part was valid.
TEST(PatchLoader, LoopEndFractionAtTheDataEndStaysInside) {
    Wave w = loopedWave();
    w.loopEnd = 16;  // the end of the data
    w.fractions = 0xF0;
    PatchLayout layout;
    layout.waves = {w};
    Instrument *ip = load(layout, noSlot());
    Freer f{ip};
    ASSERT_NE(ip, nullptr);
    EXPECT_TRUE(ip->samples[0].modeFlags & SMODE_LOOP);
    EXPECT_EQ(ip->samples[0].loopEnd, ip->samples[0].dataEnd);
}

// The gain is normally 32768 divided by the peak; a peak of 0 has to be caught before that.
TEST(PatchLoader, SilentWaveGetsUnitGain) {
    Wave w;
    w.data = wide({0, 0, 0});
    PatchLayout layout;
    layout.waves = {w};
    Instrument *ip = load(layout, noSlot());
    Freer f{ip};
    ASSERT_NE(ip, nullptr);
    EXPECT_DOUBLE_EQ(ip->samples[0].gain, 1.0);
}

// Filtering is needed only when the output rate is below the recording's: 22050 is under 44100,
// 48000 is not. The second load must return the points untouched although antialiasing is on.
TEST(PatchLoader, AntialiasingFiltersOnlyFastRecordings) {
    Wave w;
    std::vector<int16_t> square;
    // Changing sign at every point makes a 22050 Hz tone, while output at 22050 Hz can carry no
    // more than 11025 Hz.
    for (int i = 0; i < 64; i++) square.push_back(i & 1 ? 8000 : -8000);  // at the Nyquist rate
    w.data = wide(square);
    w.rate = 44100;
    PatchLayout layout;
    layout.waves = {w};
    PatchLoadParams p = noSlot();
    p.antialiasing = true;
    p.outputRate = 22050;
    Instrument *filtered = load(layout, p);
    p.outputRate = 48000;
    Instrument *kept = load(layout, p);
    Freer f1{filtered}, f2{kept};
    ASSERT_NE(filtered, nullptr);
    ASSERT_NE(kept, nullptr);
    for (int i = 0; i < 64; i++) EXPECT_EQ(kept->samples[0].pcm[i], square[i]);
    // A tone at the recording's Nyquist rate lies far above the new cutoff.
    EXPECT_LT(peakMagnitude(filtered->samples[0].pcm + 16, 32), 2000);
}
