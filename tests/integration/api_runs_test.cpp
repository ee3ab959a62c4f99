// Whole runs through the public header: nothing a command line or a
// configuration says may end the host process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/test_dir.h"
#include "host_session.h"

namespace {
const std::string kDemo = std::string(KESTRUNE_SOURCE_DIR) + "/examples/demo.mid";
}  // namespace

TEST(ApiRuns, HelpEndsTheRunNotTheProcess) {
    ScratchDir dir{ScratchDir::Stay};
    dir.write("k.cfg", "opt -h\n");
    it::HostSession s;
    EXPECT_EQ(s.run("kestrune -h"), 0);
    EXPECT_GE(s.run("kestrune -c " + dir.file("k.cfg") + " x.mid"), 0);
    // Still here, and the library takes the next run.
    EXPECT_EQ(s.run("kestrune"), 0);
}

TEST(ApiRuns, StartUpFailureIsReportedAsAResult) {
    it::HostSession s;
    int r = s.run("kestrune -A 900 x.mid");
    EXPECT_EQ(r, 1) << s.allLogs();
    EXPECT_EQ(kestrunePlaying(), 0u);
}

TEST(ApiRuns, TheSameCommandLineMeansTheSameInEveryRun) {
    // -i letters toggle (t) and count (v, q): each run starts from the same
    // interface options, so tracing is on in both runs.
    ScratchDir dir{ScratchDir::Stay};
    for (int run = 0; run < 2; run++) {
        it::HostSession s;
        EXPECT_EQ(s.run("kestrune -iDt -x \"#\" -Or -o " + dir.file("a.raw") + " " + kDemo), 0) << s.allLogs();
        EXPECT_EQ(s.texts(KESTRUNE_MSG_TOTAL_TIME).size(), 1u) << "run " << run;
        EXPECT_FALSE(s.texts(KESTRUNE_MSG_CURRENT_TIME).empty()) << "run " << run;
    }
}

TEST(ApiRuns, PreviousLaterInASongPlaysItAgain) {
    ScratchDir dir{ScratchDir::Stay};
    std::string copy;
    ASSERT_EQ(it::runProgram("cp '" + kDemo + "' '" + dir.file("b.mid") + "'", &copy), 0);
    it::HostSession s;
    bool posted = false;
    it::HostSession::onEachMessage() = [&](const it::Message &m) {
        if (m.number == KESTRUNE_MSG_CURRENT_TIME && !posted && std::atoi(m.text.c_str()) >= 3) {
            posted = true;
            kestruneControl(KESTRUNE_CMD_PREVIOUS, 0);
        }
    };
    EXPECT_EQ(s.run("kestrune -iDt -x \"#\" -Or -o " + dir.file("a.raw") + " " + kDemo + " " + dir.file("b.mid")), 0);
    EXPECT_TRUE(posted);
    EXPECT_EQ(s.texts(KESTRUNE_MSG_FILE_NAME), (std::vector<std::string>{kDemo, kDemo, dir.file("b.mid")}));
}
