// The kestrune command as a user runs it: messages, exit status, arguments
// with blanks, and the configuration search.
#include <gtest/gtest.h>

#include <string>

#include "../cli/command_line.h"
#include "common/test_dir.h"
#include "host_session.h"

namespace {

const std::string kBuiltCli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";
const std::string kBuiltLib = std::string(KESTRUNE_BINARY_DIR) + "/src/libkestrune.so";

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
}
