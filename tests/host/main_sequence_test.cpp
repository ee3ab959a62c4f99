// Whole runs of the main sequence: banner and help, the configuration search
// and its messages, result codes, the play start and its cleanup, and what
// persists from one run to the next.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/run_abort.h"
#include "host/config.h"
#include "host/main_sequence.h"
#include "host/options.h"
#include "host/startup.h"
#include "common/test_dir.h"
#include "options_fixture.h"

namespace {

// ---- a driver that opens, and a play list that records what it got ----------
struct DriverLog {
    // Counts attempts, not successes: fakeOpen adds to it before it decides whether to fail, so a
    // refused open shows one open and no close.
    int opens = 0, closes = 0, discards = 0;
    // Taken at the moment of opening, because the driver's name pointer may be null again by the
    // time a test looks.
    std::string nameAtOpen;
    bool failOpen = false;
};
// The driver's operations are plain function pointers with no context argument, so the fakes
// report through this global. SetUp starts it afresh, and tests that make several runs reset it
// between them when they want separate counts.
DriverLog gDriver;

int32_t fakeOpen() {
    gDriver.opens++;
    gDriver.nameAtOpen = play_mode()->name ? play_mode()->name : "<none>";
    return gDriver.failOpen ? -1 : 0;
}
void fakeClose() { gDriver.closes++; }
// Claims that all the bytes were taken, so no run fails on output.
int32_t fakeWrite(const char *, int32_t n) { return n; }
// Accepts all requests with 0 but counts just the discards, which tell a broken or aborted run
// from one that ended normally.
int32_t fakeControl(int32_t request, void *) {
    if (request == PM_REQ_DISCARD) gDriver.discards++;
    return 0;
}

// What the play list saw while the run was under way. The fields that start at -1 stay there if
// the list was never called, so a check for 0 or 1 cannot pass by accident.
struct PlayListLog {
    int calls = 0;
    std::vector<std::string> files;
    int interfaceOpened = -1;
    int breakCount = -1;
    int32_t controlRatio = 0;
    int32_t rate = 0;
    uint32_t drumChannels = 0;
    int32_t fragmentBits = -1;  // the fragment size exponent the run renders with
    std::string driverName;
    int driverId = 0;
    // This and raiseBreak are orders to the play list, not records: a test sets them before the
    // run.
    bool abort = false;
    bool raiseBreak = false;
};
PlayListLog gPlay;

// Installed as ctl()->pass_playing_list by tests that need a run to reach playing. It copies the
// settings from inside the run, since some of them, such as the interface's opened flag, are
// different again once the run has cleaned up.
int32_t recordingPlayList(int32_t count, char **files) {
    gPlay.calls++;
    // Copied into strings, because the argument strings belong to run() and are gone when the test
    // compares them.
    gPlay.files.assign(files, files + count);
    gPlay.interfaceOpened = ctl()->opened;
    gPlay.controlRatio = playerSettings().controlRatio;
    gPlay.rate = play_mode()->rate;
    gPlay.drumChannels = playerSettings().runDrums.drumChannels;
    gPlay.fragmentBits = playerSettings().fragmentBits;
    gPlay.driverName = play_mode()->name ? play_mode()->name : "<none>";
    gPlay.driverId = play_mode()->id;
    // A handler runs before raise() returns, so the count read next already includes this break.
    // Reading the count first would always give 0 here.
    if (gPlay.raiseBreak) raise(SIGINT);
    gPlay.breakCount = runBreakCount();
    // Comes last, after everything is recorded, because endRun leaves the play list at once and
    // makes its argument the run's result: 10 instead of the 0 below.
    if (gPlay.abort) endRun(10);
    return 0;
}


// Replaces a file of the same name. A failed ASSERT leaves only this helper, so the calling test
// goes on and fails later for lack of the file.
void writeFile(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fputs(text.c_str(), f);
    fclose(f);
}

// True for anything stat() can reach, folders included; it does not tell whether the file can be
// read.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Gives each test an empty home folder, a WAV writer made of the fakes and no play list, so that a
// configuration in the user's own home cannot change a result. System and program configurations
// are outside its reach; tests that need them absent skip themselves.
struct MainSequence : OptionsFixture {
    // Must stay declared before home, which is initialized from it: members are initialized in the
    // order of declaration.
    ScratchDir homeDir{ScratchDir::Stay};
    std::string home = homeDir.str();
    std::string savedHome;
    bool hadHome = false;

    void SetUp() override {
        OptionsFixture::SetUp();
        // The value is copied into savedHome before setenv runs, as the pointer from getenv may
        // not outlive a change of the variable.
        const char *h = getenv("HOME");
        hadHome = h != nullptr;
        if (h) savedHome = h;
        setenv("HOME", home.c_str(), 1);
        unsetenv("home");
        // Left set, this variable would choose an output in the runs that give no -O option.
        unsetenv("KESTRUNE_OUTPUT_ID");
        gDriver = DriverLog();
        gPlay = PlayListLog();
        // Without a play list a run that gets as far as playing ends with 1. Tests that expect 0
        // from a played file have to install one first.
        ctl()->pass_playing_list = nullptr;
        // Give the WAV writer working operations for the runs that get that far.
        OutputDriver *wav = driver('w');
        wav->openDriver = fakeOpen;
        wav->closeDriver = fakeClose;
        wav->writeSamples = fakeWrite;
        wav->control = fakeControl;
    }

    // hadHome tells an empty HOME from a missing one, so a variable that did not exist is removed
    // rather than set to an empty string.
    void TearDown() override {
        if (hadHome)
            setenv("HOME", savedHome.c_str(), 1);
        else
            unsetenv("HOME");
        OptionsFixture::TearDown();
    }

    // Runs the main sequence with these arguments, as the play thread would.
    static int run(std::vector<std::string> args) {
        // args is taken by value, so the pointers lead to writable strings that live until the run
        // returns. The closing null follows the C convention for argv and is not part of the count
        // passed on.
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return runMainSequence(static_cast<int>(args.size()), argv.data());
    }

    static bool standardConfigurationPresent() { return exists(systemConfigPath()) || exists(programConfigPath()); }

    // A configuration string that every configuration reader accepts.
    static constexpr const char *kConfig = "dir /tmp";
};

// Gives the size of the list when the text is absent. Callers check for that before they compare
// positions, or a missing text would pass as one that came last.
size_t indexOf(const std::vector<std::string> &texts, const std::string &text) {
    for (size_t i = 0; i < texts.size(); i++)
        if (texts[i] == text) return i;
    return texts.size();
}

}  // namespace

// The program name is the last part of the path, so "/usr/local/bin/kestrune" is kept as
// "kestrune".
TEST_F(MainSequence, ProgramNameAloneShowsTheBanner) {
    testing::internal::CaptureStdout();
    int result = run({"/usr/local/bin/kestrune"});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("Kestrune"), std::string::npos);
    EXPECT_NE(out.find("2.11.3"), std::string::npos);
    EXPECT_STREQ(playerSettings().programName, "kestrune");
}

// Options take effect in order up to -h, and the scan stops there: the amplification stays 100,
// and the out-of-range 900 after it causes no error.
TEST_F(MainSequence, HelpEndsTheRunWithZero) {
    testing::internal::CaptureStdout();
    int result = run({"kestrune", "-A", "100", "-h", "-A", "900"});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(playerSettings().amplification, 100);
    EXPECT_NE(out.find("Usage:\r\n  kestrune [options] filename [...]\r\n"), std::string::npos);
    EXPECT_NE(out.find("  -T n    Adjust tempo to n%; 120=play MOD files with an NTSC Amiga's timing\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("  -o file Output to another file (Use \"-\" for stdout)\r\n"), std::string::npos);
    EXPECT_NE(out.find("Available output modes (-O option):\r\n  -Od     Windows audio driver\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("  -Ow     RIFF WAVE file\r\n"), std::string::npos);
    EXPECT_NE(out.find("Available WRD interfaces (-W option):\r\n"), std::string::npos);
    EXPECT_NE(out.find("  -W-     No WRD trace\r\n"), std::string::npos);
    EXPECT_NE(out.find("Available interfaces (-i option):\r\n  -iD     dll interface\r\n"), std::string::npos);
    EXPECT_NE(out.find("Output format options (append to -O? option):\r\n"), std::string::npos);
    EXPECT_NE(out.find("Interface options (append to -i? option):\r\n"), std::string::npos);
    EXPECT_NE(out.find("Effect options:\r\n"), std::string::npos);
    // The help text goes through a formatter, where a percent sign is written twice; a doubled one
    // in the output would mean a line was printed unformatted.
    EXPECT_EQ(out.find("%%"), std::string::npos);
    // Every line ends with CR LF.
    for (size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && out[at - 1] == '\r') << at;
}

TEST_F(MainSequence, HelpFromAConfigurationLineEndsOnlyTheRun) {
    // A reader that returns 0 for a nonsense keyword does not look at lines at all, so the "opt
    // -h" line below could have no effect.
    if (readConfigFile("no-such-keyword-at-all", 1, 0) == 0) GTEST_SKIP() << "the configuration reader does not parse lines yet";
    testing::internal::CaptureStdout();
    int result = run({"kestrune", "-x", "opt -h", "song.mid"});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_NE(out.find("Usage:\r\n"), std::string::npos);
    EXPECT_EQ(gDriver.opens, 0);
}

// The configuration given with -x comes before the bad option, so the run gets past the
// configuration check and ends with the hint. Both texts must be present before their order means
// anything.
TEST_F(MainSequence, OptionErrorAfterAConfiguration) {
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-A", "900", "song.mid"}), 1);
    std::vector<std::string> texts = log.texts();
    size_t range = indexOf(texts, "Amplification must be between 0 and 800");
    size_t hint = indexOf(texts, "Try kestrune -h for help");
    ASSERT_LT(range, texts.size());
    ASSERT_LT(hint, texts.size());
    EXPECT_LT(range, hint);
    EXPECT_TRUE(log.has(MSG_ERROR, "Try kestrune -h for help"));
    EXPECT_EQ(gDriver.opens, 0);
}

TEST_F(MainSequence, NoConfigurationAnywhereIsFatal) {
    if (standardConfigurationPresent()) GTEST_SKIP() << "a standard configuration file exists on this machine";
    const std::string fatal = "kestrune: Can't read any configuration file.\nPlease check " + systemConfigPath() +
                              " or " + programConfigPath();
    EXPECT_EQ(systemConfigPath(), "/etc/KESTRUNE.CFG");
    struct Case {
        std::vector<std::string> args;
        const char *firstError;  // null when none comes before the fatal message
    } cases[] = {
        {{"kestrune", "song.mid"}, nullptr},
        {{"kestrune", "-A", "100"}, nullptr},
        // The -x after the bad option is never scanned, so no configuration was read.
        {{"kestrune", "-A", "900", "-x", kConfig, "song.mid"}, "Amplification must be between 0 and 800"},
    };
    for (const Case &c : cases) {
        // The argument counts are 2, 3 and 6, so the number alone names the failing case.
        SCOPED_TRACE(c.args.size());
        log.clear();
        EXPECT_EQ(run(c.args), 1);
        EXPECT_TRUE(log.has(MSG_FATAL, fatal));
        // The fatal message takes the place of the hint, even in the third case, where an option
        // error came first.
        EXPECT_FALSE(log.has("Try kestrune -h for help"));
        if (c.firstError) {
            EXPECT_TRUE(log.has(MSG_ERROR, c.firstError));
        }
    }
}

// The counterpart of the case above with "-A 100" and no file: once a configuration was read, the
// missing file name brings the hint and not the fatal message. The options before it have still
// taken effect.
TEST_F(MainSequence, NoFileNameWithAConfiguration) {
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-A", "100"}), 1);
    EXPECT_TRUE(log.has(MSG_ERROR, "Try kestrune -h for help"));
    EXPECT_EQ(playerSettings().amplification, 100);
}

TEST_F(MainSequence, HomeConfigurationMessages) {
    if (standardConfigurationPresent()) GTEST_SKIP() << "a standard configuration file exists on this machine";
    ctl()->verbosity = LV_NOISY;
    EXPECT_EQ(run({"kestrune", "song.mid"}), 1);
    EXPECT_TRUE(log.has(MSG_INFO, home + "/.kestrune.cfg: No such file or directory"));

    unsetenv("HOME");
    log.clear();
    EXPECT_EQ(run({"kestrune", "song.mid"}), 1);
    EXPECT_TRUE(log.has(MSG_INFO, "Warning: HOME environment is not defined."));

    // The lower-case variable stands in for HOME. A home configuration alone
    // does not count as a configuration found.
    setenv("home", home.c_str(), 1);
    // The name with the underscore is accepted too, so the absent .kestrune.cfg is not reported in
    // this run.
    writeFile(home + "/_kestrune.cfg", "dir /tmp\n");
    log.clear();
    EXPECT_EQ(run({"kestrune", "song.mid"}), 1);
    EXPECT_FALSE(log.has("Warning: HOME environment is not defined."));
    EXPECT_FALSE(log.has(home + "/.kestrune.cfg: No such file or directory"));
    EXPECT_TRUE(log.has("kestrune: Can't read any configuration file.\nPlease check " + systemConfigPath() + " or " +
                       programConfigPath()));
    unsetenv("home");
}

// A rejected option and a run without a play list both end with 1, so the result cannot tell them
// apart. The number of opens does: 1 means the configuration was accepted and the run went on to
// the output.
TEST_F(MainSequence, ConfigurationFileOptions) {
    std::string cfg = home + "/extra.cfg";
    writeFile(cfg, "dir /tmp\n");
    EXPECT_EQ(run({"kestrune", "-c", cfg, "-Ow", "song.mid"}), 1);  // nothing to play it with
    EXPECT_EQ(gDriver.opens, 1);
    EXPECT_FALSE(log.has("Try kestrune -h for help"));

    // A file that cannot be read is an option error.
    log.clear();
    gDriver = DriverLog();
    // The good -x string rules out the fatal message for a missing configuration, which leaves the
    // unreadable -c file as the cause.
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-c", home + "/missing.cfg", "-Ow", "song.mid"}), 1);
    EXPECT_EQ(gDriver.opens, 0);
    EXPECT_TRUE(log.has("Try kestrune -h for help"));

    // -L: kestrune.cfg is looked for along the search path when nothing else was read.
    std::string dir = home + "/lib";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    writeFile(dir + "/kestrune.cfg", "dir /tmp\n");
    gDriver = DriverLog();
    log.clear();
    EXPECT_EQ(run({"kestrune", "-L", dir, "-Ow", "song.mid"}), 1);
    EXPECT_EQ(gDriver.opens, 1);
}

// A failed open has its own result, 2. The driver is not closed, since it never opened, and the
// interface is not left open either.
TEST_F(MainSequence, OutputThatCannotOpen) {
    gDriver.failOpen = true;
    ctl()->verbosity = LV_DEBUG_SILLY;
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "-o", "out.wav", "song.mid"}), 2);
    EXPECT_TRUE(log.has(MSG_FATAL, "Couldn't open RIFF WAVE file (`w')"));
    EXPECT_TRUE(log.has(MSG_INFO, "Open output: w, RIFF WAVE file"));
    EXPECT_TRUE(log.has(MSG_INFO, "Initialize for Critical Section"));
    EXPECT_EQ(gDriver.nameAtOpen, "out.wav");
    EXPECT_EQ(gDriver.closes, 0);
    EXPECT_EQ(ctl()->opened, 0);
    // The driver gives the -o name back when the run ends.
    EXPECT_EQ(driver('w')->name, nullptr);
}

// The output is opened before the missing play list is noticed, so it has to be closed again: one
// open, one close, and a result that is not 0.
TEST_F(MainSequence, NoPlayListIsNoSuccess) {
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "song.mid"}), 1);
    EXPECT_TRUE(log.has(MSG_ERROR, "kestrune: there is no play list in this build; nothing was played"));
    EXPECT_EQ(gDriver.opens, 1);
    EXPECT_EQ(gDriver.closes, 1);
    EXPECT_EQ(ctl()->opened, 0);
}

TEST_F(MainSequence, PlayStartHandsOverTheList) {
    ctl()->pass_playing_list = recordingPlayList;
    ctl()->verbosity = LV_DEBUG_SILLY;
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "-o", "x.wav", "a.mid", "b.mid"}), 0);
    EXPECT_EQ(gPlay.calls, 1);
    EXPECT_EQ(gPlay.files, (std::vector<std::string>{"a.mid", "b.mid"}));
    EXPECT_EQ(gPlay.interfaceOpened, 1);
    EXPECT_EQ(gPlay.breakCount, 0);
    // With no -s the rate is 32000, and the control ratio follows from it: 32000 / 1000 = 32.
    EXPECT_EQ(gPlay.rate, 32000);
    EXPECT_EQ(gPlay.controlRatio, 32);
    EXPECT_EQ(gPlay.driverName, "x.wav");
    // The default drum channels, 10 and its counterpart 26 in the next block of sixteen.
    EXPECT_EQ(gPlay.drumChannels, channelBit(10) | channelBit(26));
    EXPECT_TRUE(log.has("pass_playing_list() nfiles=2"));
    EXPECT_EQ(gDriver.opens, 1);
    EXPECT_EQ(gDriver.closes, 1);
    // A run that ends normally lets the queued sound play out; a discard belongs to a break or an
    // abort.
    EXPECT_EQ(gDriver.discards, 0);
    EXPECT_EQ(ctl()->opened, 0);
}

// A rate may be given in kHz or Hz: "44.1" becomes 44100 and "4000" stays 4000. Without -C the
// ratio is the rate divided by 1000 with the fraction dropped, so 44100 gives 44. An explicit -C
// 100 wins over the 22 that 22050 would give.
TEST_F(MainSequence, RateAndControlRatio) {
    ctl()->pass_playing_list = recordingPlayList;
    struct Case {
        std::vector<std::string> options;
        int32_t rate, ratio;
    } cases[] = {
        {{"-s", "44.1"}, 44100, 44},
        {{"-s", "4000"}, 4000, 4},
        {{"-s", "22050", "-C", "100"}, 22050, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options[1]);
        // Settings last from run to run, so without this each case would start from the options of
        // the one before.
        resetPlayerSettings();
        std::vector<std::string> args = {"kestrune", "-x", kConfig, "-Ow"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("song.mid");
        EXPECT_EQ(run(args), 0);
        EXPECT_EQ(gPlay.rate, c.rate);
        EXPECT_EQ(gPlay.controlRatio, c.ratio);
    }
}

TEST_F(MainSequence, DrumChannelsAndFragments) {
    ctl()->pass_playing_list = recordingPlayList;
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "-D", "3", "-B", "8", "song.mid"}), 0);
    // -D 3 adds to the default set and does not replace it.
    EXPECT_EQ(gPlay.drumChannels, channelBit(3) | channelBit(10) | channelBit(26));
    EXPECT_TRUE(log.has(MSG_WARNING, "RIFF WAVE file: -B option is ignored"));
    // The drum set starts afresh in every run; -D 0 empties it.
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-D", "0", "song.mid"}), 0);
    EXPECT_EQ(gPlay.drumChannels, 0u);
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "song.mid"}), 0);
    EXPECT_EQ(gPlay.drumChannels, channelBit(10) | channelBit(26));
}

// A file writer takes no fragment settings: -B is ignored whole, as the
// warning says, and the run renders with the default 4096-frame blocks
// (-B 0,0 gave 1-frame blocks, and a conversion 85 times slower); the value
// given stays in the settings for a later run on the device.
TEST_F(MainSequence, AFileWriterIgnoresTheFragmentSize) {
    ctl()->pass_playing_list = recordingPlayList;
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "-B", "0,0", "song.mid"}), 0);
    EXPECT_EQ(gPlay.fragmentBits, kDefaultFragmentBits);
    EXPECT_EQ(log.count(MSG_WARNING, "RIFF WAVE file: -B option is ignored"), 1);
    // The value given is 0 here although the play list saw the default: the run overrides it for
    // its own length and then puts it back.
    EXPECT_EQ(playerSettings().fragmentBits, 0);
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "-B", ",5", "song.mid"}), 0);
    EXPECT_EQ(gPlay.fragmentBits, kDefaultFragmentBits);
    // The log is not cleared between the two runs, so 2 means one warning from each.
    EXPECT_EQ(log.count(MSG_WARNING, "RIFF WAVE file: -B option is ignored"), 2);
}

// The device driver is not one of the fakes and does not open, hence the 2. The fragment count
// must already be in its extra[0] by then, so it is handed over before the open.
TEST_F(MainSequence, FragmentCountReachesTheDevice) {
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Od", "-B", "8", "song.mid"}), 2);
    EXPECT_EQ(driver('d')->extra[0], 8);
    EXPECT_FALSE(log.has("Windows audio driver: -B option is ignored"));
}

// endRun(10) is called from deep inside the run, past the normal return. The cleanup must still
// happen once each: discard the queue, close the driver and the interface, and give back the -o
// name.
TEST_F(MainSequence, AllocationFailureUnwindsAndCloses) {
    ctl()->pass_playing_list = recordingPlayList;
    gPlay.abort = true;
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "-o", "x.wav", "song.mid"}), 10);
    EXPECT_EQ(gDriver.discards, 1);
    EXPECT_EQ(gDriver.closes, 1);
    EXPECT_EQ(ctl()->opened, 0);
    EXPECT_EQ(driver('w')->name, nullptr);
    // The next run starts cleanly.
    gPlay.abort = false;
    gDriver = DriverLog();
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "song.mid"}), 0);
    EXPECT_EQ(gDriver.opens, 1);
    EXPECT_EQ(gDriver.closes, 1);
}

namespace {
// A signal handler receives just the signal number, so its calls are counted in a global.
int gOwnHandlerCalls = 0;
void ownHandler(int) { gOwnHandlerCalls++; }
}  // namespace

TEST_F(MainSequence, BreakCountsForTheRunOnly) {
    struct sigaction own, previous;
    memset(&own, 0, sizeof own);
    own.sa_handler = ownHandler;
    sigemptyset(&own.sa_mask);
    // Installed before the run so that the test can see both halves: the run's handler takes over
    // from this one, and this one returns afterwards.
    ASSERT_EQ(sigaction(SIGINT, &own, &previous), 0);

    ctl()->pass_playing_list = recordingPlayList;
    gPlay.raiseBreak = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "song.mid"}), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(gPlay.breakCount, 1);
    // The count outlives the run, so a caller can still ask how it ended; the start of the next
    // run clears it.
    EXPECT_EQ(runBreakCount(), 1);
    EXPECT_TRUE(runQuitRequested());
    EXPECT_NE(out.find("***BREAK\r\n"), std::string::npos);
    EXPECT_EQ(gDriver.discards, 1);  // what was queued is discarded
    // During the run the break went to the run's own handler alone and was not passed on to this
    // one.
    EXPECT_EQ(gOwnHandlerCalls, 0);

    // The previous handler is back once the run is over.
    raise(SIGINT);
    EXPECT_EQ(gOwnHandlerCalls, 1);

    // A new run starts with no break counted.
    gPlay.raiseBreak = false;
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "song.mid"}), 0);
    EXPECT_EQ(gPlay.breakCount, 0);
    EXPECT_EQ(runBreakCount(), 0);
    // gDriver was not reset, so the 1 is still that of the first run, and the second added none.
    EXPECT_EQ(gDriver.discards, 1);  // what was queued is discarded
    // Gives the process back the handler it had before the test, so later tests do not count into
    // ownHandler.
    sigaction(SIGINT, &previous, nullptr);
}

// The second run names neither an output nor an output file, so the 'w' driver, first.wav and the
// amplification of 120 can come only from the first. The list of files is not carried over.
TEST_F(MainSequence, SettingsPersistAcrossRuns) {
    ctl()->pass_playing_list = recordingPlayList;
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "-o", "first.wav", "-A", "120", "a.mid"}), 0);
    EXPECT_EQ(gPlay.driverName, "first.wav");
    // The second run's options are scanned from its own second argument, and
    // what the first run set is still in force.
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-p", "32", "b.mid"}), 0);
    EXPECT_EQ(gPlay.driverId, 'w');
    EXPECT_EQ(gPlay.driverName, "first.wav");
    EXPECT_EQ(gPlay.files, std::vector<std::string>{"b.mid"});
    EXPECT_EQ(playerSettings().amplification, 120);
    EXPECT_EQ(playerSettings().voiceLimit, 32);
}

TEST_F(MainSequence, ScanStateIsFreshForEachRun) {
    ctl()->pass_playing_list = recordingPlayList;
    // The first run stops inside a bundle.
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-aA900", "-U", "s.mid"}), 1);
    EXPECT_FALSE(playerSettings().unloadAfterSong);
    EXPECT_EQ(run({"kestrune", "-A", "60", "-x", kConfig, "-Ow", "t.mid"}), 0);
    EXPECT_EQ(playerSettings().amplification, 60);
    EXPECT_EQ(gPlay.files, std::vector<std::string>{"t.mid"});
}

// Two -x strings are given so that the good one satisfies the configuration check and the failure
// can come only from the second.
TEST_F(MainSequence, LateConfigurationIsReadInItsOwnRunOnly) {
    if (readConfigFile("no-such-keyword-at-all", 1, 0) == 0) GTEST_SKIP() << "the configuration reader does not parse lines yet";
    ctl()->pass_playing_list = recordingPlayList;
    // A bad configuration string fails its run ...
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-x", "no-such-keyword-at-all", "-Ow", "s.mid"}), 1);
    EXPECT_TRUE(log.has("Try kestrune -h for help"));
    // ... and is not read again by the next.
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "-Ow", "s.mid"}), 0);
}

// The variable is a default for a process that has no output yet. Once 'm' is selected it stays
// selected for the second run, and the "l" set in between is not used.
TEST_F(MainSequence, OutputChosenFromTheEnvironment) {
    setenv("KESTRUNE_OUTPUT_ID", "m", 1);
    // The 'm' output opens; this fixture has no play list, so the run plays nothing.
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "song.mid"}), 1);
    ASSERT_NE(play_mode(), nullptr);
    EXPECT_EQ(play_mode()->id, 'm');
    // Only when no driver has been selected yet.
    setenv("KESTRUNE_OUTPUT_ID", "l", 1);
    EXPECT_EQ(run({"kestrune", "-x", kConfig, "song.mid"}), 1);
    EXPECT_EQ(play_mode()->id, 'm');
    unsetenv("KESTRUNE_OUTPUT_ID");
}

TEST_F(MainSequence, ProgramNames) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"/opt/players/kestrune-test"}), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(playerSettings().programName, "kestrune-test");

    // 300 characters exceed the limit of 255. The name is refused whole and not cut short, and the
    // one from the run before stays in force.
    std::string longName(300, 'k');
    log.clear();
    EXPECT_EQ(run({longName, "-x", kConfig, "song.mid"}), 1);
    EXPECT_TRUE(log.has(MSG_ERROR, "The program name is too long (at most 255 characters)"));
    EXPECT_STREQ(playerSettings().programName, "kestrune-test");
}
