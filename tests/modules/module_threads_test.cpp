// Two players import modules on two threads at once. libmikmod keeps its state
// for the whole process (its loaders, the md_ settings, the module its player
// plays), so a loaded module holds the library until it is freed: each
// thread's import gives the same samples and the same events as it does alone.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/player.h"
#include "input/event_list.h"
#include "mod_fixture.h"
#include "modules/mikmod_bridge.h"
#include "modules/module_state.h"

namespace {

std::string readModule(const char *name) {
    const std::string path = std::string(KESTRUNE_DATA_DIR) + "/modules/" + name;
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// What one import gives: every sample's data and loop as the library
// delivered them, and the collected events.
struct Imported {
    bool loaded = false;
    std::vector<std::string> samples;
    std::vector<SeqEvent> events;
    int32_t endTick = 0;
};

bool sameEvents(const std::vector<SeqEvent> &a, const std::vector<SeqEvent> &b) {
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(SeqEvent)) == 0);
}

// Loads, plays and frees one module in the calling thread's player. The event
// collector is read while the module (and so the library) is held.
Imported importOnce(const std::string &bytes) {
    Imported out;
    UrlStream *s = modfix::memoryStream(bytes);
    LoadedModule *m = loadModule(s);
    if (m) {
        out.loaded = true;
        int count = 0;
        ModuleSampleData *samples = moduleSamples(m, &count);
        for (int i = 0; i < count; i++) {
            const ModuleSampleData &d = samples[i];
            std::string record = std::to_string(d.length) + ":" + std::to_string(d.loopStart) + ":" +
                                 std::to_string(d.loopEnd) + ":" + std::to_string(d.loops) + ":";
            if (d.pcm) record.append(reinterpret_cast<const char *>(d.pcm), (d.length + 2) * sizeof(int16_t));
            out.samples.push_back(record);
            setModuleSamplePatch(m, i, d.pcm ? i + 1 : 0);
        }
        start_collection();
        play_module(m);
        out.events = modfix::collected();
        out.endTick = moduleState().voiceLayer.currentTick;
        free_collected_events();
        freeModule(m);
    }
    streamClose(s);
    return out;
}

TEST(ModuleThreads, TwoPlayersImportAtOnceAsEachDoesAlone) {
    const std::string first = readModule("zb-tnt.xm");
    const std::string second = readModule("biniax_common02.it");
    ASSERT_FALSE(first.empty()) << "tests/data/modules/zb-tnt.xm is missing";
    ASSERT_FALSE(second.empty()) << "tests/data/modules/biniax_common02.it is missing";

    Imported alone[2];
    {
        Player p;
        PlayerBinding bound(p.parts);
        alone[0] = importOnce(first);
        alone[1] = importOnce(second);
    }
    for (const Imported &a : alone) {
        ASSERT_TRUE(a.loaded);
        ASSERT_FALSE(a.samples.empty());
        ASSERT_GT(a.events.size(), 1000u);
    }
    ASSERT_NE(alone[0].events.size(), alone[1].events.size());

    // Each player has its own tick cap: the second stops early, the first does not.
    constexpr int32_t kShortCap = 200;
    {
        Player p;
        PlayerBinding bound(p.parts);
        moduleState().tickCap = kShortCap;
        const Imported capped = importOnce(second);
        EXPECT_LT(capped.events.size(), alone[1].events.size());
        EXPECT_EQ(capped.endTick, 2 + kShortCap + 1 + kModuleEndingTicks);
    }

    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; round++) {
        Imported got[2];
        auto work = [&](int which) {
            Player p;
            PlayerBinding bound(p.parts);
            got[which] = importOnce(which == 0 ? first : second);
        };
        std::thread a(work, 0), b(work, 1);
        a.join();
        b.join();
        for (int i = 0; i < 2; i++) {
            ASSERT_TRUE(got[i].loaded) << "round " << round;
            ASSERT_EQ(got[i].samples, alone[i].samples) << "round " << round << ", module " << i;
            ASSERT_EQ(got[i].events.size(), alone[i].events.size()) << "round " << round << ", module " << i;
            ASSERT_TRUE(sameEvents(got[i].events, alone[i].events)) << "round " << round << ", module " << i;
            ASSERT_EQ(got[i].endTick, alone[i].endTick);
        }
    }
}

}  // namespace
