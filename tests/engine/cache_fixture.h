// Test support for the pre-resampling cache: songs written as event lists
// (stamps in output samples), one-wave instruments, the prescan run as the
// play driver runs it, and the lookup hook in place.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/cache.h"
#include "engine_fixture.h"

namespace cachetest {

// A song: events in the order given, ending with ME_EOT at `end`.
struct Song {
    std::vector<SeqEvent> events;
    Song &at(int32_t t, uint8_t code, int ch, int d1 = 0, int d2 = 0) {
        events.push_back(SeqEvent{t, code, static_cast<uint8_t>(ch), static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)});
        return *this;
    }
    Song &on(int32_t t, int ch, int note, int vel = 100) { return at(t, ME_NOTEON, ch, note, vel); }
    Song &off(int32_t t, int ch, int note) { return at(t, ME_NOTEOFF, ch, note, 0); }
    std::vector<SeqEvent> finished(int32_t end) const {
        std::vector<SeqEvent> out = events;
        out.push_back(SeqEvent{end, ME_EOT, 0, 0, 0});
        return out;
    }
};

// One wave of `data` recorded at `rate` that sounds at `root` milli-Hz.
inline std::unique_ptr<enginetest::TestInstrument> oneWave(const std::vector<int16_t> &data, int32_t rate,
                                                           int32_t root, uint8_t modeFlags = 0) {
    auto ti = std::make_unique<enginetest::TestInstrument>();
    ti->pcm = enginetest::withGuard(data);
    Sample s = enginetest::basicSample(data, rate, root);
    s.modeFlags = modeFlags;
    ti->samples.push_back(s);
    ti->finish();
    return ti;
}

class CacheTest : public enginetest::EngineTest {
protected:
    void SetUp() override {
        usesCache = true;
        EngineTest::SetUp();
        playerSettings().cacheSize = 2097152;
    }
    void TearDown() override {
        // Nothing of this test's instruments may stay reachable from the cache.
        playerSettings().cacheSize = 2097152;
        cacheReset();
        EngineTest::TearDown();
    }

    // The prescan as the play driver runs it: then every channel is reset
    // again, and the message log holds only what the prescan said.
    void prescan(const Song &song, int32_t end) {
        std::vector<SeqEvent> events = song.finished(end);
        log.clear();
        cachePrescan(events.data());
        resetAllChannels(0);
        enginetest::recorder().events.clear();
    }
    static int32_t counted(const Sample &s, int key) {
        const CacheEntry *e = cacheFindEntry(&s, key);
        return e ? e->playCount : -1;
    }
    static const Sample *copyOf(const Sample &s, int key) {
        const CacheEntry *e = cacheFindEntry(&s, key);
        return e ? e->copy : nullptr;
    }
    // The summary line of the last build, or "" when none came.
    std::string summary() const {
        for (const std::string &t : log.texts())
            if (t.compare(0, 15, "Resample cache:") == 0) return t;
        return "";
    }
};

}  // namespace cachetest
