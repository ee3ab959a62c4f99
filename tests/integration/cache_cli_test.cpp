// The pre-resampling cache as a user meets it through the kestrune command:
// the default cache reports what it holds, -S 0 turns it off, and both
// conversions give a song of the same length and level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/test_dir.h"
#include "host_session.h"
#include "support/smf_builder.h"

namespace {

const std::string kBuiltCli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";
const std::string kBundledConfig = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";

bool has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

// The first number after `label` in sox's statistics.
double soxFigure(const std::string &stats, const std::string &label) {
    size_t at = stats.find(label);
    return at == std::string::npos ? -1e9 : std::atof(stats.c_str() + at + label.size());
}

}  // namespace

TEST(CacheCli, TheDefaultCacheReportsAndMinusS0TurnsItOff) {
    ScratchDir dir{ScratchDir::Stay};
    using testsmf::Track;
    // Repeated notes of two melodic programs and a drum, a quarter note at a time.
    Track t;
    t.program(0, 0, 0).program(0, 1, 32);
    for (int i = 0; i < 8; i++)
        t.on(0, 0, 60 + (i % 3) * 4).on(0, 1, 36).on(0, 9, 38).off(400, 0, 60 + (i % 3) * 4).off(0, 1, 36).off(0, 9, 38);
    dir.write("repeat.mid", testsmf::text(testsmf::smf(0, 480, {t.end()})));
    const std::string run = "cd '" + dir.str() + "' && HOME='" + dir.str() + "' '" + kBuiltCli + "' -c '" +
                            kBundledConfig + "' -iDvv -Ow ";
    std::string withCache, without, stats;
    ASSERT_EQ(it::runProgram(run + "-o with.wav repeat.mid", &withCache), 0) << withCache;
    ASSERT_EQ(it::runProgram(run + "-S 0 -o without.wav repeat.mid", &without), 0) << without;
    EXPECT_TRUE(has(withCache, "Resample cache: Key 4/4(100.0%) Sample ")) << withCache;
    EXPECT_FALSE(has(without, "Resample cache:")) << without;
    EXPECT_FALSE(has(without, "No pre-resampling cache hit")) << without;

    double seconds[2], level[2];
    const char *files[2] = {"with.wav", "without.wav"};
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(it::runProgram("sox '" + dir.file(files[i]) + "' -n stats 2>&1", &stats), 0) << stats;
        seconds[i] = soxFigure(stats, "Length s");
        level[i] = soxFigure(stats, "RMS lev dB");
    }
    EXPECT_NEAR(seconds[0], seconds[1], 0.001);
    EXPECT_GT(seconds[0], 3.0);
    EXPECT_GT(level[1], -40.0);
    EXPECT_NEAR(level[0], level[1], 0.2);
}
