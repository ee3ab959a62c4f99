// Voices played from the cache: a cached voice sounds like the same voice
// interpolated (block by block, and its pitch from zero crossings), a bend
// takes it off the copy at the right pitch, and fixed-note samples converted
// at load play their data directly, never through the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cache_fixture.h"
#include "engine/engine_parts.h"
#include "engine/resample.h"
#include "engine/tables.h"

namespace {

using cachetest::CacheTest;
using cachetest::oneWave;
using cachetest::Song;
using enginetest::measuredFrequency;
using enginetest::rms;

constexpr int32_t kRate = 44100;

struct CachePlayTest : CacheTest {
    std::vector<int32_t> left(size_t from, size_t count) const {
        auto f = framesOf(from, count);
        std::vector<int32_t> out;
        for (size_t i = 0; i < f.size(); i += 2) out.push_back(f[i]);
        return out;
    }
    // Plays `note` on program 0 for `frames` samples and returns the left
    // channel; with `cached`, after the prescan of that note (as the play
    // driver runs it), and the voice must be playing its copy.
    std::vector<int32_t> play(enginetest::TestInstrument *ti, int note, int32_t frames, bool cached) {
        resetEngine();
        installMelodic(0, ti);
        if (cached) {
            prescan(Song().on(0, 0, note).off(frames, 0, note), frames + 1);
        } else {
            playerSettings().cacheSize = 0;
        }
        noteOn(0, note);
        int v = slotOf(0, note, VS_ON);
        EXPECT_GE(v, 0);
        if (v >= 0) {
            const Sample *copy = cacheLookup(&ti->sample(), note, nullptr);
            EXPECT_EQ(engineParts().voices[v].cacheEntry != nullptr, cached);
            EXPECT_EQ(engineParts().voices[v].region == copy && copy != nullptr, cached);
        }
        advance(frames);
        return left(0, static_cast<size_t>(frames));
    }
};

int32_t peakOf(const std::vector<int32_t> &v) {
    int32_t p = 0;
    for (int32_t x : v) p = std::max(p, std::abs(x));
    return p;
}

// The copy is made with the step truncated to whole 1/4096 source samples,
// the voice interpolates with the step rounded: where both agree the blocks
// are equal sample for sample; where they differ by one unit, the copy
// drifts by at most a quarter of a source sample over the first thousand.
TEST_F(CachePlayTest, CachedVoiceSoundsLikeTheInterpolatedOne) {
    struct Case {
        const char *name;
        int note;
        uint8_t modeFlags;
        bool exact;  // both steps agree
    } cases[] = {
        {"non-looping, steps agree", 69, 0, true},
        {"non-looping, steps differ", 72, 0, false},
        {"long loop", 69, SMODE_LOOP | SMODE_ENVELOPE, true},
        {"long loop, steps differ", 74, SMODE_LOOP | SMODE_ENVELOPE, false},
    };
    for (const Case &c : cases) {
        // 1000 Hz recorded at 22050 Hz, 8000 samples; the loop is its second half.
        auto ti = oneWave(enginetest::sineData(8000, 22.05), 22050, 1000000, c.modeFlags);
        if (c.modeFlags & SMODE_LOOP) {
            ti->sample().loopBegin = 4000 << 12;
            ti->sample().loopEnd = static_cast<int32_t>(std::lround(4000 + 22.05 * 181)) << 12;
        }
        const double a = 4096.0 * noteFrequency(c.note) * 22050 / (44100.0 * 1000000);
        ASSERT_EQ(static_cast<int32_t>(a) == static_cast<int32_t>(a + 0.5), c.exact) << c.name;
        const int32_t frames = 30000;
        std::vector<int32_t> cached = play(ti.get(), c.note, frames, true);
        std::vector<int32_t> plain = play(ti.get(), c.note, frames, false);
        const int32_t peak = peakOf(plain);
        ASSERT_GT(peak, 1000) << c.name;
        // Up to where the source's first pass ends (its loop end or data end).
        const int32_t firstPass = static_cast<int32_t>(4000 * 4096 / a) - 2;
        if (c.exact) {
            for (int32_t i = 0; i < firstPass; i++) ASSERT_EQ(cached[static_cast<size_t>(i)], plain[static_cast<size_t>(i)]) << c.name << " " << i;
        } else {
            // One unit of step apart: after i samples the positions differ
            // by i / 4096 source samples, a phase of 2 pi i / 4096 / 22.05.
            for (int32_t i = 0; i < 1000; i++) {
                const double drift = 2 * M_PI * (i + 1) / 4096.0 / 22.05;
                ASSERT_NEAR(cached[static_cast<size_t>(i)], plain[static_cast<size_t>(i)], peak * (drift + 0.002))
                    << c.name << " " << i;
            }
        }
        const double expected = noteFrequency(c.note) / 1000.0;
        const int32_t sounding =
            (c.modeFlags & SMODE_LOOP) ? frames : std::min(frames, static_cast<int32_t>(8000 * 4096 / a) - 10);
        std::vector<int32_t> a1(cached.begin(), cached.begin() + sounding), a2(plain.begin(), plain.begin() + sounding);
        EXPECT_NEAR(measuredFrequency(a1, 1, 0, kRate), expected, expected * 2e-3) << c.name;
        EXPECT_NEAR(measuredFrequency(a1, 1, 0, kRate), measuredFrequency(a2, 1, 0, kRate), expected * 1.5e-3) << c.name;
        EXPECT_NEAR(rms(a1, 0, a1.size()), rms(a2, 0, a2.size()), rms(a2, 0, a2.size()) * 0.01) << c.name;
    }
}

// A loop of about 200 output samples is unrolled and crossfaded in the copy:
// it still sounds at the note's pitch, without the level dropping at the wraps.
TEST_F(CachePlayTest, UnrolledShortLoopKeepsPitchAndLevel) {
    // 882 Hz recorded at 22050 Hz: 25 samples per cycle, the loop two cycles.
    auto ti = oneWave(enginetest::sineData(600, 25.0), 22050, 882000, SMODE_LOOP | SMODE_ENVELOPE);
    ti->sample().loopBegin = 500 << 12;
    ti->sample().loopEnd = 550 << 12;
    std::vector<int32_t> cached = play(ti.get(), 69, 44100, true);
    // The copy lives in the cached run's player; the plain run has a fresh one.
    const Sample *copy = copyOf(ti->sample(), 69);
    ASSERT_NE(copy, nullptr);
    EXPECT_GE((copy->loopEnd - copy->loopBegin) >> 12, 1024);
    std::vector<int32_t> plain = play(ti.get(), 69, 44100, false);
    std::vector<int32_t> sustainC(cached.begin() + 4000, cached.end()), sustainP(plain.begin() + 4000, plain.end());
    EXPECT_NEAR(measuredFrequency(sustainC, 1, 0, kRate), 440.0, 440.0 * 1.5e-3);
    EXPECT_NEAR(measuredFrequency(sustainP, 1, 0, kRate), 440.0, 440.0 * 1e-3);
    // The level holds over every stretch of the sustain, wraps included.
    const double level = rms(sustainP, 0, sustainP.size());
    for (size_t from = 0; from + 1000 <= sustainC.size(); from += 500)
        ASSERT_NEAR(rms(sustainC, from, from + 1000), level, level * 0.03) << from;
}

TEST_F(CachePlayTest, ABendTakesTheVoiceOffItsCopyAtTheBentPitch) {
    auto ti = enginetest::loopingSine(440.0, 22050, 40, SMODE_LOOP | SMODE_ENVELOPE);
    std::vector<double> measured;
    for (bool cached : {true, false}) {
        play(ti.get(), 69, 4410, cached);
        int v = slotOf(0, 69, VS_ON);
        ASSERT_GE(v, 0);
        send(ME_PITCHWHEEL, 0, 0x7F, 0x7F);  // +2 semitones, less one step of 16384
        EXPECT_EQ(engineParts().voices[v].cacheEntry, nullptr);
        size_t from = rendered.size() / 2;
        advance(44100);
        measured.push_back(measuredFrequency(left(from, 44100), 1, 0, kRate));
    }
    const double bent = 440.0 * std::pow(2.0, 2.0 * 8191.0 / 8192.0 / 12.0);
    EXPECT_NEAR(measured[0], bent, bent * 1e-3);
    EXPECT_NEAR(measured[0], measured[1], bent * 5e-4);
}

// Frees the data preResampleFixed made for a test instrument.
struct ConvertedData {
    Sample *s;
    ~ConvertedData() {
        if (s->ownsPcm) free(s->pcm);
    }
};

TEST_F(CachePlayTest, FixedNoteSamplesBypassTheCache) {
    struct Case {
        const char *name;
        bool drum;
    } cases[] = {{"melodic", false}, {"drum", true}};
    for (const Case &c : cases) {
        resetEngine();
        // 1000 Hz recorded at 22050 Hz, fixed to note 60 and converted as the loaders do.
        auto ti = oneWave(enginetest::sineData(4000, 22.05), 22050, 1000000, 0);
        ti->sample().fixedNote = 60;
        preResampleFixed(&ti->sample());
        ConvertedData freeLater{&ti->sample()};
        ASSERT_TRUE(atOutputPitch(&ti->sample()));
        if (c.drum)
            installDrum(38, ti.get());
        else
            installMelodic(0, ti.get());
        const int ch = c.drum ? 9 : 0;
        const int key = c.drum ? 38 : 67;
        prescan(Song().on(0, ch, key).off(20000, ch, key), 30000);
        EXPECT_TRUE(log.has(MSG_INFO, "No pre-resampling cache hit")) << c.name;
        EXPECT_EQ(cacheLookup(&ti->sample(), key, nullptr), nullptr) << c.name;
        EXPECT_EQ(cacheLookup(&ti->sample(), 60, nullptr), nullptr) << c.name;
        noteOn(ch, key);
        int v = slotOf(ch, key, VS_ON);
        ASSERT_GE(v, 0) << c.name;
        EXPECT_EQ(engineParts().voices[v].cacheEntry, nullptr) << c.name;
        EXPECT_EQ(engineParts().voices[v].region, &ti->sample()) << c.name;
        // The data goes to the mixer as it is.
        Voice probe = engineParts().voices[v];
        int32_t n = 1000;
        EXPECT_EQ(produceVoiceSamples(&probe, &n), ti->sample().pcm) << c.name;
        EXPECT_EQ(n, 1000) << c.name;
        advance(20000);
        const double f = measuredFrequency(left(0, 15000), 1, 0, kRate);
        EXPECT_NEAR(f, noteFrequency(60) / 1000.0, 0.5) << c.name;
    }
}

}  // namespace
