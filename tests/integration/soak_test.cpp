// A host that plays a song and quits it a hundred times in one process, while
// a second host thread steers the player (volume, key, tempo, voices, seeks,
// resync, pause, drum toggle). Every run must end soon after its quit, with
// result 0; the sanitizer builds find leaks (at the process's end) and data
// races (the ThreadSanitizer build runs this under the "threads" label).
// Then two hundred conversions with changing options, whose memory must
// stay flat.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device_scenarios.h"
#include "common/test_dir.h"
#include "host_session.h"

namespace {

using namespace std::chrono;

const std::string kConfig = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";

struct Steer {
    int32_t command;
    int32_t value;
};

// What the second thread posts in one run: balanced, so that the song stays
// as long as it was, and never beyond its end (a command that ended the song
// before the quit would leave the quit for the next run).
std::vector<Steer> steering(int run) {
    std::vector<Steer> s = {
        {KESTRUNE_CMD_VOLUME_DELTA, 5},   {KESTRUNE_CMD_KEY_RAISE, 1},      {KESTRUNE_CMD_SEEK_TO, 100 + run},
        {KESTRUNE_CMD_TEMPO_FASTER, 1},   {KESTRUNE_CMD_VOICES_REMOVE, 4},  {KESTRUNE_CMD_SEEK_AHEAD, 5},
        {KESTRUNE_CMD_RESYNC, 0},         {KESTRUNE_CMD_VOICES_ADD, 4},     {KESTRUNE_CMD_TEMPO_SLOWER, 1},
        {KESTRUNE_CMD_SEEK_BACK, 5},      {KESTRUNE_CMD_KEY_LOWER, 1},      {KESTRUNE_CMD_VOLUME_DELTA, -5},
    };
    if (run % 10 == 3) {
        s.push_back({KESTRUNE_CMD_PAUSE_TOGGLE, 0});
        s.push_back({KESTRUNE_CMD_SEEK_TO, 50});
        s.push_back({KESTRUNE_CMD_PAUSE_TOGGLE, 0});
    }
    if (run % 10 == 7) s.push_back({KESTRUNE_CMD_DRUM_TOGGLE, 2});  // the song is read again
    return s;
}

const device_scenarios::Api kApi = {kestrunePlay,         kestruneControl,  kestrunePlaying,
                                    kestruneSetOnMessage, kestruneSetOnLog, kestruneGetResult};

// The messages a song sends all the time (notes, voices, beats, channel
// controls, refresh) are switched off while the soak runs: what it looks
// for are the load results and resets.
struct QuietMessages {
    const int numbers[13] = {KESTRUNE_MSG_BEAT,       KESTRUNE_MSG_VOICES,     KESTRUNE_MSG_NOTE,
                             KESTRUNE_MSG_PROGRAM,    KESTRUNE_MSG_VOLUME,     KESTRUNE_MSG_EXPRESSION,
                             KESTRUNE_MSG_PAN,        KESTRUNE_MSG_SUSTAIN,    KESTRUNE_MSG_PITCH_BEND,
                             KESTRUNE_MSG_MODULATION, KESTRUNE_MSG_CHORUS,     KESTRUNE_MSG_REVERB,
                             KESTRUNE_MSG_REFRESH};
    QuietMessages() {
        for (int n : numbers) kestruneSetSpecificMessage(n, 0);
    }
    ~QuietMessages() {
        for (int n : numbers) kestruneSetSpecificMessage(n, 1);
    }
};

TEST(Soak, PlayAndQuitAHundredTimesWhileASecondThreadSteers) {
    ScratchDir dir{ScratchDir::Stay};
    const device_scenarios::Env env{dir.str(), '/', kConfig};
    // Two hours of notes: written to a file the song renders some hundred
    // times faster than it plays, and no run may end by itself before its
    // quit (which would then be left for the next run to read).
    const std::string song = device_scenarios::writeSong(env, "soak.mid", 7200);
    ASSERT_FALSE(song.empty());
    const std::string line = "kestrune -Or -o /dev/null -A 70 -p 64 -c " + kConfig + " " + song;

    QuietMessages quiet;
    device_scenarios::Outcome o;
    device_scenarios::Session s(kApi, o);
    auto start = steady_clock::now();
    double slowestQuit = 0;
    for (int run = 0; run < 100; run++) {
        const int from = s.count();
        ASSERT_EQ(s.start(line), 0) << "run " << run;
        // Loaded, then the song starts (its channels are reset).
        const int loaded = s.waitFor(from, KESTRUNE_MSG_LOAD_RESULT, "0", 20);
        ASSERT_GE(loaded, 0) << "run " << run << " loaded nothing";
        ASSERT_GE(s.waitFor(loaded, [](const device_scenarios::Message &m) { return m.number == KESTRUNE_MSG_RESET; }, 20), 0)
            << "run " << run << " did not start playing";
        std::thread steer([run] {
            for (const Steer &c : steering(run)) kestruneControl(c.command, c.value);
        });
        steer.join();
        auto quitAt = steady_clock::now();
        kestruneControl(KESTRUNE_CMD_QUIT, 0);
        ASSERT_TRUE(s.waitIdle(10)) << "run " << run << " did not end after its quit";
        const double took = duration<double>(steady_clock::now() - quitAt).count();
        if (took > slowestQuit) slowestQuit = took;
        ASSERT_EQ(s.result(), 0) << "run " << run;
        // The quit ended the song, and it was the only song of the run (read
        // twice when a drum channel was toggled: the quit may come while the
        // song is read again, or while it plays again).
        const size_t reads = run % 10 == 7 ? 2u : 1u;
        const size_t ends = s.of(KESTRUNE_MSG_PLAY_END, from).size();
        ASSERT_TRUE(ends >= 1 && ends <= reads) << "run " << run << ": " << ends << " song ends";
        EXPECT_EQ(s.of(KESTRUNE_MSG_LOAD_RESULT, from).size(), reads) << "run " << run;
    }
    const double total = duration<double>(steady_clock::now() - start).count();
    printf("soak: 100 runs in %.2f s; the slowest quit took %.3f s\n", total, slowestQuit);
    EXPECT_LT(slowestQuit, 2.0);
    EXPECT_TRUE(o.ok) << o.detail;
}

// The peak and the current resident size of this process, in KiB.
struct Resident {
    long peakKiB = -1;
    long nowKiB = -1;
};

Resident resident() {
    Resident r;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0) r.peakKiB = std::atol(line.c_str() + 6);
        if (line.compare(0, 6, "VmRSS:") == 0) r.nowKiB = std::atol(line.c_str() + 6);
    }
    return r;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers keep freed memory for a while
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What run `i` changes: the rate, fast decay (a toggle), the release, the
// control ratio, the antialiasing filter and unloading after every song
// (both stay on once given), and the default instrument. Every run converts
// two songs with the bundled instruments, so each one loads them afresh.
std::string options(int i) {
    static const int rates[] = {8000, 11025, 22050, 32000, 44100};
    static const char *const releases[] = {"-R -1", "-R 0", "-R 200"};
    static const char *const ratios[] = {"-C 8", "-C 22", "-C 44", "-C 100"};
    std::string o = "-s " + std::to_string(rates[i % 5]) + " " + releases[i % 3] + " " + ratios[i % 4];
    if (i % 7 == 3) o += " -f";
    if (i >= 50) o += " -U";
    if (i >= 100) o += " -a";
    if (i % 6 == 2) o += " -P Tone_000/000_Acoustic_Grand_Piano.pat";
    if (i % 6 == 5) o += " -P Tone_000/024_Nylon_Guitar.pat";
    return o;
}

TEST(Soak, TwoHundredRunsWithChangingOptionsStayFlatInMemory) {
    ScratchDir dir{ScratchDir::Stay};
    const device_scenarios::Env env{dir.str(), '/', kConfig};
    const std::string song = device_scenarios::writeSong(env, "tune.mid", 3);
    ASSERT_FALSE(song.empty());
    const std::string demo = std::string(KESTRUNE_SOURCE_DIR) + "/examples/demo.mid";
    const std::string out = dir.file("out.wav");
    Resident after10, after200;
    auto start = steady_clock::now();
    for (int i = 0; i < 200; i++) {
        // A session a run, so that what the test records does not grow either.
        it::HostSession s;
        const std::string line = "kestrune -c " + kConfig + " " + options(i) + " -Ow -o " + out + " " + demo + " " + song;
        ASSERT_EQ(s.run(line), 0) << "run " << i << ": " << line << "\n" << s.allLogs();
        if (i == 9) after10 = resident();
    }
    after200 = resident();
    const double seconds = duration<double>(steady_clock::now() - start).count();
    printf("soak with changing options: 200 runs in %.1f s; peak resident %ld KiB after 10 runs, %ld KiB after 200 "
           "(resident now %ld KiB, %ld KiB after 10)\n",
           seconds, after10.peakKiB, after200.peakKiB, after200.nowKiB, after10.nowKiB);
    ASSERT_GT(after10.peakKiB, 0) << "no /proc/self/status";
    if (kSanitized) GTEST_SKIP() << "a sanitizer build holds freed memory back; the figures above are not the player's";
    // Generous: a leak of a song or an instrument set per run would pass this by far.
    EXPECT_LT(after200.peakKiB - after10.peakKiB, 32 * 1024);
}

}  // namespace
