// The mixer on hand-made voices playing a constant sample of 1, so the mix
// buffer shows the gain used for every frame: ramps, output forms, start
// delays, the fade of dying voices and the control-step timing.
#include <gtest/gtest.h>

#include <vector>

#include "engine/mix.h"
#include "engine/engine_parts.h"
#include "engine/voice.h"
#include "engine_fixture.h"

namespace {

// Renders one hand-built voice straight through addVoiceToMix, with no note events or song loop,
// and compares the buffer and the voice's leftover state with worked values. A test picks mono or
// stereo, calls prepare(), adjusts the voice or sample, then calls mix(). prepare() wipes the
// whole voice, previous gains included, so the gain ramps up from 0 unless a test sets those.
// Repeated mix() calls carry on with the same voice in a fresh buffer, which shows what is kept
// between blocks.
struct MixTest : enginetest::EngineTest {
    std::vector<int16_t> data;
    Sample sample{};
    Voice *voice = nullptr;

    // Voice slot 0 playing a looping run of 1s at unit step.
    void prepare(int32_t leftGain, int32_t rightGain, int32_t panMode) {
        data.assign(1001, 1);
        sample = enginetest::basicSample(std::vector<int16_t>(1000, 1), 22050, 440000);
        // The vector given to basicSample is a temporary, so the sample must point at the member,
        // which outlives the mixing.
        sample.pcm = data.data();
        sample.modeFlags = SMODE_LOOP;
        voice = &engineParts().voices[0];
        *voice = Voice{};
        voice->state = VS_ON;
        voice->region = &sample;
        voice->step = 4096;
        voice->pitch = voice->basePitch = 440000;
        voice->endTime = -1;
        voice->leftGain = leftGain;
        voice->rightGain = rightGain;
        voice->panMode = panMode;
        engineParts().voiceTable.upperVoices = 1;
    }

    std::vector<int32_t> mix(int32_t frames) {
        // Starts at zero because the voice is added to what the buffer holds; the mono setting
        // must be final by now, as it decides the size.
        std::vector<int32_t> buf(static_cast<size_t>(frames * (engineParts().engineOutput.mono ? 1 : 2)), 0);
        addVoiceToMix(buf.data(), voice, frames);
        return buf;
    }
};

TEST_F(MixTest, SteadyGainNeedsNoRamp) {
    prepare(5000, 3000, 0);
    voice->prevLeftGain = 5000;
    voice->prevRightGain = 3000;
    auto buf = mix(64);
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(buf[2 * i], 5000) << i;
        ASSERT_EQ(buf[2 * i + 1], 3000) << i;
    }
}

TEST_F(MixTest, GainJumpRampsOverHalfAMillisecond) {
    ASSERT_EQ(engineParts().engineOutput.rampWindow, 22);
    prepare(8000, 0, 0);
    auto buf = mix(40);
    // The step is 8000 / 22 = 363, rounded down; counting back from the target puts the remainder
    // of 14 into the first sample (363 + 14).
    EXPECT_EQ(buf[0], 377);  // 8000 + 363 * (1 - 22)
    for (int i = 1; i < 21; i++) EXPECT_EQ(buf[2 * i], 377 + 363 * i) << i;
    EXPECT_EQ(buf[2 * 20], 7637);
    EXPECT_EQ(buf[2 * 21], 8000);  // the 22nd sample is the first at full gain
    EXPECT_EQ(buf[2 * 39], 8000);
    for (int i = 0; i < 40; i++) EXPECT_EQ(buf[2 * i + 1], 0);
    EXPECT_EQ(voice->prevLeftGain, 8000);
}

TEST_F(MixTest, SmallChangeRampsOneUnitPerSample) {
    prepare(105, 0, 3);
    voice->prevLeftGain = 100;
    auto buf = mix(8);
    std::vector<int32_t> left;
    for (int i = 0; i < 8; i++) left.push_back(buf[2 * i]);
    // The distance of 5 is shorter than the 22-sample window, where 5 / 22 would give a step of 0,
    // so the ramp takes 5 steps of 1 instead.
    EXPECT_EQ(left, (std::vector<int32_t>{101, 102, 103, 104, 105, 105, 105, 105}));
    for (int i = 0; i < 8; i++) EXPECT_EQ(buf[2 * i + 1], buf[2 * i]);  // centre: both sides
}

TEST_F(MixTest, RampContinuesAcrossBlocks) {
    prepare(8000, 0, 0);
    auto first = mix(10);
    EXPECT_EQ(first[18], 377 + 363 * 9);
    auto second = mix(30);
    // The ramp had reached the gain for an 11th sample; the remaining
    // distance is ramped afresh over the window.
    int32_t reached = 377 + 363 * 10;
    // 4007 was reached but not written, so the step is 3993 / 22 = 181 and the second block opens
    // at 4199.
    int32_t step = (8000 - reached) / 22;
    EXPECT_EQ(second[0], 8000 + step * (1 - 22));
    EXPECT_EQ(second[2 * 21], 8000);
}

TEST_F(MixTest, OutputForms) {
    struct Case {
        bool mono;
        // 0 uses both gains; 1, 2 and 3 put the left gain on the left, the right or both sides and
        // ignore the right gain.
        int32_t panMode;
        int32_t left, right;  // expected values of one frame (mono: left only)
    } cases[] = {
        {false, 0, 700, 300}, {false, 1, 700, 0}, {false, 2, 0, 700}, {false, 3, 700, 700}, {true, 0, 700, 0},
        {true, 1, 700, 0},
    };
    for (const auto &c : cases) {
        setMono(c.mono);
        prepare(700, 300, c.panMode);
        voice->prevLeftGain = 700;
        voice->prevRightGain = 300;
        auto buf = mix(16);
        ASSERT_EQ(buf.size(), c.mono ? 16u : 32u);
        for (int i = 0; i < 16; i++) {
            if (c.mono) {
                ASSERT_EQ(buf[i], c.left) << c.panMode;
            } else {
                ASSERT_EQ(buf[2 * i], c.left) << c.panMode;
                ASSERT_EQ(buf[2 * i + 1], c.right) << c.panMode;
            }
        }
    }
}

TEST_F(MixTest, MonoRampWritesOneValuePerFrame) {
    setMono(true);
    prepare(8000, 8000, 3);
    auto buf = mix(30);
    ASSERT_EQ(buf.size(), 30u);
    EXPECT_EQ(buf[0], 377);
    EXPECT_EQ(buf[21], 8000);
    EXPECT_EQ(buf[29], 8000);
}

TEST_F(MixTest, DyingVoiceFadesWithinTwentySamples) {
    setMono(true);
    prepare(100, 0, 3);
    voice->prevLeftGain = 100;
    voice->state = VS_DYING;
    auto buf = mix(100);
    // The gain of 100 is spread over 20 samples, 5 each, and the first sample is already one step
    // down.
    for (int i = 0; i < 20; i++) EXPECT_EQ(buf[i], 95 - 5 * i) << i;
    for (int i = 20; i < 100; i++) EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(voice->state, VS_FREE);
}

TEST_F(MixTest, DyingStereoVoiceFadesBothSides) {
    prepare(100, 40, 0);
    // The previous gains are still 0 here, yet the fade starts from the current gains without
    // ramping up first.
    voice->state = VS_DYING;
    auto buf = mix(10);  // a short block: the fade uses what there is
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(buf[2 * i], 100 - 10 * (i + 1)) << i;
        EXPECT_EQ(buf[2 * i + 1], 40 - 4 * (i + 1)) << i;
    }
    EXPECT_EQ(voice->state, VS_FREE);
}

TEST_F(MixTest, StartDelaySpansBlocks) {
    prepare(1000, 1000, 3);
    // Equal to the gain, so the voice enters at full level after the delay, without a ramp.
    voice->prevLeftGain = 1000;
    voice->startDelay = 150;
    auto first = mix(100);
    for (int32_t x : first) EXPECT_EQ(x, 0);
    // The delay counts frames, not buffer values: 150 - 100 leaves 50 for the next block.
    EXPECT_EQ(voice->startDelay, 50);
    auto second = mix(100);
    for (int i = 0; i < 50; i++) ASSERT_EQ(second[2 * i], 0) << i;
    for (int i = 50; i < 100; i++) ASSERT_EQ(second[2 * i], 1000) << i;
    EXPECT_EQ(voice->startDelay, 0);
}

TEST_F(MixTest, ControlStepsKeepTheirTimeAcrossBlocks) {
    // A rising envelope: one control step every R samples of the voice's own
    // time, whatever the block sizes.
    const int32_t ratio = engineParts().engineOutput.controlRatio;
    ASSERT_EQ(ratio, 44);
    for (int32_t block : {1, 7, 44, 45, 1000}) {
        prepare(0, 0, 3);
        // Set again for each block size, since prepare() rebuilds the sample and the voice.
        sample.modeFlags = SMODE_LOOP | SMODE_ENVELOPE;
        sample.envLevel[0] = kEnvFullScale;
        sample.envRate[0] = 1 << 10;
        voice->envStage = 1;
        voice->envLevel = 0;
        voice->envTarget = kEnvFullScale;
        voice->envDelta = 1 << 10;
        voice->leftAmp = 1.0;
        int32_t total = 0;
        while (total < 2000) {
            mix(block);
            total += block;
        }
        // Rounded up because the first step falls before the first sample: 2000 samples take 46
        // steps.
        int32_t steps = (total + ratio - 1) / ratio;
        EXPECT_EQ(voice->envLevel, steps << 10) << block;
        // Samples left until the next step: 46 * 44 - 2000 = 24, or 0 when blocks of 44 end at
        // 2024.
        EXPECT_EQ(voice->controlCounter, steps * ratio - total) << block;
    }
}

}  // namespace
