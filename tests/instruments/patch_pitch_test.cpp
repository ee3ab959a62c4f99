// Pitch estimation on synthetic samples: silence, pure tones, and triads in
// root position and inversion.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "instruments/pitch_estimate.h"

namespace {

// Builds synthetic 16-bit samples from sums of sine waves and checks what estimatePitch and
// detectTriad report for them. Note numbers become frequencies through noteHz (69 gives 440 Hz, 57
// gives 220 Hz), SynthSample renders these into a Sample, and the estimate is compared with the
// expected root on a semitone scale. The last test skips audio and feeds detectTriad hand-made
// note strengths.
double noteHz(int n) { return 440.0 * std::pow(2.0, (n - 69) / 12.0); }

struct SynthSample {
    std::vector<int16_t> pcm;
    Sample s{};
    SynthSample(const std::vector<double> &freqs, int rate, int frames) : pcm(frames + 1) {
        for (int i = 0; i < frames; i++) {
            double v = 0;
            for (double f : freqs) v += std::sin(2 * M_PI * f * i / rate);
            // Three tones reach at most 27000, inside the 16-bit range; four in phase could reach
            // 36000 and not fit.
            pcm[i] = static_cast<int16_t>(v * 9000);
        }
        pcm[frames] = pcm[frames - 1];
        // The Sample borrows the vector's storage, so it is usable only while this object lives.
        s.pcm = pcm.data();
        // Positions carry 12 fraction bits: 4000 frames become 16384000.
        s.dataEnd = frames << 12;
        s.recordedRate = rate;
    }
};

}  // namespace

TEST(PitchEstimate, SilenceGives260Hz) {
    SynthSample silent({}, 22050, 4000);
    int chord = 5;
    EXPECT_FLOAT_EQ(estimatePitch(&silent.s, &chord), 260.0f);
    EXPECT_EQ(chord, -1);
}

TEST(PitchEstimate, PureTonesAreFoundWithinASemitone) {
    for (int note : {45, 57, 60, 69, 76}) {
        SynthSample tone({noteHz(note)}, 22050, 16000);
        int chord = 0;
        float f = estimatePitch(&tone.s, &chord);
        EXPECT_NEAR(12 * std::log2(f / noteHz(note)), 0.0, 0.5) << note << " -> " << f;
        EXPECT_EQ(chord, -1);
    }
}

TEST(PitchEstimate, TriadsGiveChordCodeAndRoot) {
    int chord = -2;
    SynthSample major({noteHz(60), noteHz(64), noteHz(67)}, 22050, 22050);
    float f = estimatePitch(&major.s, &chord);
    EXPECT_EQ(chord, 0);
    EXPECT_NEAR(12 * std::log2(f / noteHz(60)), 0.0, 0.5) << f;

    // The lowest note is 55, yet the expected pitch is note 60: the estimate follows the chord's
    // root, not its bass.
    SynthSample inverted({noteHz(55), noteHz(60), noteHz(64)}, 22050, 22050);  // G C E
    f = estimatePitch(&inverted.s, &chord);
    EXPECT_EQ(chord, 1);
    EXPECT_NEAR(12 * std::log2(f / noteHz(60)), 0.0, 0.5) << f;
    freePitchEstimator();
}

TEST(PitchEstimate, DetectTriadTable) {
    struct Case {
        std::vector<int> notes;
        int root, chord;
    };
    const Case cases[] = {
        {{60, 64, 67}, 60, 0},   // major, root lowest
        {{55, 60, 64}, 60, 1},   // major, root in the middle
        {{52, 55, 60}, 60, 2},   // major, root highest
        {{60, 63, 67}, 60, 3},   // minor
        {{60, 63, 66}, 60, 6},   // diminished
        {{60, 65, 67}, 60, 9},   // fourth
        {{60, 61, 67}, -1, -1},  // nothing
        {{60, 64}, -1, -1},      // two notes only
    };
    for (const Case &c : cases) {
        double e[129] = {};
        for (int n : c.notes) e[n] = 10.0;
        // 99 is no expected result, so a call that leaves the chord unwritten fails.
        int chord = 99;
        EXPECT_EQ(detectTriad(e, &chord), c.root);
        EXPECT_EQ(chord, c.chord);
    }
}
