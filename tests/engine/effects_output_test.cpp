// The output stage after the reverb: the output delay of -EFdelay (one
// side, the rotation, the cut to one block, the padded last chunk) and noise
// shaping for 8-bit linear output only.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/effects.h"
#include "engine/play_driver.h"
#include "core/settings.h"
#include "output/output.h"

namespace {

class OutputStage : public ::testing::Test {
protected:
    OutputDriver driver{44100, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "stage test", 's', nullptr,
                        nullptr, nullptr, nullptr, nullptr};
    OutputDriver *savedMode = nullptr;
    PlayerSettings savedSettings;
    int32_t next = 1;  // the value of the next input sample

    void SetUp() override {
        savedMode = play_mode();
        savedSettings = playerSettings();
        play_mode() = &driver;
        playerSettings().fragmentBits = 12;
        playerSettings().reverbMode = 0;
        playerSettings().delayMode = -1;
        playerSettings().noiseShaping = 0;
        resetOutputDelayRotation();
        resetOutputEffects();
    }
    void TearDown() override {
        playerSettings() = savedSettings;
        resetOutputDelayRotation();
        resetOutputEffects();
        play_mode() = savedMode;
    }

    int32_t block() const { return blockFrames(); }

    // A chunk of `frames` frames whose samples count up (left odd, right even
    // offsets), in a buffer of a whole block as the stage requires.
    std::vector<int32_t> chunk(int32_t frames) {
        std::vector<int32_t> b(static_cast<size_t>(2 * block()), -7);
        for (int32_t i = 0; i < 2 * frames; i++) b[static_cast<size_t>(i)] = next++;
        return b;
    }
    // Runs `count` chunks of `frames` frames and returns the frames that come out.
    std::vector<int32_t> run(int count, int32_t frames, std::vector<int32_t> *in = nullptr) {
        std::vector<int32_t> out;
        for (int c = 0; c < count; c++) {
            std::vector<int32_t> b = chunk(frames);
            if (in) in->insert(in->end(), b.begin(), b.begin() + 2 * frames);
            applyOutputEffects(b.data(), frames);
            out.insert(out.end(), b.begin(), b.begin() + 2 * frames);
        }
        return out;
    }
};

TEST_F(OutputStage, TheLeftOrRightChannelPlaysLate) {
    for (int32_t mode : {0, 1}) {
        resetOutputEffects();
        next = 1;
        playerSettings().delayMode = mode;
        playerSettings().delayTime = 25;
        std::vector<int32_t> in;
        const std::vector<int32_t> out = run(3, block(), &in);
        const int32_t d = static_cast<int32_t>(44100 * 25 / 1000.0);  // 1102 frames
        for (size_t f = 0; f < out.size() / 2; f++) {
            const size_t late = 2 * f + static_cast<size_t>(mode), direct = 2 * f + static_cast<size_t>(1 - mode);
            ASSERT_EQ(out[direct], in[direct]) << "mode " << mode << " frame " << f;
            const int32_t expected = f < static_cast<size_t>(d) ? 0 : in[late - 2 * static_cast<size_t>(d)];
            ASSERT_EQ(out[late], expected) << "mode " << mode << " frame " << f;
        }
    }
}

TEST_F(OutputStage, ADelayLongerThanABlockIsCutToOneBlock) {
    playerSettings().delayMode = 0;
    playerSettings().delayTime = 200;  // 8820 frames, more than a block of 4096
    std::vector<int32_t> in;
    const std::vector<int32_t> out = run(3, block(), &in);
    const size_t b = static_cast<size_t>(block());
    for (size_t f = 0; f < out.size() / 2; f++) {
        const int32_t expected = f < b ? 0 : in[2 * (f - b)];
        ASSERT_EQ(out[2 * f], expected) << f;
    }
}

TEST_F(OutputStage, AShortLastChunkIsDelayedAsAPaddedBlock) {
    playerSettings().delayMode = 1;
    playerSettings().delayTime = 25;  // 1102 frames
    const int32_t d = 1102, n = 100;
    std::vector<int32_t> in;
    run(1, block(), &in);
    // A chunk shorter than the delay: the delay is cut to the chunk, and the
    // chunk is processed as a whole block padded with silence.
    std::vector<int32_t> tail = chunk(n);
    const std::vector<int32_t> tailIn(tail.begin(), tail.begin() + 2 * n);
    applyOutputEffects(tail.data(), n);
    const size_t prevEnd = in.size();
    for (int32_t f = 0; f < 2 * block(); f++) {
        const size_t l = static_cast<size_t>(2 * f), r = l + 1;
        const int32_t left = f < n ? tailIn[l] : 0;
        const int32_t right = f < n ? in[prevEnd - 2 * static_cast<size_t>(n) + r - 0]
                                    : (f < 2 * n ? tailIn[r - 2 * static_cast<size_t>(n)] : 0);
        if (f >= block()) break;
        ASSERT_EQ(tail[l], left) << f;
        ASSERT_EQ(tail[r], right) << f;
    }
    // What the next chunk takes from the history is the end of the padded
    // block: silence.
    const std::vector<int32_t> after = run(1, block());
    for (int32_t f = d - n; f < d; f++) ASSERT_EQ(after[static_cast<size_t>(2 * f + 1)], 0) << f;
}

TEST_F(OutputStage, TheRotationMovesTheDelayFromLeftToRightWithFades) {
    driver.rate = 8000;  // shorter phases: 10 s is 80000 frames
    playerSettings().fragmentBits = 10;
    playerSettings().delayMode = 2;
    playerSettings().delayTime = 10;  // 80 frames
    const int32_t d = 80;
    std::vector<int32_t> in;
    const int chunks = 8000 * 26 / 1024;
    const std::vector<int32_t> out = run(chunks, block(), &in);
    auto left = [&](int32_t f) { return out[static_cast<size_t>(2 * f)]; };
    auto right = [&](int32_t f) { return out[static_cast<size_t>(2 * f + 1)]; };
    auto inL = [&](int32_t f) { return in[static_cast<size_t>(2 * f)]; };
    auto inR = [&](int32_t f) { return in[static_cast<size_t>(2 * f + 1)]; };
    const int32_t s = 8000;
    // 0..10 s the left is late; 10..11 s it fades back while the right is
    // direct; 11..12 s the right fades to late; 12..22 s the right is late.
    EXPECT_EQ(left(5 * s), inL(5 * s - d));
    EXPECT_EQ(right(5 * s), inR(5 * s));
    EXPECT_NEAR(left(10 * s + s / 2), 0.5 * inL(10 * s + s / 2) + 0.5 * inL(10 * s + s / 2 - d), 2.0);
    EXPECT_EQ(right(10 * s + s / 2), inR(10 * s + s / 2));
    EXPECT_EQ(left(11 * s + s / 2), inL(11 * s + s / 2));
    EXPECT_NEAR(right(11 * s + s / 2), 0.5 * inR(11 * s + s / 2) + 0.5 * inR(11 * s + s / 2 - d), 2.0);
    EXPECT_EQ(left(17 * s), inL(17 * s));
    EXPECT_EQ(right(17 * s), inR(17 * s - d));
    // 22..23 s the left fades to late while the right stays late.
    EXPECT_NEAR(left(22 * s + s / 2), 0.5 * inL(22 * s + s / 2) + 0.5 * inL(22 * s + s / 2 - d), 2.0);
    EXPECT_EQ(right(22 * s + s / 2), inR(22 * s + s / 2 - d));
    // 23..24 s the right fades back; from 24 s the left is late again.
    EXPECT_EQ(left(23 * s + s / 2), inL(23 * s + s / 2 - d));
    EXPECT_NEAR(right(23 * s + s / 2), 0.5 * inR(23 * s + s / 2) + 0.5 * inR(23 * s + s / 2 - d), 2.0);
    EXPECT_EQ(left(25 * s), inL(25 * s - d));
    EXPECT_EQ(right(25 * s), inR(25 * s));
}

TEST_F(OutputStage, MonoOutputHasNoOutputDelay) {
    driver.encoding |= ENC_MONO;
    playerSettings().delayMode = 0;
    std::vector<int32_t> in;
    EXPECT_EQ(run(2, block(), &in), in);
}

TEST_F(OutputStage, NoiseShapingOnlyForEightBitLinearOutput) {
    playerSettings().noiseShaping = 2;
    struct Case {
        uint32_t encoding;
        bool shaped;
    };
    const Case cases[] = {
        {ENC_16BIT | ENC_SIGNED, false}, {ENC_ULAW, false}, {ENC_ALAW, false},
        {ENC_SIGNED, true},              {0, true},         {ENC_MONO, true},
    };
    for (const Case &c : cases) {
        driver.encoding = c.encoding;
        resetOutputEffects();
        std::vector<int32_t> in;
        const std::vector<int32_t> out = run(1, block(), &in);
        if (!c.shaped) {
            EXPECT_EQ(out, in) << std::hex << c.encoding;
            continue;
        }
        const size_t values = (c.encoding & ENC_MONO) ? static_cast<size_t>(block()) : out.size();
        for (size_t i = 0; i < values; i++) ASSERT_EQ(out[i] % (1 << 21), 0) << "an 8-bit value";
    }
}

TEST_F(OutputStage, NoiseShapingMovesTheErrorAwayFromLowFrequencies) {
    // A slow sine of a few 8-bit steps: plain truncation leaves an error that
    // follows the signal (a staircase); with noise shaping of any degree the
    // output averaged over a few samples follows the input closely.
    driver.encoding = ENC_SIGNED;
    const int32_t step = 1 << 21;
    auto input = [&](int32_t f) { return static_cast<int32_t>(2.7 * step * std::sin(f * 0.001)); };
    for (int32_t degree = 0; degree <= 4; degree++) {
        playerSettings().noiseShaping = degree;
        resetOutputEffects();
        std::vector<double> err;
        for (int c = 0; c < 4; c++) {
            std::vector<int32_t> b(static_cast<size_t>(2 * block()));
            for (int32_t f = 0; f < block(); f++)
                b[static_cast<size_t>(2 * f)] = b[static_cast<size_t>(2 * f + 1)] = input(c * block() + f);
            applyOutputEffects(b.data(), block());
            for (int32_t f = 0; f < block(); f++) {
                const int32_t v = b[static_cast<size_t>(2 * f)];
                if (degree > 0) {
                    ASSERT_EQ(v % step, 0);
                }
                const int32_t q = v >> 21;  // what the 8-bit converter takes
                ASSERT_LE(std::abs(q), 3 + (1 << degree)) << "degree " << degree;
                err.push_back(static_cast<double>(q) - static_cast<double>(input(c * block() + f)) / step);
            }
        }
        // The error averaged over 64 samples: its largest magnitude.
        double worst = 0;
        for (size_t i = 0; i + 64 <= err.size(); i += 64) {
            double sum = 0;
            for (size_t j = i; j < i + 64; j++) sum += err[j];
            worst = std::fmax(worst, std::fabs(sum / 64));
        }
        if (degree == 0)
            EXPECT_GT(worst, 0.4) << "plain truncation";
        else
            EXPECT_LT(worst, 0.1) << "degree " << degree;
    }
}

}  // namespace
