// Runs one after another in one process through the public API: what goes
// wrong in one run is not left for the next. Linked to the library's core so
// that an allocation failure can be injected.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/block_pool.h"
#include "common/test_dir.h"
#include "host/playlist.h"
#include "input/event_list.h"
#include "integration/host_session.h"
#include "kestrune.h"
#include "support/patch_builder.h"
#include "support/smf_builder.h"

namespace {

// One second of a note at 120 beats a minute (96 ticks a quarter).
std::string oneNoteSong() {
    using namespace testsmf;
    return text(smf(0, 96, {Track().on(0, 0, 60).off(192, 0, 60).end()}));
}

// A patch of one looped wave, for the runs that load instruments.
std::string loopedPatch() {
    patchtest::Wave w;
    std::vector<int16_t> pcm(200);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = static_cast<int16_t>(i % 50 * 400 - 10000);
    w.data = patchtest::wide(pcm);
    w.loopEnd = static_cast<uint32_t>(w.data.size());
    w.mode = 0x01 | 0x04 | 0x20 | 0x40;  // 16-bit, looped, sustained, enveloped
    w.envRate[3] = 0x20;
    patchtest::PatchLayout layout;
    layout.waves = {w};
    const std::vector<uint8_t> bytes = patchtest::build(layout);
    return std::string(bytes.begin(), bytes.end());
}

// Every checked allocation of a run in turn fails: the run ends with result 10
// and its message, releases what it held, and the run after it works; until a
// run makes fewer allocations than the one that would fail. Once for a bare
// run, once for one that reads a play list, loads instruments (a bank slot and
// the default instrument) and plays two songs.
TEST(RepeatedRuns, AfterAnAllocationFailureTheNextRunSucceeds) {
    LibMain(nullptr, 1, nullptr);
    ScratchDir dir(ScratchDir::Stay);
    const std::string song = dir.write("one.mid", oneNoteSong());
    dir.write("tone.pat", loopedPatch());
    const std::string config = dir.write("k.cfg", "dir " + dir.str() + "\nbank 0\n0 tone.pat\n");
    const std::string list = dir.write("list.m3u", song + "\n" + song + "\n");
    const std::string out = dir.file("out.raw");
    const std::string lines[] = {
        "kestrune -x \"#\" -s 8000 -Or -o " + out + " " + song,
        "kestrune -c " + config + " -U -s 8000 -Or -o " + out + " " + list + " " + song,
        "kestrune -c " + config + " -P tone.pat -s 8000 -Or -o " + out + " " + song,
    };
    for (const std::string &line : lines) {
        SCOPED_TRACE(line);
        int failing = 1;
        for (; failing < 5000; failing++) {
            SCOPED_TRACE(failing);
            it::HostSession s;
            failCheckedAllocationForTest(failing);
            const int failed = s.run(line);
            failCheckedAllocationForTest(0);
            if (failed == 0) break;
            ASSERT_EQ(failed, 10) << s.allLogs();
            ASSERT_TRUE(s.log().hasPrefix("Sorry. Couldn't ")) << s.allLogs();
            // However far the run got, its end released the song's pools (the
            // play list's and the event collector's) and returned their blocks.
            EXPECT_EQ(songMemoryPool()->first, nullptr);
            EXPECT_EQ(eventCollector().pool.first, nullptr);
            EXPECT_EQ(recycledBlockCount(), 0);
            // The failure remembered by the allocator belonged to that run.
            s.log().clear();
            ASSERT_EQ(s.run(line), 0) << s.allLogs();
            ASSERT_TRUE(s.log().problems().empty()) << s.allLogs();
        }
        EXPECT_GT(failing, 10) << "a run makes more checked allocations than that";
        EXPECT_LT(failing, 5000);
        printf("a run failed at each of its %d checked allocations and the next run worked\n", failing - 1);
    }
}

// The songs' pools leave their blocks on the recycled list; the end of the
// run returns them to the system and says how many, as the last thing it
// reports.
TEST(RepeatedRuns, TheEndOfARunGivesItsMemoryBlocksBack) {
    LibMain(nullptr, 1, nullptr);
    ScratchDir dir(ScratchDir::Stay);
    const std::string song = dir.write("one.mid", oneNoteSong());
    const std::string line = "kestrune -iDv -x \"#\" -s 8000 -Or -o " + dir.file("out.raw") + " " + song + " " + song;
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        it::HostSession s;
        ASSERT_EQ(s.run(line), 0) << s.allLogs();
        EXPECT_EQ(recycledBlockCount(), 0);
        const std::vector<LoggedMessage> lines = s.log().lines();
        ASSERT_FALSE(lines.empty());
        const std::string &last = lines.back().text;
        const std::string tail = " memory blocks are free";
        ASSERT_GT(last.size(), tail.size()) << last;
        EXPECT_EQ(last.substr(last.size() - tail.size()), tail) << last;
        EXPECT_GT(atoi(last.c_str()), 0) << last;
        EXPECT_EQ(lines.back().kind, KESTRUNE_LOG_INFO);
    }
}

}  // namespace
