// The kestrune command as a user runs it: messages, exit status, arguments
// with blanks, and the configuration search.
#include <gtest/gtest.h>

#include <string>

#include "../cli/command_line.h"
#include "host_session.h"
#include "support/smf_builder.h"

namespace {

const std::string kBuiltCli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";
const std::string kBuiltLib = std::string(KESTRUNE_BINARY_DIR) + "/src/libkestrune.so";

// A copy of the program in a folder of its own, so that what sits next to it
// (the configuration the standard search looks for) is under the test's control,
// run with an empty home directory.
struct IsolatedCli {
    it::TempDir dir;
    it::TempDir home;
    IsolatedCli() {
        std::string out;
        int rc = it::runProgram("cp '" + kBuiltCli + "' '" + kBuiltLib + "' '" + dir.path() + "/'", &out);
        if (rc != 0) ADD_FAILURE() << out;
    }
    int run(const std::string &args, std::string *out) const {
        return it::runProgram("cd '" + dir.path() + "' && HOME='" + home.path() + "' ./kestrune " + args, out);
    }
};

bool has(const std::string &out, const std::string &text) { return out.find(text) != std::string::npos; }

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
                             cli.dir.path() + "/KESTRUNE.CFG"))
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
    int rc = cli.run("-c '" + patches + "' -Ol '" + path + "' 2>/dev/null", &out);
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
