// Sample preprocessing: the antialiasing filter's design and edges, and the
// deterministic elementary functions its taps are built from.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "instruments/det_math.h"
#include "instruments/sample_prep.h"
#include "core/control.h"
#include "log_capture.h"
#include "support/patch_builder.h"


TEST(DetMath, AgreesWithTheCLibraryToRounding) {
    for (double x = -40.0; x <= 40.0; x += 0.0137) {
        EXPECT_NEAR(detSin(x), std::sin(x), 4e-16) << x;
        EXPECT_NEAR(detCos(x), std::cos(x), 4e-16) << x;
    }
    for (double x = 1e-6; x < 1e6; x *= 1.37) {
        EXPECT_NEAR(detLog(x), std::log(x), 4e-16 * std::fabs(std::log(x)) + 1e-16) << x;
        EXPECT_NEAR(detLog10(x), std::log10(x), 1e-15 * std::fabs(std::log10(x)) + 1e-16) << x;
    }
    for (double y = -30.0; y < 30.0; y += 0.173) EXPECT_NEAR(detExp2(y) / std::exp2(y), 1.0, 1e-15) << y;
    EXPECT_EQ(detExp2(3.0), 8.0);
    EXPECT_EQ(detLog(1.0), 0.0);
}

TEST(Antialias, RecordingBelowTheOutputRateIsLeftAlone) {
    std::vector<int16_t> data = {1000, -1000, 1000, -1000, 5, 6};
    std::vector<int16_t> before = data;
    LogCapture cap;
    antialiasSample(data.data(), static_cast<int32_t>(data.size()), 22050, 44100);
    EXPECT_EQ(data, before);
    EXPECT_TRUE(cap.has("Antialiasing: Fsample=22KHz"));
    EXPECT_FALSE(cap.hasPrefix("Antialiasing: cutoff"));
}

TEST(Antialias, TapsAreSymmetricAndPassDirectCurrent) {
    double taps[kAntialiasTaps];
    designAntialiasTaps(0.5, taps);
    double sum = 0;
    for (int i = 0; i < kAntialiasTaps; i++) {
        EXPECT_EQ(taps[i], taps[kAntialiasTaps - 1 - i]);
        sum += taps[i];
    }
    // A low-pass filter passes a constant: the taps sum to about 1.
    EXPECT_NEAR(sum, 1.0, 0.05);
    // The centre taps carry the most weight and fall off outwards.
    EXPECT_GT(taps[9], taps[7]);
    EXPECT_GT(taps[9], 0.0);
}

TEST(Antialias, DoubleRateSquareWaveSaturatesAndReportsIt) {
    std::vector<int16_t> data;
    for (int i = 0; i < 400; i++) data.push_back((i / 20) % 2 ? 32767 : -32768);
    LogCapture cap;
    antialiasSample(data.data(), static_cast<int32_t>(data.size()), 88200, 44100);
    EXPECT_TRUE(cap.has("Antialiasing: Fsample=88KHz"));
    EXPECT_TRUE(cap.has("Antialiasing: cutoff=50.000000%"));
    EXPECT_TRUE(cap.hasPrefix("Saturation "));
    // Gibbs overshoot at the edges is what got limited.
    int limited = 0;
    for (int16_t v : data) limited += v == 32767 || v == -32768;
    EXPECT_GT(limited, 0);
}

TEST(Antialias, EdgesUseZerosForMissingNeighbours) {
    // A constant signal: inside, the output is the constant times the tap sum;
    // within ten samples of either end, the missing neighbours count as zero.
    std::vector<int16_t> data(100, 10000);
    antialiasSample(data.data(), 100, 88200, 44100);
    double taps[kAntialiasTaps];
    designAntialiasTaps(0.5, taps);
    auto expect = [&](int k) {
        double s = 0;
        for (int m = 0; m < kAntialiasTaps; m++) {
            int at = k - 10 + m;
            if (at >= 0 && at < 100) s += 10000 * taps[m];
        }
        return static_cast<int16_t>(static_cast<int32_t>(s));
    };
    for (int k : {0, 1, 5, 9, 10, 50, 89, 90, 95, 99}) EXPECT_EQ(data[k], expect(k)) << k;
    EXPECT_LT(data[0], data[50]);
    EXPECT_LT(data[99], data[50]);
}

TEST(Antialias, FixedOutputForAFixedInput) {
    // The filter result must not depend on the platform's math library: pin
    // a checksum of one filtered block.
    std::vector<int16_t> data(256);
    for (int i = 0; i < 256; i++) data[i] = static_cast<int16_t>(((i * 7919) % 65536) - 32768);
    antialiasSample(data.data(), 256, 48000, 32000);
    uint32_t hash = 2166136261u;
    for (int16_t v : data) hash = (hash ^ static_cast<uint16_t>(v)) * 16777619u;
    EXPECT_EQ(hash, 1166532662u);
}
