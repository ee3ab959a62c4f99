// The fixed tables and the pitch-offset ratio built on them.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/tables.h"
#include "input/compat_mode.h"

namespace {

// Entries are in thousandths of a hertz, so note 69 at 440000 is 440 Hz. The loop demands a strict
// rise, which catches a mistyped entry that breaks the order between the four spot checks.
TEST(EngineTables, NoteFrequencies) {
    struct Case {
        int note;
        int32_t milliHz;
    } cases[] = {{0, 8176}, {60, 261626}, {69, 440000}, {127, 12543854}};
    for (const auto &c : cases) EXPECT_EQ(builtinNoteFrequency(c.note), c.milliHz) << c.note;
    for (int n = 1; n < 128; n++) EXPECT_GT(builtinNoteFrequency(n), builtinNoteFrequency(n - 1));
}

// A sine cycle spans 1024 steps: 256 is the positive peak, 768 the negative one, and 128 is 45
// degrees.
TEST(EngineTables, RatiosAndCurves) {
    EXPECT_EQ(bendCoarse(1), 1.0594630943592953);
    EXPECT_EQ(bendCoarse(12), 2.0);
    EXPECT_EQ(bendFine(0), 1.0);
    EXPECT_EQ(sineLookup(256), 1.0);
    EXPECT_EQ(sineLookup(0), 0.0);
    EXPECT_EQ(sineLookup(768), -1.0);
    EXPECT_DOUBLE_EQ(sineLookup(128), std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(sineLookup(640), -std::sqrt(0.5));
    for (int i = 0; i < 128; i++) EXPECT_EQ(attackCurve()[i], i / 127.0) << i;
    // The envelope curve depends on the current mode, so the mode is set before each lookup.
    setCompatMode(COMPAT_GM);
    EXPECT_EQ(envelopeCurve()[0], 0.015625);
    EXPECT_EQ(envelopeCurve()[127], 1.0);
    setCompatMode(COMPAT_XG);
    EXPECT_EQ(envelopeCurve()[0], 0.00390625);
    // The mode outlives this test, so it is left on plain for later ones.
    setCompatMode(COMPAT_PLAIN);
}

TEST(EngineTables, ControllerTimeFactors) {
    EXPECT_EQ(timeFactor(0), 0.0625);
    EXPECT_EQ(timeFactor(16), 0.125);
    EXPECT_EQ(timeFactor(64), 1.0);
    EXPECT_EQ(timeFactor(65), 1.04427);
    EXPECT_EQ(timeFactor(127), 15.32165);
    EXPECT_EQ(fineTimeFactor(0), 1.0);
    EXPECT_EQ(fineTimeFactor(1), 1.00034);
    EXPECT_EQ(fineTimeFactor(127), 1.04392);
}

// Offsets count 1/8192 semitone. 16382 is one semitone plus 8190, and 8190 / 32 gives fine step
// 255. Negative offsets yield the reciprocal.
TEST(EngineTables, PitchRatio) {
    EXPECT_EQ(pitchRatio(0), 1.0);
    EXPECT_EQ(pitchRatio(12 * 8192), 2.0);                            // coarse tuning +12
    EXPECT_EQ(pitchRatio(16382), bendCoarse(1) * bendFine(255));      // wheel 16383, range 2
    EXPECT_EQ(pitchRatio(-12 * 8192), 0.5);
    EXPECT_EQ(pitchRatio(-16382), 1.0 / (bendCoarse(1) * bendFine(255)));
    EXPECT_NEAR(pitchRatio(8192 * 7), std::pow(2.0, 7.0 / 12), 1e-12);
    EXPECT_GT(pitchRatio(INT32_MIN), 0.0);  // no overflow at the extreme
}

}  // namespace
