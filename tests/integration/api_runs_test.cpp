// Whole runs through the public header: nothing a command line or a
// configuration says may end the host process.
#include <gtest/gtest.h>

#include "host_session.h"

TEST(ApiRuns, HelpEndsTheRunNotTheProcess) {
    it::TempDir dir;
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
