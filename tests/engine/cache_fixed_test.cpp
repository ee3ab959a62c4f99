// Fixed-note conversion at load: the converted length, data and pitch, the
// samples left as they are (too long, or under two samples), the two-sample
// form, and the patch loader converting a drum but not a looping wave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "cache_fixture.h"
#include "engine/resample.h"
#include "engine/tables.h"
#include "instruments/patch_loader.h"
#include "support/patch_builder.h"

namespace {

using cachetest::CacheTest;
using cachetest::oneWave;
using enginetest::measuredFrequency;

// Frees what preResampleFixed made for a test instrument.
struct ConvertedData {
    Sample *s;
    ~ConvertedData() {
        if (s->ownsPcm) free(s->pcm);
    }
};

TEST_F(CacheTest, FixedNoteSampleIsConvertedToItsNoteAtTheOutputRate) {
    // 1000 Hz recorded at 22050 Hz, fixed to A (440 Hz): 4.55 output samples per source sample.
    const std::vector<int16_t> src = enginetest::sineData(2000, 22.05);
    auto ti = oneWave(src, 22050, 1000000, 0);
    Sample &s = ti->sample();
    s.fixedNote = 69;
    preResampleFixed(&s);
    ConvertedData freeLater{&s};
    EXPECT_TRUE(log.has(MSG_INFO, " * pre-resampling for note 69 (A5)")) << log.all();

    const double a = 44100.0 * 1000000 / (static_cast<double>(noteFrequency(69)) * 22050);
    const int32_t length = static_cast<int32_t>(a * (2000 << 12));
    const int32_t n = length >> 12;
    EXPECT_EQ(s.dataEnd, length);
    EXPECT_EQ(s.recordedRate, 44100);
    EXPECT_EQ(s.freqRoot, noteFrequency(69));
    EXPECT_EQ(s.freqLow, noteFrequency(0));
    EXPECT_EQ(s.freqHigh, noteFrequency(127));
    EXPECT_EQ(s.ownsPcm, 1);
    EXPECT_NE(s.pcm, ti->pcm.data());
    EXPECT_TRUE(atOutputPitch(&s));

    // The first value is the source's; the next follow the source curve
    // (cubic interpolation, one step fitting the data into the new length;
    // within the first source sample the one before it counts as 0); the
    // last two halve the value before them.
    const int64_t step = ((2000 << 12) - 4096) / (n - 1);
    EXPECT_EQ(s.pcm[0], src[0]);
    for (int j = static_cast<int>(4096 / step) + 1; j <= n - 3; j++) {
        const double x = static_cast<double>(j * step) / 4096.0;
        ASSERT_NEAR(s.pcm[j], 16000.0 * std::sin(2 * M_PI * x / 22.05), 80.0) << j;
    }
    EXPECT_EQ(s.pcm[n - 1], s.pcm[n - 2] / 2);
    EXPECT_EQ(s.pcm[n], s.pcm[n - 1] / 2);

    std::vector<int32_t> data(s.pcm, s.pcm + n);
    EXPECT_NEAR(measuredFrequency(data, 1, 0, 44100), 440.0, 440.0 * 3e-3);
}

TEST_F(CacheTest, SamplesThatCannotBeConvertedStayAsTheyAre) {
    struct Case {
        const char *name;
        int frames;
        int32_t rate, root;
        int note;
        bool message;  // " *** Can't pre-resampling for note %d"
    } cases[] = {
        // 2^31 units or more: the converted positions would not fit.
        {"too long", 1000, 8000, 8000000, 1, true},
        // Under two samples there is nothing to interpolate.
        {"one sample", 1, 44100, noteFrequency(81) / 2, 81, false},
        {"three samples at half the length", 3, 44100, noteFrequency(81) / 2, 81, false},
    };
    for (const Case &c : cases) {
        resetEngine();
        auto ti = oneWave(std::vector<int16_t>(static_cast<size_t>(c.frames), 1000), c.rate, c.root, 0);
        Sample &s = ti->sample();
        s.fixedNote = static_cast<int8_t>(c.note);
        const Sample before = s;
        preResampleFixed(&s);
        ConvertedData freeLater{&s};
        EXPECT_EQ(s.pcm, before.pcm) << c.name;
        EXPECT_EQ(s.dataEnd, before.dataEnd) << c.name;
        EXPECT_EQ(s.recordedRate, before.recordedRate) << c.name;
        EXPECT_EQ(s.freqRoot, before.freqRoot) << c.name;
        EXPECT_EQ(log.has(MSG_INFO, " *** Can't pre-resampling for note " + std::to_string(c.note)), c.message)
            << c.name;
        // Such a sample plays as any other, resampled as it goes.
        installMelodic(0, ti.get());
        noteOn(0, 60);
        advance(64);
        EXPECT_GT(enginetest::rms(rendered, 0, rendered.size()), 0.0) << c.name;
    }
}

// Two samples: the form has no first source value; the value at the end of
// the data and its two halvings.
TEST_F(CacheTest, TwoSampleConversion) {
    auto ti = oneWave({1000, 2000, 3000, 4000, 5000}, 44100, noteFrequency(81) / 2, 0);
    Sample &s = ti->sample();
    s.fixedNote = 81;
    preResampleFixed(&s);
    ConvertedData freeLater{&s};
    ASSERT_EQ(s.dataEnd >> 12, 2);
    EXPECT_EQ(s.pcm[0], 5000);
    EXPECT_EQ(s.pcm[1], 2500);
    EXPECT_EQ(s.pcm[2], 1250);
    // The data plays to its end through the direct path.
    Voice v{};
    v.state = VS_ON;
    v.region = &s;
    v.pitch = v.basePitch = s.freqRoot;
    v.step = 4096;
    v.endTime = -1;
    int32_t count = 10;
    EXPECT_EQ(produceVoiceSamples(&v, &count), s.pcm);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(v.endTime, 1);
}

// The patch loader converts a drum wave (whose loop the drum set strips) and
// leaves a wave that keeps its loop as it is.
TEST_F(CacheTest, PatchLoaderConvertsNonLoopingFixedNoteWaves) {
    std::vector<int16_t> tone = enginetest::sineData(400, 50.0);
    for (bool keepLoop : {false, true}) {
        patchtest::Wave w;
        w.data = patchtest::wide(tone);
        w.rate = 22050;
        w.root = 441000;
        w.loopStart = 200;
        w.loopEnd = 600;
        w.mode = SMODE_WIDE | SMODE_LOOP | SMODE_ENVELOPE;
        patchtest::PatchLayout layout;
        layout.waves = {w};
        std::vector<uint8_t> bytes = patchtest::build(layout);
        PatchLoadParams p{};
        p.outputRate = 44100;
        p.controlRatio = 44;
        p.pan = p.amp = -1;
        p.note = 57;
        p.loopStrip = keepLoop ? 0 : 1;
        p.envStrip = 1;
        p.tailStrip = -1;
        Instrument *ip = parsePatchInstrument(bytes.data(), bytes.size(), "drum.pat", p);
        ASSERT_NE(ip, nullptr);
        const Sample &s = ip->samples[0];
        EXPECT_EQ(s.fixedNote, 57);
        if (keepLoop) {
            EXPECT_TRUE(s.modeFlags & SMODE_LOOP);
            EXPECT_EQ(s.recordedRate, 22050);
            EXPECT_EQ(s.dataEnd, 400 << 12);
        } else {
            EXPECT_FALSE(s.modeFlags & SMODE_LOOP);
            EXPECT_EQ(s.recordedRate, 44100);
            EXPECT_EQ(s.freqRoot, noteFrequency(57));
            // 441 Hz at 22050 Hz played as A (220 Hz) at 44100 Hz: about 4 times as long.
            EXPECT_NEAR(s.dataEnd >> 12, 400.0 * 44100 * 441000 / (noteFrequency(57) * 22050.0), 1.0);
        }
        freeInstrument(ip);
    }
}

}  // namespace
