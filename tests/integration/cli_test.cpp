// The kestrune command as a user runs it: messages, exit status, arguments
// with blanks, and the configuration search.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "../cli/command_line.h"
#include "common/test_dir.h"
#include "host_session.h"
#include "support/smf_builder.h"

namespace {

const std::string kBuiltCli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";
const std::string kBuiltLib = std::string(KESTRUNE_BINARY_DIR) + "/src/libkestrune.so";
const std::string kBundledConfig = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";

// A copy of the program in a folder of its own, so that what sits next to it
// (the configuration the standard search looks for) is under the test's control,
// run with an empty home directory.
struct IsolatedCli {
    ScratchDir dir{ScratchDir::Stay};
    ScratchDir home{ScratchDir::Stay};
    IsolatedCli() {
        std::string out;
        int rc = it::runProgram("cp '" + kBuiltCli + "' '" + kBuiltLib + "' '" + dir.str() + "/'", &out);
        if (rc != 0) ADD_FAILURE() << out;
    }
    int run(const std::string &args, std::string *out) const {
        return it::runProgram("cd '" + dir.str() + "' && HOME='" + home.str() + "' ./kestrune " + args, out);
    }
};

bool has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

std::string readFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}


// Starts the command in the background in the folder, sends it `signal` once
// the shell test `ready` holds (looked at every 10 ms), and gives its exit
// status; *out gets what it printed.
int runAndSignal(const IsolatedCli &cli, const std::string &args, const std::string &ready, const char *signal,
                 std::string *out, const std::string &home = "") {
    const std::string h = home.empty() ? cli.home.str() : home;
    return it::runProgram("cd '" + cli.dir.str() + "' && { HOME='" + h + "' ./kestrune " + args +
                              " > run.log 2>&1 & p=$!; n=0; until " + ready +
                              "; do n=$((n+1)); [ $n -gt 3000 ] && break; sleep 0.01; done; kill -" + signal +
                              " $p; wait $p; rc=$?; cat run.log; exit $rc; }",
                          out);
}

// A song of one note held for `minutes`.
std::string longSong(int minutes) {
    using testsmf::Track;
    Track t;
    t.program(0, 0, 0).on(0, 0, 60).off(static_cast<uint32_t>(minutes) * 60 * 2 * 480, 0, 60).end();
    return testsmf::text(testsmf::smf(0, 480, {t}));
}

}  // namespace

TEST(Cli, RangeErrorWithConfigurationFound) {
    IsolatedCli cli;
    cli.dir.write("KESTRUNE.CFG", "# nothing but a comment\n");
    std::string out;
    int rc = cli.run("-A 900 x.mid", &out);
    EXPECT_NE(rc, 0) << out;
    EXPECT_TRUE(has(out, "Amplification must be between 0 and 800")) << out;
    EXPECT_TRUE(has(out, "Try kestrune -h for help")) << out;
}

TEST(Cli, NoConfigurationAnywhereIsFatal) {
    IsolatedCli cli;
    std::string out;
    int rc = cli.run("x.mid", &out);
    EXPECT_NE(rc, 0) << out;
    EXPECT_TRUE(has(out, "kestrune: Can't read any configuration file.\nPlease check /etc/KESTRUNE.CFG or " +
                             cli.dir.str() + "/KESTRUNE.CFG"))
        << out;
}

TEST(Cli, ArgumentsWithBlanksPassThrough) {
    IsolatedCli cli;
    cli.dir.write("my settings.cfg", "\n");
    std::string out;
    // The configuration named with a blank is found and read, so the range
    // error is followed by the hint, not by the fatal no-configuration message.
    int rc = cli.run("-c 'my settings.cfg' -A 900 'a song.mid'", &out);
    EXPECT_NE(rc, 0);
    EXPECT_TRUE(has(out, "Try kestrune -h for help")) << out;
    EXPECT_FALSE(has(out, "Can't read any configuration file")) << out;
}

TEST(Cli, UnpassableArgumentIsRefused) {
    IsolatedCli cli;
    std::string out;
    int rc = cli.run("'a \"b' x.mid", &out);
    EXPECT_EQ(rc, 2) << out;
    EXPECT_TRUE(has(out, "cannot pass the argument")) << out;
}

TEST(Cli, BannerAndHelpEndWithSuccess) {
    IsolatedCli cli;
    std::string out;
    EXPECT_EQ(cli.run("", &out), 0) << out;
    EXPECT_TRUE(has(out, "2.11.3")) << out;
    cli.dir.write("KESTRUNE.CFG", "\n");
    EXPECT_EQ(cli.run("-h", &out), 0) << out;
    EXPECT_TRUE(has(out, "Usage:")) << out;
    EXPECT_TRUE(has(out, "  kestrune [options] filename [...]")) << out;
}

TEST(CliCommandLine, JoinQuotesBlanksAndRefusesWhatCannotPass) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string line;
    } cases[] = {
        {{"kestrune", "-Ow", "a.mid"}, true, "kestrune -Ow a.mid"},
        {{"kestrune", "my song.mid", ""}, true, "kestrune \"my song.mid\" \"\""},
        {{"kestrune", "x\"y"}, true, "kestrune x\"y"},
        {{"kestrune", "a \"b"}, false, ""},
        {{"kestrune", "\"lead"}, false, ""},
    };
    for (const Case &c : cases) {
        std::string line, bad;
        EXPECT_EQ(cli::joinArguments(c.args, &line, &bad), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(line, c.line);
        }
    }
}

TEST(CliCommandLine, OptionsAreReadAsThePlayerReadsThem) {
    struct Case {
        std::vector<std::string> args;
        bool toStdout;
    } cases[] = {
        {{"kestrune", "-o", "-", "a.mid"}, true},
        {{"kestrune", "-Ow", "-o-", "a.mid"}, true},
        {{"kestrune", "-x", "-o -", "a.mid"}, false},  // the text belongs to -x
        {{"kestrune", "a.mid", "-o", "-"}, false},     // options end at the first name
        {{"kestrune", "-o", "out.wav"}, false},
    };
    for (const Case &c : cases) EXPECT_EQ(cli::soundGoesToStdout(c.args), c.toStdout) << c.args.size();
    EXPECT_TRUE(cli::textCodeGiven({"kestrune", "-Ow", "-t", "euc", "a.mid"}));
    EXPECT_TRUE(cli::textCodeGiven({"kestrune", "-tjis", "a.mid"}));
    EXPECT_FALSE(cli::textCodeGiven({"kestrune", "-x", "-t euc", "a.mid"}));
    EXPECT_FALSE(cli::textCodeGiven({"kestrune", "a.mid", "-t", "euc"}));
}

namespace {

std::string varLength(uint32_t v) {
    std::string out(1, static_cast<char>(v & 0x7F));
    while (v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    return out;
}

std::string smfTrack(const std::string &events) {
    const uint32_t n = static_cast<uint32_t>(events.size() + 4);
    std::string out = "MTrk";
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    return out + events + std::string("\x00\xFF\x2F\x00", 4);
}

std::string textEvent(uint32_t delta, const std::string &text) {
    return varLength(delta) + "\xFF\x01" + varLength(static_cast<uint32_t>(text.size())) + text;
}

// A karaoke file: the "@KMIDI" marker in the second track, the Shift_JIS
// lyrics in the third, a note under them.
std::string karaokeSong() {
    std::string song("MThd\x00\x00\x00\x06\x00\x01\x00\x03\x01\xE0", 14);
    song += smfTrack(std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7));
    song += smfTrack(textEvent(0, "@KMIDI KARAOKE FILE") + std::string("\x00\x90\x3C\x40\x8F\x00\x80\x3C\x00", 9));
    song += smfTrack(textEvent(0, "\\\x82\xA0\x82\xA2") + textEvent(480, "/\x83\x4B\x83\x8B") + textEvent(480, "/"));
    return song;
}

}  // namespace

// Shift_JIS lyrics reach a terminal in the code of its locale: UTF-8 under a
// UTF-8 locale, unchanged under "C", and as the user asks with -t.
TEST(Cli, KaraokeLyricsShowInTheLocaleCode) {
    IsolatedCli cli;
    cli.dir.write("KESTRUNE.CFG", "# no instruments\n");
    cli.dir.write("song.kar", karaokeSong());
    struct Case {
        const char *environment, *options;
        std::string lyrics;
    } cases[] = {
        {"LANG=C.UTF-8 LC_ALL= LC_CTYPE=", "", "\xE3\x81\x82\xE3\x81\x84\xE3\x82\xAC\xE3\x83\xAB"},
        {"LANG=C LC_ALL= LC_CTYPE=", "", "\x82\xA0\x82\xA2\x83\x4B\x83\x8B"},
        {"LANG=C.UTF-8 LC_ALL= LC_CTYPE=", "-t euc", "\xA4\xA2\xA4\xA4\xA5\xAC\xA5\xEB"},
    };
    for (const Case &c : cases) {
        // Off a terminal the lyrics are shown when asked for with -iDt.
        std::string out;
        it::runProgram("cd '" + cli.dir.str() + "' && " + c.environment + " HOME='" + cli.home.str() +
                           "' ./kestrune -c '" + kBundledConfig + "' -iDt -Ow -o out.wav " + c.options + " song.kar",
                       &out);
        EXPECT_TRUE(has(out, "\n" + c.lyrics + "\n")) << c.environment << " " << c.options << "\n" << out;
    }
}

// -Ol renders nothing and lists on standard output what the song strikes, and
// whether the instruments can play it: the FreePats patches alone have no
// program 90; the default set, with the General MIDI bank behind them, has.
TEST(Cli, ListingShowsWhatASongUsesAndWhatTheInstrumentsLack) {
    IsolatedCli cli;
    using testsmf::Track;
    const testsmf::Bytes song = testsmf::smf(
        0, 480,
        {Track().program(0, 0, 90).on(0, 0, 60).off(240, 0, 60).program(0, 1, 0).on(0, 1, 64).off(720, 1, 64).on(0, 9, 36).off(
            240, 9, 36).end()});
    const std::string path = cli.dir.file("tiny.mid");
    cli.dir.write("tiny.mid", testsmf::text(song));
    const std::string patches = cli.dir.file("patches.cfg");
    cli.dir.write("patches.cfg", "dir " + std::string(KESTRUNE_SOURCE_DIR) + "/instruments/freepats\nsource freepats.cfg\n");
    std::string out;
    int rc = cli.run("-c '" + patches + "' -Ol '" + path + "' 2>/dev/null; exit $?", &out);
    EXPECT_EQ(rc, 0) << out;
    const std::string expected = "==== " + path +
                                 " ====\n"
                                 "Tonebank 0 0 (start at 0:00, 1 times note on) - loaded\n"
                                 "Tonebank 0 90 (start at 0:00, 1 times note on) - missing\n"
                                 "Drumset 0 36 (start at 0:01, 1 times note on) - loaded\n"
                                 "---- 1 of 3 instruments missing\n";
    EXPECT_EQ(out, expected);

    const std::string config = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
    rc = cli.run("-c '" + config + "' -Ol '" + path + "' 2>/dev/null", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Tonebank 0 90 (start at 0:00, 1 times note on) - loaded\n"), std::string::npos) << out;
    EXPECT_NE(out.find("---- all 3 instruments can be played\n"), std::string::npos) << out;
}

// --jobs converts in worker processes: the files are those a single run
// writes, byte for byte; a broken song fails alone, named in the summary,
// and the exit status says that something failed.
TEST(Cli, JobsConvertLikeOneRunAndNameWhatFailed) {
    IsolatedCli cli;
    using testsmf::Track;
    std::string songs;
    for (int i = 0; i < 5; i++) {
        Track t;
        t.program(0, 0, i * 7).program(0, 1, 40 + i);
        for (int n = 0; n < 6; n++) t.on(0, 0, 48 + n + i).on(0, 1, 60 + n).off(240, 0, 48 + n + i).off(0, 1, 60 + n);
        t.end();
        const std::string name = "song" + std::to_string(i) + ".mid";
        cli.dir.write(name, testsmf::text(testsmf::smf(0, 480, {t})));
        songs += " " + name;
    }
    cli.dir.write("broken.mid", "this is not a song");
    const std::string config = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
    std::string out;
    for (const char *mode : {"w", "F"}) {
        SCOPED_TRACE(mode);
        const std::string ext = mode[0] == 'w' ? ".wav" : ".flac";
        const std::string option = std::string(" -O") + mode;
        // One ordinary run first; its files are moved aside and compared below.
        int rc = cli.run("-c '" + config + "'" + option + songs + " && mkdir -p one && mv *" + ext + " one/", &out);
        ASSERT_EQ(rc, 0) << out;
        rc = cli.run("--jobs 3 -c '" + config + "'" + option + songs + " broken.mid", &out);
        EXPECT_EQ(rc, 1) << out;
        EXPECT_TRUE(has(out, "5 of 6 files converted in")) << out;
        EXPECT_TRUE(has(out, "3 workers")) << out;
        EXPECT_TRUE(has(out, "failed: broken.mid")) << out;
        for (int i = 0; i < 5; i++) {
            const std::string name = "song" + std::to_string(i) + ext;
            std::string diff;
            EXPECT_EQ(it::runProgram("cmp '" + cli.dir.file("one/" + name) + "' '" + cli.dir.file(name) + "'", &diff), 0)
                << name << ": " << diff;
            if (ext == ".flac") {
                EXPECT_EQ(it::runProgram("flac -s -t '" + cli.dir.file(name) + "'", &diff), 0) << name << ": " << diff;
            }
        }
    }
    EXPECT_NE(cli.run("--jobs 2 -Od" + songs, &out), 0);
    EXPECT_TRUE(has(out, "--jobs converts songs to files")) << out;
    EXPECT_EQ(cli.run("--jobs=0 -Ow" + songs, &out), 2);
    EXPECT_EQ(cli.run("--frobnicate -Ow" + songs, &out), 2);
    EXPECT_TRUE(has(out, "unknown option --frobnicate")) << out;
}

// A GS song: after the GS reset a bank select chooses the variation bank 8
// (which the bundled set lacks, so bank 0 stands in), and a drum-part message
// turns the first channel into a drum channel, whose notes are then listed as
// drum-set notes.
TEST(Cli, ListingFollowsBankSelectsAndAGsDrumPart) {
    IsolatedCli cli;
    using testsmf::Track;
    Track t;
    t.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});  // GS reset
    t.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x01, 0x19, 0xF7});  // MIDI channel 1: drum map 1
    t.control(0, 1, 0, 8).program(0, 1, 0).on(0, 1, 60).off(960, 1, 60);
    t.on(0, 0, 36).off(240, 0, 36).on(0, 0, 38).off(480, 0, 38).on(0, 0, 38).off(480, 0, 38).end();
    const std::string path = cli.dir.file("gs.mid");
    cli.dir.write("gs.mid", testsmf::text(testsmf::smf(0, 480, {t})));
    const std::string config = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
    std::string out;
    int rc = cli.run("-c '" + config + "' -Ol '" + path + "' 2>/dev/null; exit $?", &out);
    EXPECT_EQ(rc, 0) << out;
    const std::string expected = "==== " + path +
                                 " ====\n"
                                 "Tonebank 8 0 (start at 0:00, 1 times note on) - falls back to bank 0\n"
                                 "Drumset 0 36 (start at 0:01, 1 times note on) - loaded\n"
                                 "Drumset 0 38 (start at 0:01, 2 times note on) - loaded\n"
                                 "---- all 3 instruments can be played\n";
    EXPECT_EQ(out, expected);
}

// The command writes WAV, raw, FLAC and Ogg Vorbis files at 44.1 kHz unless
// a rate is set; a configuration's opt -s sets it, an -s option after it
// sets it again, and a -x configuration string, read after the options, last
// of all. Sun audio and AIFF keep their own rates, and a host that drives the
// library itself gets the library's own 32 kHz WAV.
TEST(Cli, TheCommandsRateIsADefaultThatConfigurationAndOptionsOverride) {
    IsolatedCli cli;
    using testsmf::Track;
    Track t;
    t.program(0, 0, 0).on(0, 0, 60).off(480, 0, 60).end();
    cli.dir.write("a.mid", testsmf::text(testsmf::smf(0, 480, {t})));
    const std::string config = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
    auto rateOf = [&](const std::string &args, const std::string &file) {
        std::string out;
        EXPECT_EQ(cli.run("-c '" + config + "' " + args + " -o " + file + " a.mid", &out), 0) << out;
        EXPECT_EQ(it::runProgram("soxi -r '" + cli.dir.file(file) + "'", &out), 0) << out;
        return std::atoi(out.c_str());
    };
    EXPECT_EQ(rateOf("-Ow", "x.wav"), 44100);
    EXPECT_EQ(rateOf("-OF", "x.flac"), 44100);
    EXPECT_EQ(rateOf("-Ov", "x.ogg"), 44100);
    EXPECT_EQ(rateOf("-Oa", "x.aiff"), 44100);
    EXPECT_EQ(rateOf("-Ou", "x.au"), 8000);
    // Raw samples: as many as the 44.1 kHz WAV file holds.
    std::string out;
    ASSERT_EQ(cli.run("-c '" + config + "' -Or -o x.raw a.mid", &out), 0) << out;
    ASSERT_EQ(it::runProgram("stat -c %s '" + cli.dir.file("x.raw") + "' '" + cli.dir.file("x.wav") + "'", &out), 0);
    long raw = 0, wav = 0;
    std::istringstream(out) >> raw >> wav;
    EXPECT_EQ(raw, wav - 44);

    cli.home.write(".kestrune.cfg", "opt -s 22050\n");
    EXPECT_EQ(rateOf("-Ow", "x.wav"), 22050) << "the home configuration";
    EXPECT_EQ(rateOf("-OF", "x.flac"), 22050);
    EXPECT_EQ(rateOf("-s 16000 -Ow", "x.wav"), 16000) << "the option after the configuration";
    EXPECT_EQ(rateOf("-x 'opt -s 12000' -s 16000 -Ow", "x.wav"), 12000) << "the -x string, read last";
    cli.home.write(".kestrune.cfg", "\n");
    cli.dir.write("rate.cfg", "opt -s 24000\n");
    EXPECT_EQ(rateOf("-c rate.cfg -Ov", "x.ogg"), 24000) << "a -c configuration";

    it::HostSession s;
    ASSERT_EQ(s.run("kestrune -c " + config + " -Ow -o " + cli.dir.file("host.wav") + " " + cli.dir.file("a.mid")), 0)
        << s.allLogs();
    EXPECT_EQ(it::runProgram("soxi -r '" + cli.dir.file("host.wav") + "'", &out), 0) << out;
    EXPECT_EQ(std::atoi(out.c_str()), 32000) << "the library keeps its own default";
}

// Converting in a terminal, the progress line shows the part done and the
// speed; the engine's end-of-song reports (playing time, notes cut and lost,
// free memory blocks) wait for -iv.
TEST(Cli, AConversionInATerminalShowsThePartDoneAndTheSpeed) {
    IsolatedCli cli;
    using testsmf::Track;
    Track t;
    t.program(0, 0, 0);
    for (int n = 0; n < 8; n++) t.on(0, 0, 60 + n).off(480, 0, 60 + n);
    t.end();
    cli.dir.write("a.mid", testsmf::text(testsmf::smf(0, 480, {t})));
    const std::string config = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
    // script(1) gives the command a terminal.
    auto inTerminal = [&](const std::string &args) {
        std::string out;
        EXPECT_EQ(it::runProgram("cd '" + cli.dir.str() + "' && HOME='" + cli.home.str() + "' script -qec \"./kestrune -c '" +
                                     config + "' " + args + " a.mid\" /dev/null </dev/null",
                                 &out),
                  0)
            << out;
        return out;
    };
    std::string out = inTerminal("-OF -o a.flac");
    EXPECT_TRUE(has(out, "100 %  ")) << out;
    EXPECT_TRUE(has(out, " real time")) << out;
    EXPECT_FALSE(has(out, "voices ")) << out;
    for (const char *report : {"Playing time: ", "Notes cut: ", "Notes lost totally: ", "memory blocks are free"})
        EXPECT_FALSE(has(out, report)) << report << "\n" << out;
    out = inTerminal("-iDv -OF -o a.flac");
    EXPECT_TRUE(has(out, "Notes cut: 0")) << out;
    EXPECT_TRUE(has(out, "Playing time: ")) << out;
}

// Sorting (-iDs) and shuffling (-iDr) reorder the expanded play list in
// place; the list is then freed from its own block whatever its order (this
// ended in "free(): invalid pointer" once the first name had moved).
TEST(Cli, SortedAndShuffledListsPlayAndEndCleanly) {
    IsolatedCli cli;
    using testsmf::Track;
    Track t;
    t.on(0, 0, 60).off(48, 0, 60).end();
    std::string songs;
    for (const char *name : {"d.mid", "b.mid", "c.mid", "a.mid"}) {
        cli.dir.write(name, testsmf::text(testsmf::smf(0, 480, {t})));
        songs += std::string(" ") + name;
    }
    const std::string config = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
    for (const char *order : {"-iDs", "-iDr"}) {
        std::string out;
        int rc = cli.run(std::string(order) + " -c '" + config + "' -Ow -o x.wav" + songs, &out);
        EXPECT_EQ(rc, 0) << order << ": " << out;
    }
}

// An output file that is one of the files the run reads is refused before
// anything is opened, under whatever name it is reached; a per-song output
// that would land on a song of the run is refused too, and the other songs
// are still converted. Every song stays byte for byte as it was.
TEST(Cli, OutputsNeverOverwriteTheSongsTheyAreMadeFrom) {
    IsolatedCli cli;
    using testsmf::Track;
    Track t;
    t.on(0, 0, 60).off(96, 0, 60).end();
    const std::string song = testsmf::text(testsmf::smf(0, 480, {t}));
    const std::string config = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
    struct Case {
        const char *setup;  // shell commands run first in the folder
        const char *args;   // output options and songs
        const char *kept;   // the song that must stay as it was
        const char *message;
    };
    const char *const named = "the output file is one of the files this run reads; not written";
    const char *const perSong = "the output would overwrite a song of this run; not written";
    const Case cases[] = {
        {"", "-Ow -o song.mid song.mid", "song.mid", named},
        {"", "-Or -o ./song.mid song.mid", "song.mid", named},
        {"ln song.mid hard.mid", "-Ow -o hard.mid song.mid", "song.mid", named},
        {"ln -s song.mid link.mid", "-Ow -o link.mid song.mid", "song.mid", named},
        {"ln -s song.mid link.mid", "-Oa -o song.mid link.mid", "song.mid", named},
        {"gzip -c song.mid > t.mid.gz", "-Ow -o t.mid.gz t.mid.gz", "t.mid.gz", named},
        {"cp song.mid x.wav", "-Ow x.wav", "x.wav", perSong},
        {"cp song.mid x.WAV", "-Ow x.WAV", "x.WAV", perSong},
        {"cp song.mid x.au", "-Ou x.au", "x.au", perSong},
        {"cp song.mid x.aiff", "-Oa x.aiff", "x.aiff", perSong},
        {"cp song.mid x.sw", "-Or x.sw", "x.sw", perSong},
        {"", "-OF -o song.mid song.mid", "song.mid", named},
        {"", "-Ov -o song.mid song.mid", "song.mid", named},
        {"cp song.mid x.flac", "-OF x.flac", "x.flac", perSong},
        {"cp song.mid x.ogg", "-Ov x.ogg", "x.ogg", perSong},
        // Last: the song.wav it writes is checked below.
        {"cp song.mid x.wav", "-Ow song.mid x.wav", "x.wav", perSong},
    };
    for (const Case &c : cases) {
        std::string out;
        const std::string here = "cd '" + cli.dir.str() + "' && ";
        ASSERT_EQ(it::runProgram(here + "rm -f *.mid *.gz *.wav *.WAV *.au *.aiff *.sw *.flac *.ogg", &out), 0) << out;
        cli.dir.write("song.mid", song);
        if (*c.setup) {
            ASSERT_EQ(it::runProgram(here + c.setup, &out), 0) << c.setup << ": " << out;
        }
        const std::string before = readFile(cli.dir.file(c.kept));
        int rc = cli.run("-c '" + config + "' " + c.args, &out);
        EXPECT_NE(rc, 0) << c.args << ": " << out;
        EXPECT_TRUE(has(out, c.message)) << c.args << ": " << out;
        EXPECT_EQ(readFile(cli.dir.file(c.kept)), before) << c.args << ": " << c.kept << " was changed";
    }
    // The song before the refused one was converted all the same.
    EXPECT_GT(readFile(cli.dir.file("song.wav")).size(), 44u);
}

// A terminate signal or a break stops the run, not the process: the command
// says so and ends with 128 + the signal number (143, 130), as a shell
// expects; in a conversion, in --jobs, and while playing on ALSA's null
// device (which takes a whole song at once, so the wait for it to play out
// must still look for the break).
TEST(Cli, SignalsStopTheRunWithTheShellsStatus) {
    IsolatedCli cli;
    cli.dir.write("long.mid", longSong(30));
    cli.dir.write("short.mid", longSong(1));
    ScratchDir nullHome{ScratchDir::Stay};
    nullHome.write(".asoundrc", "pcm.!default { type null }\n");
    const std::string config = " -c '" + std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG' ";
    const std::string hasData = "[ $(stat -c %s long.wav 2>/dev/null || echo 0) -gt 4096 ]";
    struct Case {
        const char *signal;
        int status;
        const char *name;
    };
    for (const Case &c : {Case{"TERM", 143, "SIGTERM"}, Case{"INT", 130, "SIGINT"}}) {
        const std::string stopped = std::string("kestrune: stopped by ") + c.name;
        std::string out;
        it::runProgram("rm -f '" + cli.dir.str() + "'/*.wav", &out);
        EXPECT_EQ(runAndSignal(cli, config + "-Ow -o long.wav long.mid", hasData, c.signal, &out), c.status) << out;
        EXPECT_TRUE(has(out, stopped)) << out;
        it::runProgram("rm -f '" + cli.dir.str() + "'/*.wav", &out);
        EXPECT_EQ(runAndSignal(cli, "--jobs 2" + config + "-Ow long.mid long.mid", hasData, c.signal, &out), c.status)
            << out;
        EXPECT_TRUE(has(out, stopped)) << out;
        // The one-minute song is all in the null device at once; the run
        // waits for it to play out, and the signal ends the wait.
        EXPECT_EQ(runAndSignal(cli, "-iDv" + config + "-Od short.mid", "grep -q 'MIDI file: short.mid' run.log",
                               c.signal, &out, nullHome.str()),
                  c.status)
            << out;
        EXPECT_TRUE(has(out, stopped)) << out;
    }
}
