// The exported functions: command-line splitting, run start and end, the
// mailbox handshake, switches and version.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/host_state.h"
#include "kestrune.h"
#include "platform/platform.h"

namespace {

// Copies the arguments into strings before the array is freed, so callers own what they compare. A
// line without arguments may give a null array, so the check for the closing null entry is
// conditional.
std::vector<std::string> split(const char *line) {
    int n = 0;
    char **argv = host::splitCommandLine(line, &n);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) out.push_back(argv[i]);
    if (argv) {
        EXPECT_EQ(argv[n], nullptr);
    }
    host::freeArgv(argv);
    return out;
}

// Waits until `pred` holds or `ms` milliseconds pass.
template <class P> bool waitUntil(P pred, int ms = 5000) {
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // limit.
    uint64_t end = platform::monotonicUs() + static_cast<uint64_t>(ms) * 1000;
    while (!pred()) {
        if (platform::monotonicUs() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

std::atomic<int> gRelease{0};
std::atomic<int> gSeenArgc{0};
// A plain vector written by the play thread. Tests may read it only after they have seen gSeenArgc
// change, which is stored after it.
std::vector<std::string> gSeenArgs;
std::atomic<int> gTaken{0};
std::atomic<int> gTakenValue{0};

// Takes the place of the player: it records its arguments, then polls the mailbox until gRelease
// is set. This holds a run open for as long as a test needs it, and the 7 it returns is what
// kestruneGetResult must report.
int blockingSequence(int argc, char **argv) {
    gSeenArgs.assign(argv, argv + argc);
    gSeenArgc = argc;
    while (!gRelease.load()) {
        int32_t v = 0;
        // A code of 0 means the mailbox was empty, so gTaken keeps the last real command.
        if (int32_t c = host::takeMailbox(&v)) {
            gTakenValue = v;  // before the code: the test waits on the code
            gTaken = c;
        }
        platform::sleepMs(1);
    }
    return 7;
}

struct ApiTest : ::testing::Test {
    void SetUp() override {
        host::clearMailbox();
        gRelease = 0;
        gSeenArgc = 0;
        gTaken = 0;
        host::setMainSequence(blockingSequence);
    }
    void TearDown() override {
        // The run has to end before the sequence is replaced and the next test starts, or that
        // test would find the player busy. Tests may therefore return with a run still open.
        gRelease = 1;
        ASSERT_TRUE(waitUntil([] { return kestrunePlaying() == 0; }));
        host::setMainSequence(nullptr);
        host::clearMailbox();
    }
};

}  // namespace

// The table fixes the quoting rules: a quote opens only at the start of an argument, so x"y stays
// whole; a closing quote ends the argument even without a space, so "a"b gives a and b; an
// unclosed quote runs to the end of the line.
TEST(CommandLineSplit, Cases) {
    struct Case {
        const char *line;
        std::vector<std::string> args;
    } cases[] = {
        {"kestrune a.mid", {"kestrune", "a.mid"}},
        {"  \t\r\n\v\f", {}},
        {"", {}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z", {"x\"y", "z"}},
        {"\"my song.mid\"", {"my song.mid"}},
        {"\"\"", {""}},
        {"\"abc", {"abc"}},
        {"p \"\" q", {"p", "", "q"}},
        {"\"a\"b c", {"a", "b", "c"}},
        {"k \xe9t\xe9.mid", {"k", "\xe9t\xe9.mid"}},
    };
    for (const auto &c : cases) EXPECT_EQ(split(c.line), c.args) << "line: " << c.line;
}

TEST(CommandLineSplit, LongArgumentIsNotCut) {
    std::string name(3000, 'n');
    auto args = split(("k " + name).c_str());
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1], name);
}

TEST(Version, Numbers) {
    // Starting from -1 shows up any output that is not written, including the one expected to be
    // 0.
    int32_t a = -1, b = -1, c = -1, d = -1;
    kestruneGetVersion(&a, &b, &c, &d);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 11);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, 0);
}

TEST(LibMain, AlwaysOneAndAttachTurnsSwitchesOn) {
    // All switches go off first, so that a reason other than 1 turning one on would be noticed.
    for (int i = 0; i < KESTRUNE_MSG_COUNT; i++) kestruneSetSpecificMessage(i, 0);
    for (int reason : {0, 2, 3, 77, -5}) EXPECT_EQ(LibMain(nullptr, reason, nullptr), 1);
    for (int i = 0; i < KESTRUNE_MSG_COUNT; i++) EXPECT_FALSE(host::messageSwitchOn(i));
    EXPECT_EQ(LibMain(nullptr, 1, nullptr), 1);
    for (int i = 0; i < KESTRUNE_MSG_COUNT; i++) EXPECT_TRUE(host::messageSwitchOn(i));
}

TEST(Switches, OutOfRangeNumbersChangeNothing) {
    LibMain(nullptr, 1, nullptr);
    kestruneSetSpecificMessage(27, 0);
    kestruneSetSpecificMessage(-1, 0);
    for (int i = 0; i < KESTRUNE_MSG_COUNT; i++) EXPECT_TRUE(host::messageSwitchOn(i));
    kestruneSetSpecificMessage(19, 0);
    EXPECT_FALSE(host::messageSwitchOn(19));
    // Any nonzero value counts as on, not just 1.
    kestruneSetSpecificMessage(19, 5);
    EXPECT_TRUE(host::messageSwitchOn(19));
}

TEST_F(ApiTest, PlayBusyEmptyAndEnd) {
    EXPECT_EQ(kestrunePlay(""), 2);
    EXPECT_EQ(kestrunePlay("   \t "), 2);
    EXPECT_EQ(kestrunePlaying(), 0u);
    ASSERT_EQ(kestrunePlay("kestrune \"a b.mid\" c.mid"), 0);
    EXPECT_NE(kestrunePlaying(), 0u);
    ASSERT_TRUE(waitUntil([] { return gSeenArgc.load() == 3; }));
    EXPECT_EQ(gSeenArgs, (std::vector<std::string>{"kestrune", "a b.mid", "c.mid"}));
    // The first run is still held by gRelease, so this start must be refused with 1.
    EXPECT_EQ(kestrunePlay("kestrune x.mid"), 1);
    gRelease = 1;
    ASSERT_TRUE(waitUntil([] { return kestrunePlaying() == 0; }));
    EXPECT_EQ(kestruneGetResult(), 7);
    // Cleared again so that the last run blocks until TearDown. Its start returning 0 shows that a
    // finished run makes room for a new one.
    gRelease = 0;
    EXPECT_EQ(kestrunePlay("kestrune y.mid"), 0);
}

TEST_F(ApiTest, SimultaneousStartsStartOneRun) {
    std::atomic<int> started{0}, busy{0};
    std::vector<std::thread> threads;
    // The winning run stays blocked until TearDown, so it cannot end early and let a second start
    // succeed: of 8 calls, one gets 0 and seven get 1.
    for (int i = 0; i < 8; i++)
        threads.emplace_back([&] {
            int r = kestrunePlay("kestrune a.mid");
            if (r == 0) started++;
            if (r == 1) busy++;
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(busy.load(), 7);
}

TEST_F(ApiTest, PostedCommandReachesRunWithItsValue) {
    ASSERT_EQ(kestrunePlay("kestrune a.mid"), 0);
    kestruneControl(KESTRUNE_CMD_VOLUME_DELTA, 15);
    ASSERT_TRUE(waitUntil([] { return gTaken.load() != 0; }));
    EXPECT_EQ(gTaken.load(), KESTRUNE_CMD_VOLUME_DELTA);
    EXPECT_EQ(gTakenValue.load(), 15);
}

TEST(Mailbox, PendingCommandIsReplacedWithoutRunAndKeptForNextRun) {
    // This test has no fixture, so it empties the mailbox itself.
    host::clearMailbox();
    ASSERT_EQ(kestrunePlaying(), 0u);
    kestruneControl(KESTRUNE_CMD_NEXT, 1);
    // No play thread: the second post must not block; it replaces the first.
    kestruneControl(KESTRUNE_CMD_QUIT, 2);
    int32_t v = 0;
    EXPECT_EQ(host::takeMailbox(&v), KESTRUNE_CMD_QUIT);
    EXPECT_EQ(v, 2);
    // Taking a command empties the slot, so the next take finds nothing.
    EXPECT_EQ(host::takeMailbox(&v), 0);
}

TEST_F(ApiTest, ControlWaitsWhileMailboxIsFull) {
    // A run that never reads: the first post fills the slot, the second waits.
    host::setMainSequence([](int, char **) -> int {
        while (!gRelease.load()) platform::sleepMs(1);
        return 0;
    });
    ASSERT_EQ(kestrunePlay("kestrune a.mid"), 0);
    kestruneControl(KESTRUNE_CMD_NEXT, 0);
    std::atomic<bool> second{false};
    std::thread poster([&] {
        kestruneControl(KESTRUNE_CMD_QUIT, 0);
        second = true;
    });
    // Gives the poster time to reach its wait. On a slow machine it may not have got that far, but
    // the check below still holds.
    platform::sleepMs(50);
    EXPECT_FALSE(second.load());
    int32_t v;
    // Taking the first command from the test thread frees the slot and lets the poster finish. Its
    // flag must be seen before the second take, or the mailbox could still be empty.
    EXPECT_EQ(host::takeMailbox(&v), KESTRUNE_CMD_NEXT);
    ASSERT_TRUE(waitUntil([&] { return second.load(); }));
    poster.join();
    EXPECT_EQ(host::takeMailbox(&v), KESTRUNE_CMD_QUIT);
}
