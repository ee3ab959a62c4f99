// The reverb network by its properties (an impulse's tail, its decay, its
// end in silence, no growth over a long run), its line sizes, and the
// whole-output forms of the output stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/int_convert.h"
#include "engine/effects.h"
#include "engine/play_driver.h"
#include "core/settings.h"
#include "output/output.h"

namespace {

// Checks the stereo and mono reverb against a bit-exact reference model, known line lengths and
// properties of the sound, then checks how the output stage chooses between the two forms. The
// reverb keeps its lines and pending input between calls, so a test resets it first, feeds a
// block, then processes it; whatever is still in the lines comes out in later blocks. The mono
// form takes no separate feed and works on its buffer in place. The fixture at the end swaps in
// its own driver and settings, so the same network is reached through applyOutputEffects.
constexpr int32_t kRate = 44100;
constexpr int32_t kBlockValues = 8192;  // 4096 stereo frames

// Runs the stereo reverb over `seconds` of silence after one impulse fed at
// `level`; returns the interleaved output.
std::vector<int32_t> impulseResponse(int32_t impulse, int32_t level, double seconds) {
    reverbReset(kRate);
    // Counted in interleaved values, not frames. Whole blocks are produced and the excess is cut:
    // 20 s is 1764000 values, made from 216 blocks.
    const size_t total = static_cast<size_t>(seconds * kRate) * 2;
    std::vector<int32_t> out;
    std::vector<int32_t> block(kBlockValues);
    bool first = true;
    while (out.size() < total) {
        std::fill(block.begin(), block.end(), 0);
        // The impulse is fed once, into the left value of frame 0. Later blocks are processed
        // without a feed, so they hold only what the lines give back.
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

// The doubling comes after the cast to a whole frame, so a window starts on a left value. The
// caller keeps toSeconds within v; nothing here checks it.
double energy(const std::vector<int32_t> &v, double fromSeconds, double toSeconds) {
    double sum = 0;
    for (size_t i = static_cast<size_t>(fromSeconds * kRate) * 2; i < static_cast<size_t>(toSeconds * kRate) * 2; i++)
        sum += static_cast<double>(v[i]) * v[i];
    return sum;
}

// The network written out step by step, one value at a time, as a reference
// for the optimised one (which computes both channels of a frame together).
struct ReferenceReverb {
    std::vector<int32_t> A[2], B[2], C[2], D[2];
    // One position per line pair serves both channels. A slot is read and then overwritten in the
    // same step, so a value comes back after exactly the line's length in frames.
    int32_t lenA, lenB, lenC, lenD, pA = 0, pB = 0, pC = 0, pD = 0;
    // ta, hp and lp are kept per channel, but tb and tc are single values: each step reads what
    // the other channel's step left there, and that couples left and right.
    int32_t ta[2] = {0, 0}, hp[2] = {0, 0}, lp[2] = {0, 0}, tb = 0, tc = 0;
    std::vector<int32_t> dry = std::vector<int32_t>(kBlockValues), send = std::vector<int32_t>(kBlockValues);

    // Lengths are cut to whole frames: 44100 * 5.3 / 1000 = 233.73 gives 233. Unlike the real
    // network, the rate is not limited here, so compare only at rates within the limits. A length
    // of 0 would make advance() divide by zero.
    explicit ReferenceReverb(int32_t rate) {
        lenA = static_cast<int32_t>(rate * 5.3 / 1000);
        lenB = static_cast<int32_t>(rate * 10.5 / 1000);
        lenC = static_cast<int32_t>(rate * 44.12 / 1000);
        lenD = static_cast<int32_t>(rate * 21.0 / 1000);
        for (int k = 0; k < 2; k++) {
            A[k].assign(static_cast<size_t>(lenA), 0);
            B[k].assign(static_cast<size_t>(lenB), 0);
            C[k].assign(static_cast<size_t>(lenC), 0);
            D[k].assign(static_cast<size_t>(lenD), 0);
        }
    }
    static int32_t toInt(double x) { return truncToInt32(x); }
    // Wraps modulo 2^32 instead of overflowing: 2147483647 + 1 becomes -2147483648. The sum is
    // formed in 64 bits by the caller.
    static int32_t add(int64_t a) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a))); }
    void feed(const int32_t *x, int32_t count, int32_t level) {
        for (int32_t i = 0; i < count; i++) {
            dry[i] = add(static_cast<int64_t>(dry[i]) + x[i]);
            // Feeds add up until process() takes them. The old sum is added before the one
            // truncation; truncating the product first could differ by one and break the exact
            // comparison.
            send[i] = toInt(0.55 / 127 * level * x[i] + send[i]);
        }
    }
    void step(int k, int32_t x, double feedFactor) {
        // Must run before tc and tb are replaced below, since it needs the other channel's values.
        // A left input thus goes through B[0] into the right channel's ta, then A[1] and D[1].
        ta[k] = toInt(0.45 * ta[k] + 0.55 * (static_cast<double>(C[k][pC]) + tb) + 0.125 * tc);
        tc = D[k][pD];
        const int32_t a = A[k][pA];
        D[k][pD] = a;
        // Only the left channel is inverted. Negating in 64 bits keeps the smallest int32 value
        // from overflowing.
        A[k][pA] = k == 0 ? add(-static_cast<int64_t>(ta[k])) : ta[k];
        // A high-pass: for a constant input of 1000 from rest, y is 500, 250, 125 and so on, while
        // hp approaches -1000.
        const int32_t y = toInt(0.5 * (static_cast<double>(hp[k]) + x));
        hp[k] = add(static_cast<int64_t>(y) - x);
        // Closes the loop: A's output returns to ta through C, scaled by a factor below 1, which
        // is what makes the tail decay.
        C[k][pC] = toInt(feedFactor * (a - 0.12 * x));
        tb = B[k][pB];
        B[k][pB] = y;
    }
    void advance() {
        pA = (pA + 1) % lenA;
        pB = (pB + 1) % lenB;
        pC = (pC + 1) % lenC;
        pD = (pD + 1) % lenD;
    }
    // buf is output only; the input comes from dry and send, which are cleared as they are used so
    // that no feed sounds twice. count must be even, because the positions move only after a right
    // value.
    void process(int32_t *buf, int32_t count) {
        for (int32_t i = 0; i < count; i++) {
            const int k = i & 1;
            const int32_t x = send[i];
            send[i] = 0;
            step(k, x, 0.9);
            lp[k] = toInt(0.4 * lp[k] + 0.48 * tc);
            buf[i] = toInt((static_cast<double>(tc) + lp[k]) + 0.55 * dry[i]);
            dry[i] = 0;
            if (k == 1) advance();
        }
    }
    // One value is one frame here, so both channels step on the same input and the positions move
    // each time. Only the second step's result is heard, and lp[0] stays untouched.
    void processMono(int32_t *buf, int32_t count) {
        for (int32_t i = 0; i < count; i++) {
            const int32_t x = toInt(0.7 * buf[i]);
            step(0, x, 0.7);
            step(1, x, 0.7);
            lp[1] = toInt(0.4 * lp[1] + 0.48 * tc);
            buf[i] = add(static_cast<int64_t>(tc) + lp[1] + x);
            advance();
        }
    }
};

std::vector<int32_t> noise(uint32_t *seed, int32_t amplitudeBits) {
    std::vector<int32_t> b(kBlockValues);
    for (auto &v : b) {
        *seed = *seed * 1664525u + 1013904223u;
        // The shift keeps the sign, so 20 bits give -524288 to 524287. amplitudeBits must be 1 to
        // 32, as a shift by 32 is undefined.
        v = static_cast<int32_t>(*seed) >> (32 - amplitudeBits);
    }
    return b;
}

TEST(Reverb, ComputesExactlyTheStepsOfTheNetwork) {
    // Ordinary levels, and values so large that sums leave the int32 range
    // and truncations saturate.
    for (int32_t bits : {20, 29, 32}) {
        for (int32_t rate : {44100, 22050, 65000}) {
            reverbReset(rate);
            ReferenceReverb ref(rate);
            uint32_t seed = static_cast<uint32_t>(bits * 7 + rate);
            for (int block = 0; block < 12; block++) {
                const std::vector<int32_t> a = noise(&seed, bits), b = noise(&seed, bits);
                // 2002 values are 1001 frames, so the following blocks start at other line
                // positions.
                const int32_t values = block == 5 ? 2 * 1000 + 2 : kBlockValues;  // a short chunk too
                // The remainder is taken before the subtraction, so the level stays within 0 to
                // 127: block 6 gives 127 - 120 = 7, block 7 gives 127 - 12 = 115.
                const int32_t level = block == 3 ? 0 : 127 - 20 * block % 128;  // a bus sending nothing too
                // Two feeds before one process check that inputs are summed, as from several
                // buses.
                for (const auto *in : {&a, &b}) {
                    reverbFeed(in->data(), values, level);
                    ref.feed(in->data(), values, level);
                }
                std::vector<int32_t> got(kBlockValues), want(kBlockValues);
                reverbProcess(got.data(), values);
                ref.process(want.data(), values);
                ASSERT_EQ(got, want) << "bits " << bits << " rate " << rate << " block " << block;
            }
            // No reset in between: the mono form starts on the lines the stereo blocks left
            // behind. Just the first 4096 values are processed, so the comparison also covers the
            // untouched rest.
            for (int block = 0; block < 6; block++) {
                std::vector<int32_t> got = noise(&seed, bits);
                std::vector<int32_t> want = got;
                reverbProcessMono(got.data(), 4096);
                ref.processMono(want.data(), 4096);
                ASSERT_EQ(got, want) << "mono, bits " << bits << " rate " << rate << " block " << block;
            }
        }
    }
}

TEST(Reverb, LinesAreSizedForTheRateWithinItsLimits) {
    struct Case {
        int32_t rate;
        ReverbLineLengths expected;
    };
    // Rates beyond the limits get the lengths of the nearest limit: 96000 matches 65000, and 1000
    // matches 4000.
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
    // The bound is 44100 values, half a second of stereo.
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
    // Well short of the 20 s rendered, so the silence found is a real end of the tail and not the
    // end of the recording.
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
            // The shift leaves 0 to 2^29 - 1, which the subtraction centres on zero.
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
    // An absolute bound as well: output stuck at the int32 limit from early on would pass the
    // ratio test, but not this limit of 2^30.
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
        // The buffer was processed in place, so it must be cleared or the output would be fed in
        // again.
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
    // Nothing is fed after the second reset, so a non-zero value could only come from lines or
    // sums that were not emptied.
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
        savedMode = play_mode();
        savedSettings = playerSettings();
        // Points at a member of the fixture, so TearDown must put the old pointer back before the
        // fixture is destroyed.
        play_mode() = &driver;
        playerSettings().fragmentBits = 12;
        playerSettings().delayMode = -1;
        playerSettings().noiseShaping = 0;
        resetOutputEffects();
    }
    void TearDown() override {
        playerSettings() = savedSettings;
        resetOutputEffects();
        play_mode() = savedMode;
    }

    // A block of a quiet tone burst, then what the output stage makes of it.
    static std::vector<int32_t> burst(int32_t values) {
        std::vector<int32_t> b(kBlockValues, 0);
        // Neighbouring values belong to different channels, so left and right carry slightly
        // shifted tones. values may not exceed kBlockValues.
        for (int32_t i = 0; i < values; i++) b[static_cast<size_t>(i)] = static_cast<int32_t>(3e7 * std::sin(i * 0.05));
        return b;
    }
    // Takes the block by value, so the caller's input stays intact for comparison.
    std::vector<int32_t> stage(std::vector<int32_t> block, int32_t frames) {
        applyOutputEffects(block.data(), frames);
        return block;
    }
};

TEST_F(OutputReverb, AFixedLevelGivesTheDryMixAt055PlusTheWetSignal) {
    playerSettings().reverbMode = -100;
    const std::vector<int32_t> in = burst(kBlockValues);
    const std::vector<int32_t> out = stage(in, 4096);
    // Before the wet signal arrives the output is 0.55 of the input.
    for (size_t i = 0; i < 2 * 1500; i++) ASSERT_EQ(out[i], static_cast<int32_t>(0.55 * in[i])) << i;
    // Later the wet part is there: the output differs from the dry mix.
    int differing = 0;
    // The first wet value arrives after B, A and D, 463 + 233 + 926 = 1622 frames, so frame 2000
    // is safely past it.
    for (size_t i = 2 * 2000; i < kBlockValues; i++)
        if (out[i] != static_cast<int32_t>(0.55 * in[i])) differing++;
    EXPECT_GT(differing, 1000);
}

TEST_F(OutputReverb, ModeTwoInStereoGivesTheWholeOutputReverbAtTheStandardLevel) {
    playerSettings().reverbMode = 2;
    const std::vector<int32_t> in = burst(2 * 2000);
    const std::vector<int32_t> global = stage(in, 4096);
    playerSettings().reverbMode = -kGlobalReverbLevel;
    // Without this the second run would start with the first one's tail and the two could not be
    // equal.
    resetOutputEffects();
    const std::vector<int32_t> fixed = stage(in, 4096);
    EXPECT_EQ(global, fixed);
    // Guards against both runs merely passing the input through.
    EXPECT_NE(global, in);
}

TEST_F(OutputReverb, ModeOneInStereoLeavesTheOutputToTheChannelBuses) {
    playerSettings().reverbMode = 1;
    const std::vector<int32_t> in = burst(kBlockValues);
    // Exact equality shows that not even the 0.55 scaling of the dry part is applied.
    EXPECT_EQ(stage(in, 4096), in);
    playerSettings().reverbMode = 0;
    EXPECT_EQ(stage(in, 4096), in);
}

TEST_F(OutputReverb, MonoOutputUsesTheMonoFormInEveryMode) {
    driver.encoding |= ENC_MONO;
    const std::vector<int32_t> in = burst(4096);
    std::vector<int32_t> expected = in;
    // The expected output comes from the same shared network the stage uses, hence a reset here
    // and another before each mode.
    reverbReset(kRate);
    reverbProcessMono(expected.data(), 4096);
    // The level of -30 gives the same result as modes 1 and 2: in mono it has no effect.
    for (int32_t mode : {1, 2, -30}) {
        playerSettings().reverbMode = mode;
        resetOutputEffects();
        EXPECT_EQ(stage(in, 4096), expected) << "mode " << mode;
    }
    playerSettings().reverbMode = 0;
    EXPECT_EQ(stage(in, 4096), in);
}

}  // namespace
