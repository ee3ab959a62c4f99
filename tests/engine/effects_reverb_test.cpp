// The reverb network by its properties (an impulse's tail, its decay, its
// end in silence, no growth over a long run), its line sizes, and the
// whole-output forms of the output stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/effects.h"
#include "engine/play_driver.h"
#include "host/settings.h"
#include "output/output.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlockValues = 8192;  // 4096 stereo frames

// Runs the stereo reverb over `seconds` of silence after one impulse fed at
// `level`; returns the interleaved output.
std::vector<int32_t> impulseResponse(int32_t impulse, int32_t level, double seconds) {
    reverbReset(kRate);
    const size_t total = static_cast<size_t>(seconds * kRate) * 2;
    std::vector<int32_t> out;
    std::vector<int32_t> block(kBlockValues);
    bool first = true;
    while (out.size() < total) {
        std::fill(block.begin(), block.end(), 0);
        if (first) {
            block[0] = impulse;
            reverbFeed(block.data(), kBlockValues, level);
            first = false;
        }
        reverbProcess(block.data(), kBlockValues);
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(total);
    return out;
}

double energy(const std::vector<int32_t> &v, double fromSeconds, double toSeconds) {
    double sum = 0;
    for (size_t i = static_cast<size_t>(fromSeconds * kRate) * 2; i < static_cast<size_t>(toSeconds * kRate) * 2; i++)
        sum += static_cast<double>(v[i]) * v[i];
    return sum;
}

TEST(Reverb, LinesAreSizedForTheRateWithinItsLimits) {
    struct Case {
        int32_t rate;
        ReverbLineLengths expected;
    };
    const Case cases[] = {
        {44100, {233, 463, 1945, 926}}, {65000, {344, 682, 2867, 1365}}, {96000, {344, 682, 2867, 1365}},
        {4000, {21, 42, 176, 84}},      {1000, {21, 42, 176, 84}},       {22050, {116, 231, 972, 463}},
    };
    for (const Case &c : cases) {
        reverbReset(c.rate);
        const ReverbLineLengths got = reverbLineLengths();
        EXPECT_EQ(got.a, c.expected.a) << c.rate;
        EXPECT_EQ(got.b, c.expected.b) << c.rate;
        EXPECT_EQ(got.c, c.expected.c) << c.rate;
        EXPECT_EQ(got.d, c.expected.d) << c.rate;
    }
}

TEST(Reverb, AnImpulseLeavesADecayingTailInBothChannelsThatEndsInSilence) {
    const int32_t impulse = 1 << 27;
    const std::vector<int32_t> out = impulseResponse(impulse, 127, 20.0);
    // At once only the dry part: 0.55 of the impulse.
    EXPECT_EQ(out[0], static_cast<int32_t>(0.55 * impulse));
    // The wet signal needs the high-pass, B, A and D lines (about 37 ms) to arrive.
    for (size_t i = 2; i < 2 * 1500; i++) ASSERT_EQ(out[i], 0) << "value " << i;
    double left = 0, right = 0;
    for (size_t i = 2; i < static_cast<size_t>(kRate) * 2 / 2; i += 2) {
        left += std::fabs(static_cast<double>(out[i]));
        right += std::fabs(static_cast<double>(out[i + 1]));
    }
    EXPECT_GT(left, 0.0);
    EXPECT_GT(right, 0.0) << "the channels are coupled: a left impulse reaches the right";
    // Energy falls from one stretch of the tail to the next.
    const double e1 = energy(out, 0.04, 0.14), e2 = energy(out, 0.14, 0.24), e3 = energy(out, 0.24, 0.34),
                 e4 = energy(out, 0.6, 0.7);
    EXPECT_GT(e1, e2);
    EXPECT_GT(e2, e3);
    EXPECT_GT(e3, e4);
    EXPECT_GT(e1, 20 * e4) << "a tail of about a second";
    // Integer lines run dry: after the tail, the output is exact silence.
    size_t lastNonZero = 0;
    for (size_t i = 0; i < out.size(); i++)
        if (out[i] != 0) lastNonZero = i;
    const double tailSeconds = static_cast<double>(lastNonZero / 2) / kRate;
    // A half-scale impulse has run out after a few seconds.
    EXPECT_GT(tailSeconds, 1.0);
    EXPECT_LT(tailSeconds, 10.0);
}

TEST(Reverb, DoesNotGrowOverALongLoudRun) {
    reverbReset(kRate);
    std::vector<int32_t> block(kBlockValues);
    uint32_t seed = 1;
    double firstPeak = 0, lastPeak = 0;
    const int blocks = 60 * kRate / 4096;  // a minute
    for (int b = 0; b < blocks; b++) {
        for (auto &v : block) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int32_t>(seed >> 3) - (1 << 28);  // full-scale noise
        }
        reverbFeed(block.data(), kBlockValues, 127);
        reverbProcess(block.data(), kBlockValues);
        double peak = 0;
        for (int32_t v : block) peak = std::fmax(peak, std::fabs(static_cast<double>(v)));
        if (b < blocks / 6) firstPeak = std::fmax(firstPeak, peak);
        if (b >= blocks - blocks / 6) lastPeak = std::fmax(lastPeak, peak);
    }
    EXPECT_LT(lastPeak, 1.5 * firstPeak);
    EXPECT_LT(lastPeak, 4.0 * (1 << 28));
}

TEST(Reverb, SilenceInGivesSilenceOut) {
    reverbReset(kRate);
    std::vector<int32_t> block(kBlockValues, 0);
    for (int b = 0; b < 20; b++) {
        reverbFeed(block.data(), kBlockValues, 127);
        reverbProcess(block.data(), kBlockValues);
        for (int32_t v : block) ASSERT_EQ(v, 0);
    }
    std::vector<int32_t> mono(4096, 0);
    reverbProcessMono(mono.data(), 4096);
    for (int32_t v : mono) ASSERT_EQ(v, 0);
}

TEST(Reverb, TheMonoFormHasATailOfItsOwn) {
    reverbReset(kRate);
    std::vector<int32_t> out;
    std::vector<int32_t> block(4096, 0);
    block[0] = 1 << 27;
    for (int b = 0; b < 40; b++) {
        reverbProcessMono(block.data(), 4096);
        out.insert(out.end(), block.begin(), block.end());
        std::fill(block.begin(), block.end(), 0);
    }
    // The input passes at 0.7 and the wet signal follows it.
    EXPECT_EQ(out[0], static_cast<int32_t>(0.7 * (1 << 27)));
    double early = 0, late = 0;
    for (size_t i = 1; i < 4410 * 3; i++) early += std::fabs(static_cast<double>(out[i]));
    for (size_t i = 4410 * 20; i < 4410 * 23; i++) late += std::fabs(static_cast<double>(out[i]));
    EXPECT_GT(early, 0.0);
    EXPECT_GT(early, 100 * late);
}

TEST(Reverb, AResetEmptiesTheLines) {
    std::vector<int32_t> block(kBlockValues, 0);
    block[0] = 1 << 26;
    reverbReset(kRate);
    reverbFeed(block.data(), kBlockValues, 100);
    reverbProcess(block.data(), kBlockValues);
    reverbReset(kRate);
    std::fill(block.begin(), block.end(), 0);
    reverbProcess(block.data(), kBlockValues);
    for (int32_t v : block) ASSERT_EQ(v, 0);
}

// ---- the whole-output forms -------------------------------------------------------

class OutputReverb : public ::testing::Test {
protected:
    OutputDriver driver{kRate, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "reverb test", 'r', nullptr,
                        nullptr, nullptr, nullptr, nullptr};
    OutputDriver *savedMode = nullptr;
    PlayerSettings savedSettings;

    void SetUp() override {
        savedMode = play_mode;
        savedSettings = playerSettings;
        play_mode = &driver;
        playerSettings.fragmentBits = 12;
        playerSettings.delayMode = -1;
        playerSettings.noiseShaping = 0;
        resetOutputEffects();
    }
    void TearDown() override {
        playerSettings = savedSettings;
        resetOutputEffects();
        play_mode = savedMode;
    }

    // A block of a quiet tone burst, then what the output stage makes of it.
    static std::vector<int32_t> burst(int32_t values) {
        std::vector<int32_t> b(kBlockValues, 0);
        for (int32_t i = 0; i < values; i++) b[static_cast<size_t>(i)] = static_cast<int32_t>(3e7 * std::sin(i * 0.05));
        return b;
    }
    std::vector<int32_t> stage(std::vector<int32_t> block, int32_t frames) {
        applyOutputEffects(block.data(), frames);
        return block;
    }
};

TEST_F(OutputReverb, AFixedLevelGivesTheDryMixAt055PlusTheWetSignal) {
    playerSettings.reverbMode = -100;
    const std::vector<int32_t> in = burst(kBlockValues);
    const std::vector<int32_t> out = stage(in, 4096);
    // Before the wet signal arrives the output is 0.55 of the input.
    for (size_t i = 0; i < 2 * 1500; i++) ASSERT_EQ(out[i], static_cast<int32_t>(0.55 * in[i])) << i;
    // Later the wet part is there: the output differs from the dry mix.
    int differing = 0;
    for (size_t i = 2 * 2000; i < kBlockValues; i++)
        if (out[i] != static_cast<int32_t>(0.55 * in[i])) differing++;
    EXPECT_GT(differing, 1000);
}

TEST_F(OutputReverb, ModeTwoInStereoGivesTheWholeOutputReverbAtTheStandardLevel) {
    playerSettings.reverbMode = 2;
    const std::vector<int32_t> in = burst(2 * 2000);
    const std::vector<int32_t> global = stage(in, 4096);
    playerSettings.reverbMode = -kGlobalReverbLevel;
    resetOutputEffects();
    const std::vector<int32_t> fixed = stage(in, 4096);
    EXPECT_EQ(global, fixed);
    EXPECT_NE(global, in);
}

TEST_F(OutputReverb, ModeOneInStereoLeavesTheOutputToTheChannelBuses) {
    playerSettings.reverbMode = 1;
    const std::vector<int32_t> in = burst(kBlockValues);
    EXPECT_EQ(stage(in, 4096), in);
    playerSettings.reverbMode = 0;
    EXPECT_EQ(stage(in, 4096), in);
}

TEST_F(OutputReverb, MonoOutputUsesTheMonoFormInEveryMode) {
    driver.encoding |= ENC_MONO;
    const std::vector<int32_t> in = burst(4096);
    std::vector<int32_t> expected = in;
    reverbReset(kRate);
    reverbProcessMono(expected.data(), 4096);
    for (int32_t mode : {1, 2, -30}) {
        playerSettings.reverbMode = mode;
        resetOutputEffects();
        EXPECT_EQ(stage(in, 4096), expected) << "mode " << mode;
    }
    playerSettings.reverbMode = 0;
    EXPECT_EQ(stage(in, 4096), in);
}

}  // namespace
