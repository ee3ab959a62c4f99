// The play list: expansion of play-list files, shuffling and sorting, and the
// per-file loop over real (tiny) song files into a capturing PCM driver, with
// host commands posted at the moments the test chooses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/string_list.h"
#include "engine/play_driver.h"
#include "engine/tables.h"
#include "engine/trace_queue.h"
#include "core/control.h"
#include "host/playlist.h"
#include "core/settings.h"
#include "input/song_info.h"
#include "common/block_pool.h"
#include "common/test_dir.h"
#include "kestrune.h"
#include "log_capture.h"
#include "output/audio_queue.h"
#include "output/output.h"
#include "stream/url.h"

namespace {

// Plays small generated songs through passPlayingList with a control interface and an output
// driver that record what reaches them. The event callback stores each event in the shared gRec
// and then runs the test's onEvent hook, which may queue a command; the read callback hands queued
// commands back one at a time. A test can thus post a command at an exact point of a song without
// timing or a second thread. The expansion, shuffle and sort tests call those functions directly
// on arrays of char pointers. SetUp has to install both callbacks and the driver before a list is
// played, and TearDown puts the earlier pointers back.
struct Seen {
    int32_t type;
    // The event's raw first parameter. The tests read it as the load result for EV_FILE_LOADED (0
    // loaded, -1 failed, 1 stopped) and as the length in samples for EV_PLAY_BEGIN.
    intptr_t p1;
    std::string name;  // EV_FILE_LOADING
};

// Lives in one global because the callbacks are plain functions with no argument for test state.
// Assigning Recorder{} clears the hook too, so a test that resets it midway must install its hook
// again.
struct Recorder {
    std::vector<Seen> events;
    std::vector<int32_t> commands;  // posted, taken by the next read
    std::function<void(const Seen &)> onEvent;
    // Negative means writes never fail; 0 makes the first non-empty write fail.
    int32_t failAfterBytes = -1;
    int32_t written = 0;
    std::vector<std::string> playStarts;
};
Recorder gRec;

// The event is stored before the hook runs, so a hook that looks at gRec.events finds the current
// event last.
void recordEvent(ControlEvent *ev) {
    Seen s{ev->type, ev->param1, ""};
    // Only for this event type is the parameter read as a C string; elsewhere it may be a plain
    // number such as -1. The text is copied, so the record does not depend on how long the pointer
    // stays valid.
    if (ev->type == EV_FILE_LOADING && ev->param1) s.name = reinterpret_cast<const char *>(ev->param1);
    gRec.events.push_back(s);
    if (gRec.onEvent) gRec.onEvent(s);
}
// First in, first out, one command per call. The pointer argument is ignored, so a scripted
// command carries no value.
int32_t scriptedRead(int32_t *) {
    if (gRec.commands.empty()) return CMD_NONE;
    int32_t c = gRec.commands.front();
    gRec.commands.erase(gRec.commands.begin());
    return c;
}

int32_t captureOpen() { return 0; }
void captureClose() {}
// A write that would pass the limit is refused whole and not counted. With a limit of 100 and 60
// bytes written, 50 more fail, but a later 40 still succeed.
int32_t captureWrite(const char *, int32_t n) {
    if (gRec.failAfterBytes >= 0 && gRec.written + n > gRec.failAfterBytes) return -1;
    gRec.written += n;
    return n;
}
// Only the discard request succeeds. A play start is noted with its name, or an empty string for
// null, and still answers -1 like the other requests.
int32_t captureControl(int32_t request, void *arg) {
    if (request == PM_REQ_PLAY_START) gRec.playStarts.emplace_back(arg ? static_cast<const char *>(arg) : "");
    return request == PM_REQ_DISCARD ? 0 : -1;
}

// A format-0 song with one note of `seconds` (at the default tempo).
std::string tinySong(double seconds) {
    const int division = 96;
    // The default tempo is two quarters a second, so 1.0 second gives 1.0 * 2 * 96 = 192 ticks and
    // 0.5 gives 96.
    const int ticks = static_cast<int>(seconds * 2 * division);
    std::string track;
    // The explicit length is needed: the literal begins with a zero byte and would otherwise make
    // an empty string.
    track += std::string("\x00\x90\x3c\x64", 4);
    // Delta time as a variable-length quantity.
    std::string vlq;
    int v = ticks;
    // The lowest seven bits go in first as the final byte, without the high bit; higher groups are
    // then put in front with it set. 192 becomes 0x81 0x40, while 96 fits in the single byte 0x60.
    vlq.insert(vlq.begin(), static_cast<char>(v & 0x7F));
    while ((v >>= 7) > 0) vlq.insert(vlq.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    track += vlq + std::string("\x80\x3c\x00", 3);
    track += std::string("\x00\xff\x2f\x00", 4);
    // The last two bytes repeat the 96 of `division`; if only one of them changes, the note no
    // longer lasts `seconds`.
    std::string smf("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14);
    smf += "MTrk";
    // Taken once the track is complete, then written as four bytes, highest first, as the chunk
    // header requires.
    uint32_t n = static_cast<uint32_t>(track.size());
    smf += static_cast<char>(n >> 24);
    smf += static_cast<char>(n >> 16);
    smf += static_cast<char>(n >> 8);
    smf += static_cast<char>(n);
    return smf + track;
}

class PlayListTest : public ::testing::Test {
protected:
    // The rate of 8000 is what makes a one-second song about 8000 samples long in the tests.
    OutputDriver capture{8000, ENC_16BIT | ENC_SIGNED, ODF_PCM, 0, {0, 0, 0, 0, 0}, "capture", 'C', nullptr,
                         captureOpen, captureClose, captureWrite, captureControl};
    ControlInterface iface{};
    ControlInterface *savedCtl = nullptr;
    OutputDriver *savedMode = nullptr;
    ScratchDir dir{ScratchDir::Stay};
    // At the fixture's own verbosity (LV_NOISY).
    LogCapture log{LogCapture::Levels::AsSet};

    // The old pointers are saved before anything is replaced, and gRec is cleared first so that no
    // hook of an earlier test sees the events of this one.
    void SetUp() override {
        gRec = Recorder{};
        savedCtl = ctl();
        savedMode = play_mode();
        // Starting from a copy keeps the installed interface's other members; only those set below
        // differ.
        iface = *ctl();
        iface.event = recordEvent;
        iface.read = scriptedRead;
        iface.opened = 1;
        iface.trace = 0;
        // Clears CIF_LOOP among the rest, so a list ends after one pass unless the test sets the
        // flag.
        iface.flags = 0;
        iface.verbosity = LV_NOISY;
        setCtl(&iface);
        play_mode() = &capture;
        urlRegisterDefaultModules();
        resetPlayerSettings();
        audioQueueSetup();
        audioQueueSetSoftBuffer(0, 0);
        traceInit();
        setPlayListLastResult(0);
    }
    // The interface and the driver are members of the fixture, so the global pointers would dangle
    // if they were not put back before it is destroyed.
    void TearDown() override {
        setCtl(savedCtl);
        play_mode() = savedMode;
        // Follows the driver's return, as in SetUp, so that the queue is not set up for the
        // capture driver again.
        audioQueueSetup();
    }

    std::string path(const std::string &name) const { return dir.file(name); }
    std::string write(const std::string &name, const std::string &content) const { return dir.write(name, content); }
    // Taken by value because expandFileList wants writable char pointers; these point into
    // `names`, which lives until the return. The result is copied out before the list is freed.
    std::vector<std::string> expand(std::vector<std::string> names) const {
        std::vector<char *> argv;
        for (auto &n : names) argv.push_back(&n[0]);
        int count = static_cast<int>(argv.size());
        char **list = expandFileList(&count, argv.data());
        std::vector<std::string> out;
        // An empty expansion may come back as null, but then the count must be 0 as well.
        if (!list) {
            EXPECT_EQ(count, 0);
            return out;
        }
        for (int i = 0; i < count; i++) out.emplace_back(list[i]);
        // The list carries a closing null beyond the counted names.
        EXPECT_EQ(list[count], nullptr);
        freeStringArray(list);
        return out;
    }
    // The strings behind argv belong to the parameter and stay alive for the whole run of the
    // list.
    int32_t playList(std::vector<std::string> names) {
        std::vector<char *> argv;
        for (auto &n : names) argv.push_back(&n[0]);
        return passPlayingList(static_cast<int32_t>(argv.size()), argv.data());
    }
    int countLogs(const std::string &text) const { return log.count(text); }
    // The files in the order they were loaded.
    static std::vector<std::string> loadings() {
        std::vector<std::string> out;
        // A file whose load fails is included too, since this event comes before the result is
        // known.
        for (const auto &e : gRec.events)
            if (e.type == EV_FILE_LOADING) out.push_back(e.name);
        return out;
    }
    // Relies on the numbering of the event types: those above EV_PLAY_FINISH are left out, so
    // other traffic does not disturb the comparison.
    static std::vector<int32_t> songEventTypes() {
        std::vector<int32_t> out;
        for (const auto &e : gRec.events)
            if (e.type <= EV_PLAY_FINISH) out.push_back(e.type);
        return out;
    }
    // Posts `command` when the n-th song (1-based) begins to play.
    static void atPlayBegin(int n, int32_t command) {
        // The earlier hook is copied into the new one, so several hooks can be stacked; calling
        // gRec.onEvent from inside instead would recurse without end.
        auto previous = gRec.onEvent;
        int begun = 0;
        gRec.onEvent = [=](const Seen &s) mutable {
            if (previous) previous(s);
            // The counter lives in the mutable lambda and moves only on a play begin. Testing for
            // equality posts the command once, not at every later song.
            if (s.type == EV_PLAY_BEGIN && ++begun == n) gRec.commands.push_back(command);
        };
    }
    // A guard against a loop that would never end: quit after `n` loads.
    static void quitAfterLoads(int n) {
        // Stacks like atPlayBegin but counts loads, so it also stops a list in which no song ever
        // begins to play.
        auto previous = gRec.onEvent;
        int loads = 0;
        gRec.onEvent = [=](const Seen &s) mutable {
            if (previous) previous(s);
            if (s.type == EV_FILE_LOADING && ++loads == n) gRec.commands.push_back(CMD_QUIT);
        };
    }
};

// ---- expansion --------------------------------------------------------------

TEST_F(PlayListTest, PlayListFilesAreReplacedByTheirLines) {
    std::string m3u = write("a.m3u", "x.mid\r\n\r\ny.mid\n");
    std::string txt = write("list.txt", "w.mid\n");
    std::string pls = write("b.PLS", "z.mid");
    // Covers CRLF ends, a blank line, a missing final newline, the @ prefix and an upper-case
    // extension. c.Pls is never written, yet its name survives: a mixed-case extension is not
    // taken for a play list, and a missing play list would have vanished.
    auto out = expand({"first.mid", m3u, "@" + txt, pls, path("c.Pls")});
    EXPECT_EQ(out, (std::vector<std::string>{"first.mid", "x.mid", "y.mid", "w.mid", "z.mid", path("c.Pls")}));
}

TEST_F(PlayListTest, PlayListsMayNamePlayLists) {
    std::string inner = write("inner.ASX", "deep.mid\n");
    std::string outer = write("outer.m3u", "one.mid\n" + inner + "\ntwo.mid\n");
    // The inner list's line takes the place of its name, between the lines around it.
    EXPECT_EQ(expand({outer}), (std::vector<std::string>{"one.mid", "deep.mid", "two.mid"}));
}

TEST_F(PlayListTest, APlayListNamingItselfStopsAtTheDepthLimit) {
    std::string self = path("loop.m3u");
    write("loop.m3u", self + "\nsong.mid\n");
    auto out = expand({self, "last.mid"});
    // The file names itself before song.mid, so each level that is opened adds one song.mid on the
    // way back out. Fifteen levels give 15 songs, and last.mid after them makes 16; the refused
    // level adds nothing.
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(std::count(out.begin(), out.end(), "song.mid"), 15);
    EXPECT_EQ(out.back(), "last.mid");
    EXPECT_EQ(countLogs("Probable loop in playlist files"), 1);
}

TEST_F(PlayListTest, AMissingOrEmptyPlayListContributesNothing) {
    write("empty.pls", "");
    // gone.m3u does not exist; it is passed over and the name after it is still taken.
    EXPECT_EQ(expand({path("gone.m3u"), "a.mid"}), (std::vector<std::string>{"a.mid"}));
    EXPECT_TRUE(expand({path("empty.pls")}).empty());
}

TEST_F(PlayListTest, ALineTooLongForANameIsSkippedWhole) {
    // The first line has 304 characters and must leave no piece behind as a name. The last has
    // exactly 255, the longest length accepted.
    std::string list = write("long.m3u", std::string(300, 'q') + ".mid\nok.mid\n" + std::string(255, 'r') + "\n");
    auto out = expand({list});
    EXPECT_EQ(out, (std::vector<std::string>{"ok.mid", std::string(255, 'r')}));
    EXPECT_EQ(countLogs(list + ": a line longer than 255 characters is skipped"), 1);
}

TEST_F(PlayListTest, ShuffleKeepsEveryName) {
    std::vector<std::string> names;
    for (int i = 0; i < 50; i++) names.push_back("song" + std::to_string(i));
    std::vector<char *> argv;
    for (auto &n : names) argv.push_back(&n[0]);
    // A fixed seed gives a shuffle that draws on rand the same order in each run, so the
    // inequality below cannot fail now and then.
    srand(7);
    // Only the pointers in argv move; `names` keeps its order and serves as the reference.
    shuffleFileList(static_cast<int>(argv.size()), argv.data());
    std::vector<std::string> shuffled(argv.begin(), argv.end());
    EXPECT_NE(shuffled, names);
    std::sort(shuffled.begin(), shuffled.end());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(shuffled, sorted);
}

TEST_F(PlayListTest, SortIgnoresCaseAndPutsAFoldersOwnFilesFirst) {
    std::vector<std::string> names = {"dir/sub/x.mid", "B.mid", "dira.mid", "dir/b.mid", "a.mid", "dir/A.mid"};
    std::vector<char *> argv;
    for (auto &n : names) argv.push_back(&n[0]);
    sortFileList(static_cast<int>(argv.size()), argv.data());
    // Plain byte order would put B.mid before a.mid and dir/A.mid before dira.mid. Here files
    // outside a folder precede its contents, and dir/sub comes after dir's own files.
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end()),
              (std::vector<std::string>{"a.mid", "B.mid", "dira.mid", "dir/A.mid", "dir/b.mid", "dir/sub/x.mid"}));
    EXPECT_EQ(comparePlayListNames("dir/", "dir"), 0) << "a final separator sorts like the end";
    // A folder's files sort before a subfolder whose name is a prefix of theirs.
    EXPECT_LT(comparePlayListNames("a\\bz.mid", "a\\b\\c.mid"), 0);
}

// ---- the loop ------------------------------------------------------------------

TEST_F(PlayListTest, ASongsEventsComeInOrder) {
    std::string a = write("a.mid", tinySong(1.0));
    EXPECT_EQ(playList({a}), 0);
    EXPECT_EQ(songEventTypes(),
              (std::vector<int32_t>{EV_FILE_LOADING, EV_FILE_LOADED, EV_PLAY_BEGIN, EV_PLAY_FINISH}));
    // Indexes the full record, not the filtered types; 0 is a successful load.
    EXPECT_EQ(gRec.events[1].p1, 0);
    EXPECT_NEAR(static_cast<double>(gRec.events[2].p1), 8000.0, 1.0) << "the song length in samples at 8000 Hz";
    EXPECT_EQ(gRec.playStarts, (std::vector<std::string>{a}));
    EXPECT_EQ(playListCurrentName(), nullptr);
    // 8000 * 4 bytes are one second of two 16-bit channels; the output runs on past the note's
    // end.
    EXPECT_GT(gRec.written, 8000 * 4);
}

// The songs' pools go back to the recycled-block list; with -U the list is
// emptied (and its count reported) after every song, so the next song starts
// with none waiting.
TEST_F(PlayListTest, WithUnloadingEachSongGivesItsMemoryBlocksBack) {
    std::string a = write("a.mid", tinySong(0.5));
    std::string b = write("b.mid", tinySong(0.5));
    for (bool unload : {false, true}) {
        SCOPED_TRACE(unload ? "-U" : "without -U");
        gRec = Recorder{};
        log.clear();
        // Empties the list so that blocks left by the previous pass do not show up in this one.
        freeRecycledBlocks();
        playerSettings().unloadAfterSong = unload;
        std::vector<int> waitingAtLoad;
        gRec.onEvent = [&](const Seen &e) {
            // The second entry is taken after the first song has ended and before the next one
            // uses memory, which is the moment the option affects.
            if (e.type == EV_FILE_LOADING) waitingAtLoad.push_back(recycledBlockCount());
        };
        EXPECT_EQ(playList({a, b}), 0);
        ASSERT_EQ(waitingAtLoad.size(), 2u);
        const int returned = log.countContaining(" memory blocks are free");
        if (unload) {
            EXPECT_EQ(waitingAtLoad[1], 0);
            EXPECT_EQ(recycledBlockCount(), 0);
            EXPECT_GE(returned, 2) << log.all();
        } else {
            EXPECT_GT(waitingAtLoad[1], 0);
            EXPECT_GT(recycledBlockCount(), 0);
        }
    }
    playerSettings().unloadAfterSong = false;
    freeRecycledBlocks();
}

TEST_F(PlayListTest, AFileThatFailsToLoadIsNotPlayed) {
    std::string bad = write("bad.mid", "this is not a song");
    std::string a = write("a.mid", tinySong(0.5));
    // Files that fail do not change the list's result, which stays 0.
    EXPECT_EQ(playList({bad, path("missing.mid"), a}), 0);
    EXPECT_EQ(songEventTypes(), (std::vector<int32_t>{EV_FILE_LOADING, EV_FILE_LOADED, EV_FILE_LOADING, EV_FILE_LOADED,
                                                      EV_FILE_LOADING, EV_FILE_LOADED, EV_PLAY_BEGIN, EV_PLAY_FINISH}));
    EXPECT_EQ(gRec.events[1].p1, -1);
    EXPECT_EQ(gRec.events[3].p1, -1);
    EXPECT_EQ(find_song_info(bad.c_str(), 0)->kindCode, -1) << "the file is marked as bad";
}

TEST_F(PlayListTest, PreviousFileGoesBackOrPlaysTheFirstAgain) {
    // In the first case the command arrives during a, with nothing before it, so a starts over. In
    // the second it arrives during b and leads back to a, then b again. It is posted once, so the
    // list then runs out.
    struct Case {
        int during;  // the n-th song that plays
        std::vector<std::string> expected;
    } cases[] = {
        {1, {"a", "a", "b"}},
        {2, {"a", "b", "a", "b"}},
    };
    std::string a = write("a.mid", tinySong(1.0));
    std::string b = write("b.mid", tinySong(1.0));
    for (const Case &c : cases) {
        gRec = Recorder{};
        atPlayBegin(c.during, CMD_PREVIOUS_FILE);
        EXPECT_EQ(playList({a, b}), 0);
        std::vector<std::string> expected;
        for (auto &n : c.expected) expected.push_back(path(n + ".mid"));
        EXPECT_EQ(loadings(), expected) << c.during;
    }
}

TEST_F(PlayListTest, GoingBackPassesOverFilesThatFail) {
    std::string a = write("a.mid", tinySong(1.0));
    std::string bad = write("bad.mid", "garbage");
    std::string c = write("c.mid", tinySong(1.0));
    // Counts songs that play, not files: bad.mid never begins, so the second is c.mid. Going back
    // tries bad.mid, fails, reaches a.mid, and the list then runs forward again.
    atPlayBegin(2, CMD_PREVIOUS_FILE);
    quitAfterLoads(40);
    EXPECT_EQ(playList({a, bad, c}), 0);
    EXPECT_EQ(loadings(), (std::vector<std::string>{a, bad, c, bad, a, bad, c}));
}

TEST_F(PlayListTest, AFirstFileThatFailsOnTheWayBackMovesForward) {
    std::string bad = write("bad.mid", "garbage");
    std::string b = write("b.mid", tinySong(1.0));
    atPlayBegin(1, CMD_PREVIOUS_FILE);
    quitAfterLoads(40);
    EXPECT_EQ(playList({bad, b}), 0);
    // Going back from b reaches bad.mid, which fails with nothing before it, so the direction
    // turns and b is played to its end.
    EXPECT_EQ(loadings(), (std::vector<std::string>{bad, b, bad, b}));
}

TEST_F(PlayListTest, ALoopedListRestartsUntilQuit) {
    iface.flags = CIF_LOOP;
    std::string a = write("a.mid", tinySong(1.0));
    atPlayBegin(3, CMD_QUIT);
    // The command that ends the list is also its result.
    EXPECT_EQ(playList({a}), CMD_QUIT);
    EXPECT_EQ(loadings(), (std::vector<std::string>{a, a, a}));
}

TEST_F(PlayListTest, ALoopedListOfWhichNothingPlaysEnds) {
    iface.flags = CIF_LOOP;
    std::string bad = write("bad.mid", "garbage");
    // If the loop did not notice that nothing plays, this would end it after 40 loads and the
    // count of 2 below would fail.
    quitAfterLoads(40);
    EXPECT_EQ(playList({bad, path("missing.mid")}), 0);
    EXPECT_EQ(loadings().size(), 2u);
    EXPECT_EQ(countLogs("No file of the play list could be played"), 1);
}

TEST_F(PlayListTest, ReloadLoadsTheSameFileAgain) {
    std::string a = write("a.mid", tinySong(1.0));
    atPlayBegin(1, CMD_RELOAD);
    EXPECT_EQ(playList({a}), 0);
    EXPECT_EQ(loadings(), (std::vector<std::string>{a, a}));
    // The interrupted song still reports EV_PLAY_FINISH before the file is loaded again.
    EXPECT_EQ(songEventTypes(), (std::vector<int32_t>{EV_FILE_LOADING, EV_FILE_LOADED, EV_PLAY_BEGIN, EV_PLAY_FINISH,
                                                      EV_FILE_LOADING, EV_FILE_LOADED, EV_PLAY_BEGIN, EV_PLAY_FINISH}));
}

TEST_F(PlayListTest, AQuitWhileLoadingEndsTheList) {
    std::string a = write("a.mid", tinySong(1.0));
    std::string b = write("b.mid", tinySong(1.0));
    // Posts the command at the start of the load, so it is waiting before the song can begin; b
    // must then never be loaded.
    gRec.onEvent = [](const Seen &s) {
        if (s.type == EV_FILE_LOADING) gRec.commands.push_back(CMD_QUIT);
    };
    EXPECT_EQ(playList({a, b}), CMD_QUIT);
    EXPECT_EQ(songEventTypes(), (std::vector<int32_t>{EV_FILE_LOADING, EV_FILE_LOADED}));
    EXPECT_EQ(gRec.events[1].p1, 1) << "stopped by a command";
}

TEST_F(PlayListTest, AFailedOutputIsTheListsResult) {
    std::string a = write("a.mid", tinySong(1.0));
    std::string b = write("b.mid", tinySong(1.0));
    // The first write already fails. The list goes on to b all the same, and the failure is what
    // it returns.
    gRec.failAfterBytes = 0;
    EXPECT_EQ(playList({a, b}), -1);
    EXPECT_EQ(loadings(), (std::vector<std::string>{a, b})) << "the next song is still tried";
}

}  // namespace
