// The cache prescan and build on tiny songs and one-wave instruments: what is
// counted (lifetimes, the pitch-wheel and key-shift stops, non-looping
// samples at most their length), what can never be cached, the unrolled and
// crossfaded short loop, and which copies a fitting or a full cache builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cache_fixture.h"
#include "engine/engine_parts.h"
#include "engine/tables.h"

namespace {

using cachetest::CacheTest;
using cachetest::oneWave;
using cachetest::Song;

// A 440 Hz looping tone recorded at 22050 Hz: a copy at any key is a real resampling.
std::unique_ptr<enginetest::TestInstrument> loopedTone() {
    return enginetest::loopingSine(440.0, 22050, 40, SMODE_LOOP | SMODE_ENVELOPE);
}

// Distinct values, so that a copy made with a step of exactly one source
// sample shows which source sample each value came from.
std::vector<int16_t> distinctValues(int n) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) v[static_cast<size_t>(i)] = static_cast<int16_t>((i * 37) % 4001 - 2000);
    return v;
}

TEST_F(CacheTest, NothingCacheableSaysNoHit) {
    struct Case {
        const char *name;
        uint8_t modeFlags;
        int32_t vibStepSamples;
        bool notes;
        bool offBeforeOn;
    } cases[] = {
        {"a song without notes", SMODE_LOOP, 0, false, false},
        {"a bidirectional loop", SMODE_LOOP | SMODE_BIDIR | SMODE_ENVELOPE, 0, true, false},
        {"a sample with vibrato", SMODE_LOOP | SMODE_ENVELOPE, 12, true, false},
        {"a note-off stamped before its note-on", SMODE_LOOP | SMODE_ENVELOPE, 0, true, true},
    };
    for (const Case &c : cases) {
        resetEngine();
        auto ti = oneWave(enginetest::sineData(2000, 50.0), 22050, 441000, c.modeFlags);
        ti->sample().vibStepSamples = c.vibStepSamples;
        ti->sample().vibDepth = c.vibStepSamples ? 30 : 0;
        installMelodic(0, ti.get());
        Song song;
        song.at(0, ME_PROGRAM, 0, 0);
        if (c.notes && c.offBeforeOn) song.on(5000, 0, 60).off(3000, 0, 60);
        if (c.notes && !c.offBeforeOn) song.on(100, 0, 60).off(20000, 0, 60).on(30000, 0, 64).off(40000, 0, 64);
        prescan(song, 50000);
        EXPECT_TRUE(log.has(MSG_INFO, "No pre-resampling cache hit")) << c.name << "\n" << log.all();
        EXPECT_EQ(summary(), "") << c.name;
        EXPECT_EQ(cacheValuesUsed(), 0) << c.name;
        EXPECT_EQ(cacheLookup(&ti->sample(), 60, nullptr), nullptr) << c.name;
        // Every pair the song counted nothing for is dropped from the cache.
        EXPECT_EQ(counted(ti->sample(), 60), -1) << c.name;
    }
}

TEST_F(CacheTest, LifetimesAreCountedToTheNoteOffOrTheSongsEnd) {
    // 1000 samples at 22050 Hz sounding 440 Hz: at 44.1 kHz they last 2000
    // output samples at key 69 and 1000 at key 81 (an octave up).
    auto once = oneWave(enginetest::sineData(1000, 50.1), 22050, noteFrequency(69), 0);
    auto looped = loopedTone();
    installMelodic(0, once.get());
    installMelodic(1, looped.get());
    Song song;
    song.at(0, ME_PROGRAM, 1, 1);
    song.on(1000, 0, 69);                      // never released: at most its own length
    song.on(1000, 0, 81).off(1600, 0, 81);     // released before its data ends
    song.on(2000, 0, 81).off(9000, 0, 81);     // released after: its length
    song.on(1000, 1, 60);                      // looping, never released: to the end
    song.on(1000, 1, 62).off(4000, 1, 62).on(6000, 1, 62).off(6500, 1, 62);  // two lifetimes add up
    prescan(song, 50000);
    EXPECT_EQ(counted(once->sample(), 69), 2000);
    EXPECT_EQ(counted(once->sample(), 81), 600 + 1000);
    EXPECT_EQ(counted(looped->sample(), 60), 49000);
    EXPECT_EQ(counted(looped->sample(), 62), 3000 + 500);
    // The prescan sounds nothing and tells the host nothing.
    EXPECT_EQ(countActiveVoices(), 0);
    EXPECT_EQ(summary(), "Resample cache: Key 4/4(100.0%) Sample 54.8K/54.8K(100.0%)") << log.all();
}

TEST_F(CacheTest, ThePrescanReportsNothingToTheHost) {
    auto ti = loopedTone();
    installMelodic(0, ti.get());
    installMelodic(5, ti.get());
    enginetest::recorder().events.clear();
    std::vector<SeqEvent> events = Song()
                                       .at(0, ME_PROGRAM, 0, 5)
                                       .at(0, ME_DRUMPART, 3, 1)
                                       .on(10, 0, 60)
                                       .off(500, 0, 60)
                                       .on(20, 3, 40)
                                       .finished(1000);
    cachePrescan(events.data());
    EXPECT_TRUE(enginetest::recorder().ofType(EV_NOTE_STATE).empty());
    EXPECT_TRUE(enginetest::recorder().ofType(EV_DRUM_PART).empty());
    EXPECT_TRUE(enginetest::recorder().ofType(EV_PROGRAM_CHANGE).empty());
    EXPECT_FALSE(engineParts().engineState.prescanning);
    EXPECT_EQ(counted(ti->sample(), 60), 490);
}

TEST_F(CacheTest, PitchWheelStopsTheChannelsCountingButIsNotApplied) {
    auto ti = loopedTone();
    installMelodic(0, ti.get());
    Song song;
    song.on(0, 0, 60).on(0, 1, 60);
    song.at(10000, ME_PITCHWHEEL, 0, 0x7F, 0x7F);  // stops both notes of channel 0 (one so far)
    song.off(20000, 0, 60).off(20000, 1, 60);      // counts nothing on channel 0 any more
    song.on(30000, 0, 62).off(40000, 0, 62);       // after the wheel: counted as unbent
    // A key shift stops the counting too, and later notes count at their shifted key.
    song.on(41000, 2, 64).at(42000, ME_KEYSHIFT, 2, 66).off(43000, 2, 64);
    song.on(44000, 2, 64).off(45000, 2, 64);
    prescan(song, 50000);
    EXPECT_EQ(counted(ti->sample(), 60), 10000 + 20000);
    EXPECT_EQ(counted(ti->sample(), 62), 10000);
    EXPECT_EQ(counted(ti->sample(), 64), 1000);
    EXPECT_EQ(counted(ti->sample(), 66), 1000);
    // The copy made for key 62 sounds the unbent note.
    const Sample *copy = copyOf(ti->sample(), 62);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->freqRoot, noteFrequency(62));
    EXPECT_EQ(copy->recordedRate, 44100);
}

TEST_F(CacheTest, GlidingAndAlreadyConvertedNotesAreNotCounted) {
    auto ti = loopedTone();
    installMelodic(0, ti.get());
    // Data already at the output rate and its fixed note's pitch.
    auto atPitch = oneWave(enginetest::sineData(3000, 100.0), 44100, noteFrequency(70), 0);
    atPitch->sample().fixedNote = 70;
    installMelodic(1, atPitch.get());
    Song song;
    song.at(0, ME_PROGRAM, 1, 1);
    song.at(0, ME_PORTAMENTO_TIME_MSB, 0, 20).at(0, ME_PORTAMENTO, 0, 127);
    song.on(100, 0, 60).off(5000, 0, 60);
    song.at(6000, ME_PORTAMENTO_TIME_MSB, 0, 0);  // portamento on, but no time: not a glide
    song.on(7000, 0, 61).off(9000, 0, 61);
    song.on(100, 1, 70).off(5000, 1, 70);
    prescan(song, 10000);
    EXPECT_EQ(counted(ti->sample(), 60), -1);
    // The channel's portamento switch still keeps the voice from counting.
    EXPECT_EQ(counted(ti->sample(), 61), -1);
    EXPECT_EQ(counted(atPitch->sample(), 70), -1);
    EXPECT_TRUE(log.has(MSG_INFO, "No pre-resampling cache hit"));
}

// A loop of 100 output samples is unrolled 11 more times (1200 samples), its
// last 256 samples fade into the 256 before the loop start, and the sample
// after the loop repeats the loop's first one.
TEST_F(CacheTest, ShortLoopIsUnrolledAndCrossfaded) {
    struct Case {
        int frames, loopStart, loopEnd;
        int fade;  // samples crossfaded
    } cases[] = {{500, 300, 400, 256}, {400, 100, 200, 100}};
    for (const Case &c : cases) {
        resetEngine();
        std::vector<int16_t> src = distinctValues(c.frames);
        // Recorded at the output rate, sounding the note played: a step of one source sample.
        auto ti = oneWave(src, 44100, noteFrequency(69), SMODE_LOOP | SMODE_ENVELOPE);
        ti->sample().loopBegin = c.loopStart << 12;
        ti->sample().loopEnd = c.loopEnd << 12;
        installMelodic(0, ti.get());
        prescan(Song().on(0, 0, 69).off(10000, 0, 69), 20000);
        const Sample *copy = copyOf(ti->sample(), 69);
        ASSERT_NE(copy, nullptr) << log.all();
        const int loop = c.loopEnd - c.loopStart;
        const int newEnd = c.loopEnd + 11 * loop;
        EXPECT_EQ(copy->loopBegin, c.loopStart << 12);
        EXPECT_EQ(copy->loopEnd, newEnd << 12);
        EXPECT_EQ(copy->dataEnd, (c.frames + 11 * loop) << 12);
        EXPECT_EQ(copy->ownsPcm, 0);
        EXPECT_EQ(copy->modeFlags, ti->sample().modeFlags);
        auto wrapped = [&](int j) {
            return src[static_cast<size_t>(j < c.loopEnd ? j : c.loopStart + (j - c.loopStart) % loop)];
        };
        const int fadeStart = newEnd - c.fade;
        for (int j = 0; j < fadeStart; j++) ASSERT_EQ(copy->pcm[j], wrapped(j)) << j;
        for (int i = 0; i < c.fade; i++) {
            double w = static_cast<double>(i) / c.fade;
            int expected = static_cast<int>((1 - w) * wrapped(fadeStart + i) + w * src[static_cast<size_t>(c.loopStart - c.fade + i)]);
            ASSERT_EQ(copy->pcm[fadeStart + i], expected) << i;
        }
        EXPECT_EQ(copy->pcm[newEnd], copy->pcm[c.loopStart]);
        const int n = copy->dataEnd >> 12;
        for (int j = newEnd + 1; j < n; j++) ASSERT_EQ(copy->pcm[j], wrapped(j)) << j;
        EXPECT_EQ(copy->pcm[n], copy->pcm[n - 1]);
        EXPECT_EQ(cacheValuesUsed(), n + 1);
    }
}

// Three programs of one non-looping wave each, recorded so that a copy holds
// exactly their samples: A 3000, B and C 1000.
struct ThreeWaves {
    std::unique_ptr<enginetest::TestInstrument> a, b, c;
    ThreeWaves() {
        a = oneWave(distinctValues(3000), 44100, noteFrequency(69), 0);
        b = oneWave(distinctValues(1000), 44100, noteFrequency(69), 0);
        c = oneWave(distinctValues(1000), 44100, noteFrequency(69), 0);
    }
    // A, B and C start in this order on channels 0, 1, 2; a length of -1
    // leaves the note sounding to its data's end.
    Song song(int32_t lengthA, int32_t lengthB, int32_t lengthC) const {
        Song s;
        s.at(0, ME_PROGRAM, 1, 1).at(0, ME_PROGRAM, 2, 2);
        s.on(10, 0, 69).on(20, 1, 69).on(30, 2, 69);
        if (lengthA >= 0) s.off(10 + lengthA, 0, 69);
        if (lengthB >= 0) s.off(20 + lengthB, 1, 69);
        if (lengthC >= 0) s.off(30 + lengthC, 2, 69);
        return s;
    }
};

TEST_F(CacheTest, EverythingThatFitsIsBuilt) {
    ThreeWaves w;
    installMelodic(0, w.a.get());
    installMelodic(1, w.b.get());
    installMelodic(2, w.c.get());
    prescan(w.song(-1, 400, 300), 100000);
    EXPECT_EQ(summary(), "Resample cache: Key 3/3(100.0%) Sample 3.6K/3.6K(100.0%)");
    for (const auto *ti : {w.a.get(), w.b.get(), w.c.get()}) {
        const Sample *copy = copyOf(ti->samples[0], 69);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->dataEnd, ti->samples[0].dataEnd);
        for (int j = 0; j < copy->dataEnd >> 12; j++) ASSERT_EQ(copy->pcm[j], ti->pcm[static_cast<size_t>(j)]);
    }
    EXPECT_EQ(cacheValuesUsed(), 3001 + 1001 + 1001);
}

// When the counted time fits, the entries are built in the order the song
// met them until the memory runs out; A, met first, takes the room even
// though B and C would give more playing time per stored sample.
TEST_F(CacheTest, FittingTimeBuildsInTheOrderMetWithoutSorting) {
    ThreeWaves w;
    installMelodic(0, w.a.get());
    installMelodic(1, w.b.get());
    installMelodic(2, w.c.get());
    playerSettings().cacheSize = 7001;  // 3500 values: the odd byte does not count
    prescan(w.song(100, 100, 100), 100000);
    EXPECT_EQ(cacheCapacityValues(), 3500);
    EXPECT_EQ(summary(), "Resample cache: Key 1/3(33.3%) Sample 0.1K/0.3K(33.3%)");
    EXPECT_NE(copyOf(w.a->sample(), 69), nullptr);
    // The entries left without a copy are dropped: their notes play as usual.
    EXPECT_EQ(cacheFindEntry(&w.b->sample(), 69), nullptr);
    EXPECT_EQ(cacheFindEntry(&w.c->sample(), 69), nullptr);
    EXPECT_EQ(cacheLookup(&w.b->sample(), 69, nullptr), nullptr);
}

// When it does not fit, the cheapest copies per counted sample go first and
// the rest is skipped; B and C tie and keep the order they were met in.
TEST_F(CacheTest, FullCacheBuildsTheCheapestAndSkipsTheRest) {
    ThreeWaves w;
    installMelodic(0, w.a.get());
    installMelodic(1, w.b.get());
    installMelodic(2, w.c.get());
    playerSettings().cacheSize = 4200;  // 2100 values
    prescan(w.song(300, -1, -1), 100000);
    EXPECT_EQ(summary(), "Resample cache: Key 2/3(66.7%) Sample 2.0K/2.2K(87.0%)");
    EXPECT_EQ(cacheFindEntry(&w.a->sample(), 69), nullptr);
    const Sample *b = copyOf(w.b->sample(), 69);
    const Sample *c = copyOf(w.c->sample(), 69);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pcm, b->pcm + 1001);  // copies lie back to back, each with its guard
    EXPECT_EQ(cacheValuesUsed(), 2002);
    CacheEntry *entry = nullptr;
    EXPECT_EQ(cacheLookup(&w.b->sample(), 69, &entry), b);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->playCount, 1000);
    EXPECT_DOUBLE_EQ(entry->cost, 4096.0);
}

TEST_F(CacheTest, EachSongStartsAnEmptyCache) {
    ThreeWaves w;
    installMelodic(0, w.a.get());
    installMelodic(1, w.b.get());
    installMelodic(2, w.c.get());
    prescan(w.song(-1, -1, -1), 100000);
    EXPECT_EQ(cacheValuesUsed(), 5003);
    prescan(Song().at(0, ME_PROGRAM, 1, 1).on(0, 1, 69).off(500, 1, 69), 1000);
    EXPECT_EQ(cacheValuesUsed(), 1001);
    EXPECT_EQ(cacheFindEntry(&w.a->sample(), 69), nullptr);
    EXPECT_EQ(counted(w.b->sample(), 69), 500);
    // A larger -S in a later run makes the memory again, as large as asked.
    playerSettings().cacheSize = 4 << 20;
    prescan(w.song(-1, -1, -1), 100000);
    EXPECT_EQ(cacheCapacityValues(), 2 << 20);
    EXPECT_EQ(cacheValuesUsed(), 5003);
}

}  // namespace
