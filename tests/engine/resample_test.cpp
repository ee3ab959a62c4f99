// The resampler on hand-made voices: exact interpolation, every loop mode
// against a sample-by-sample model, vibrato and portamento pacing, the
// direct and copying paths, and the end of the data.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine_state.h"
#include "engine/engine_parts.h"
#include "engine/resample.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "engine_fixture.h"

namespace {

using enginetest::basicSample;
using enginetest::withGuard;

struct ResampleTest : enginetest::EngineTest {
    std::vector<int16_t> data;
    Sample sample{};
    Voice voice{};

    // A voice playing `values` at 22050 Hz (so never the direct path).
    void prepare(const std::vector<int16_t> &values, uint8_t mode, int32_t step) {
        data = withGuard(values);
        sample = basicSample(values, 22050, 440000);
        sample.pcm = data.data();
        sample.modeFlags = mode;
        voice = Voice{};
        voice.state = VS_ON;
        voice.region = &sample;
        voice.step = step;
        voice.pitch = 440000;
        voice.basePitch = 440000;
        voice.endTime = -1;
    }

    std::vector<int16_t> produce(int32_t n, int32_t *got = nullptr) {
        int32_t count = n;
        const int16_t *p = produceVoiceSamples(&voice, &count);
        if (got) *got = count;
        return std::vector<int16_t>(p, p + count);
    }
};

std::vector<int16_t> ramp(int n, int scale) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v[static_cast<size_t>(i)] = static_cast<int16_t>(i * scale);
    return v;
}

int16_t referenceInterp(const std::vector<int16_t> &d, int64_t p) {
    int32_t s0 = d[static_cast<size_t>(p >> 12)], s1 = d[static_cast<size_t>((p >> 12) + 1)];
    return static_cast<int16_t>(s0 + (((s1 - s0) * static_cast<int32_t>(p & 0xFFF)) >> 12));
}

TEST_F(ResampleTest, UnitStepReproducesTheSource) {
    std::vector<int16_t> src = enginetest::sineData(300, 17.3);
    prepare(src, 0, 4096);
    int32_t got = 0;
    auto out = produce(200, &got);
    ASSERT_EQ(got, 200);
    for (int i = 0; i < 200; i++) ASSERT_EQ(out[static_cast<size_t>(i)], src[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(voice.endTime, -1);
}

TEST_F(ResampleTest, InterpolationFloors) {
    struct Case {
        int16_t s0, s1;
        int32_t frac;
        int16_t expected;
    } cases[] = {
        {0, 1000, 2048, 500}, {0, -1, 2048, -1}, {0, 1, 2048, 0}, {-32768, 32767, 4095, 32751},
        {32767, -32768, 1, 32751}, {100, 100, 3000, 100},
    };
    for (const auto &c : cases) {
        prepare({c.s0, c.s1, c.s1, c.s1}, 0, 4096);
        voice.position = c.frac;
        auto out = produce(1);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.expected) << c.s0 << " " << c.s1 << " " << c.frac;
    }
}

TEST_F(ResampleTest, PlainSampleEndsMidBlock) {
    prepare(ramp(100, 50), 0, 4096 + 2048);  // 1.5 source samples per output sample
    int32_t got = 0;
    auto out = produce(1000, &got);
    EXPECT_EQ(got, 67);  // ceil(100 / 1.5)
    EXPECT_EQ(voice.endTime, 1);
    EXPECT_GE(voice.position, sample.dataEnd);
    EXPECT_EQ(out[1], referenceInterp(data, 6144));
}

TEST_F(ResampleTest, ForwardLoopWrapsWholeSamples) {
    prepare(ramp(10, 100), SMODE_LOOP, 4096);
    sample.loopBegin = 5 << 12;
    sample.loopEnd = 10 << 12;
    auto out = produce(22);
    std::vector<int16_t> expected = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 500,
                                     600, 700, 800, 900, 500, 600, 700, 800, 900, 500, 600};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(voice.endTime, -1);
}

// Every loop mode against a sample-by-sample model, over many steps, loop
// shapes and block sizes (blocks of 1 sample up to 4096).
TEST_F(ResampleTest, LoopModesMatchASampleBySampleModel) {
    std::vector<int16_t> src = enginetest::sineData(500, 23.7, 20000);
    struct Loop {
        int32_t begin, end;
    } loops[] = {{100 << 12, 400 << 12}, {(100 << 12) + 1234, (101 << 12) + 77}, {0, 500 << 12}, {499 << 12, 500 << 12}};
    int32_t steps[] = {4096, 1, 777, 4095, 4097, 9000, 70000, 500000};
    int32_t blocks[] = {1, 7, 256, 4096};
    for (uint8_t mode : {uint8_t(SMODE_LOOP), uint8_t(SMODE_LOOP | SMODE_BIDIR)}) {
        for (const auto &loop : loops) {
            for (int32_t step : steps) {
                for (int32_t block : blocks) {
                    prepare(src, mode, step);
                    sample.loopBegin = loop.begin;
                    sample.loopEnd = loop.end;
                    bool bidir = mode & SMODE_BIDIR;
                    int64_t pos = 0, st = step, lb = loop.begin, le = loop.end;
                    std::vector<int16_t> expected;
                    for (int i = 0; i < 6000; i++) {
                        if (!bidir)
                            while (pos >= le) pos -= le - lb;
                        expected.push_back(referenceInterp(data, pos));
                        pos += st;
                        // A reflection that overshoots the other end (a loop
                        // shorter than the step) reflects again before the
                        // next sample.
                        for (bool again = bidir; again;) {
                            if (st > 0 && pos >= le) {
                                pos = 2 * le - pos;
                                st = -st;
                            } else if (st < 0 && pos <= lb) {
                                pos = 2 * lb - pos;
                                st = -st;
                            } else {
                                again = false;
                            }
                        }
                    }
                    std::vector<int16_t> out;
                    while (out.size() < expected.size()) {
                        auto part = produce(block);
                        ASSERT_EQ(static_cast<int32_t>(part.size()), block);
                        out.insert(out.end(), part.begin(), part.end());
                    }
                    out.resize(expected.size());
                    ASSERT_EQ(out, expected) << "bidir " << bidir << " loop " << loop.begin << ".." << loop.end
                                             << " step " << step << " block " << block;
                }
            }
        }
    }
}

TEST_F(ResampleTest, PingPongReflectsAtTheLoopEnd) {
    prepare(ramp(16, 1000), SMODE_LOOP | SMODE_BIDIR, 1100);
    sample.loopBegin = 2 << 12;
    sample.loopEnd = 8 << 12;
    voice.position = (8 << 12) - 1000;
    produce(1);
    EXPECT_EQ(voice.position, (8 << 12) - 100);  // 100 units past the end continue 100 before it
    EXPECT_EQ(voice.step, -1100);
    auto out = produce(1);
    EXPECT_EQ(out[0], referenceInterp(data, (8 << 12) - 100));
    EXPECT_EQ(voice.position, (8 << 12) - 1200);
}

TEST_F(ResampleTest, PingPongBackwardAtTheDataEndReadsNoFurther) {
    // The loop ends at the last sample's end; a backward run starting exactly
    // there must not read past the guard sample.
    std::vector<int16_t> src = ramp(8, 1000);
    prepare(src, SMODE_LOOP | SMODE_BIDIR, 4096);
    data.shrink_to_fit();  // nothing beyond the guard at index 8: ASan sees any read past it
    sample.pcm = data.data();
    sample.loopBegin = 2 << 12;
    sample.loopEnd = 8 << 12;
    voice.position = 8 << 12;
    voice.step = -4096;
    auto out = produce(4);
    std::vector<int16_t> expected = {7000, 7000, 6000, 5000};
    EXPECT_EQ(out, expected);
}

TEST_F(ResampleTest, LoopWithoutEnvelopePlaysOutOnceReleased) {
    prepare(ramp(10, 100), SMODE_LOOP, 4096);
    sample.loopBegin = 5 << 12;
    sample.loopEnd = 8 << 12;
    voice.state = VS_RELEASED;
    int32_t got = 0;
    auto out = produce(50, &got);
    EXPECT_EQ(got, 10);
    EXPECT_EQ(voice.endTime, 1);
    sample.modeFlags = SMODE_LOOP | SMODE_ENVELOPE;  // an enveloped sample keeps looping
    voice.position = 0;
    voice.endTime = -1;
    produce(50, &got);
    EXPECT_EQ(got, 50);
    EXPECT_EQ(voice.endTime, -1);
}

TEST_F(ResampleTest, VibratoPacing) {
    // Plain mode takes a vibrato step every vibInterval + 1 samples, the loop
    // modes every vibInterval samples; all take the first one at once.
    struct Case {
        uint8_t mode;
        int32_t interval;
    } cases[] = {{0, 9}, {SMODE_LOOP, 10}, {SMODE_LOOP | SMODE_BIDIR, 10}};
    for (const auto &c : cases) {
        prepare(enginetest::sineData(4000, 31.0), c.mode, 4096);
        sample.loopBegin = 100 << 12;
        sample.loopEnd = 3000 << 12;
        voice.vibInterval = c.interval;
        voice.vibDepth = 10;
        int32_t got = 0;
        produce(55, &got);
        produce(45, &got);
        EXPECT_EQ(voice.vibPhase, 10) << int(c.mode);
        EXPECT_NE(voice.step, 4096) << int(c.mode);
    }
}

TEST_F(ResampleTest, PortamentoProducesPiecesBetweenSteps) {
    for (bool vibrato : {false, true}) {
        prepare(enginetest::sineData(4000, 31.0), SMODE_LOOP, 4096);
        sample.loopBegin = 100 << 12;
        sample.loopEnd = 3000 << 12;
        voice.portaInterval = 100;
        voice.portaStep = 256;
        voice.portaOffset = -1280;  // five semitones below the note
        voice.vibInterval = voice.vibIntervalBase = vibrato ? 7 : 0;
        voice.vibDepth = vibrato ? 10 : 0;
        int32_t got = 0;
        produce(250, &got);
        EXPECT_EQ(got, 250);
        EXPECT_EQ(voice.portaOffset, -1280 + 3 * 256) << vibrato;  // steps at 0, 100 and 200
        EXPECT_EQ(voice.portaCounter, 50) << vibrato;
        produce(1000, &got);
        EXPECT_EQ(voice.portaOffset, 0) << vibrato;
        EXPECT_EQ(voice.portaInterval, 0) << vibrato;  // the glide has ended
        EXPECT_EQ(voice.pitch, voice.basePitch) << vibrato;
    }
}

TEST_F(ResampleTest, DirectPathPointsIntoTheData) {
    std::vector<int16_t> src = ramp(100, 10);
    prepare(src, 0, 4096);
    sample.recordedRate = engineParts().engineOutput.rate;
    sample.fixedNote = 69;
    sample.freqRoot = noteFrequency(69);
    voice.pitch = voice.basePitch = sample.freqRoot;
    int32_t count = 60;
    const int16_t *p = produceVoiceSamples(&voice, &count);
    EXPECT_EQ(p, sample.pcm);
    EXPECT_EQ(count, 60);
    count = 60;
    p = produceVoiceSamples(&voice, &count);
    EXPECT_EQ(p, sample.pcm + 60);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(voice.endTime, 1);
}

// Data at the output rate and its note's pitch goes straight to the mixer
// only when the voice sounds that pitch and no loop runs: a looping sample
// keeps looping, and a drum played at another key (its play key) or a
// transposed note is resampled to the voice's pitch.
TEST_F(ResampleTest, DirectPathOnlyForTheDataAsItIs) {
    std::vector<int16_t> src = ramp(100, 10);
    prepare(src, SMODE_LOOP | SMODE_ENVELOPE, 4096);
    sample.recordedRate = engineParts().engineOutput.rate;
    sample.fixedNote = 69;
    sample.freqRoot = noteFrequency(69);
    sample.loopBegin = 50 << 12;
    sample.loopEnd = 100 << 12;
    voice.pitch = voice.basePitch = sample.freqRoot;
    int32_t got = 0;
    auto out = produce(250, &got);
    EXPECT_EQ(got, 250);
    EXPECT_EQ(voice.endTime, -1);
    for (int i = 0; i < 250; i++) EXPECT_EQ(out[static_cast<size_t>(i)], src[static_cast<size_t>(i < 100 ? i : 50 + (i - 100) % 50)]) << i;

    prepare(src, 0, 2048);
    sample.recordedRate = engineParts().engineOutput.rate;
    sample.fixedNote = 69;
    sample.freqRoot = noteFrequency(69);
    voice.pitch = voice.basePitch = noteFrequency(57);  // an octave lower
    out = produce(100, &got);
    EXPECT_EQ(got, 100);
    EXPECT_EQ(out[1], 5);  // halfway between 0 and 10
    EXPECT_EQ(out[99], 495);
}

TEST_F(ResampleTest, CachedCopyPlaysToTheDataEnd) {
    std::vector<int16_t> src = ramp(50, 10);
    prepare(src, 0, 4096);
    sample.loopBegin = 0;
    sample.loopEnd = 0;  // a non-looping sample's loop points say nothing
    voice.cacheEntry = reinterpret_cast<CacheEntry *>(&sample);
    int32_t got = 0;
    auto out = produce(30, &got);
    EXPECT_EQ(got, 30);
    out = produce(30, &got);
    EXPECT_EQ(got, 20);
    EXPECT_EQ(out.front(), 300);
    EXPECT_EQ(voice.endTime, 1);
}

TEST_F(ResampleTest, CachedLoopCopiesAndWraps) {
    prepare(ramp(10, 100), SMODE_LOOP | SMODE_ENVELOPE, 4096);
    sample.loopBegin = 4 << 12;
    sample.loopEnd = 7 << 12;
    voice.cacheEntry = reinterpret_cast<CacheEntry *>(&sample);
    auto out = produce(12);
    std::vector<int16_t> expected = {0, 100, 200, 300, 400, 500, 600, 400, 500, 600, 400, 500};
    EXPECT_EQ(out, expected);
}

TEST_F(ResampleTest, ZeroStepEndsTheVoice) {
    prepare(ramp(10, 100), SMODE_LOOP, 0);
    int32_t got = 0;
    produce(100, &got);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(voice.endTime, 1);
}

}  // namespace
