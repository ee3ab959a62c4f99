// A host steering the player on the real sound device (the scenarios of
// device_scenarios.h). Run by tests/device/run-device-tests.sh, which starts a
// private PulseAudio daemon whose null sink plays in real time
// (KESTRUNE_DEVICE_TEST=pulse: the DeviceSession tests) or leaves no usable
// device (KESTRUNE_DEVICE_TEST=none: the DeviceSessionNoDevice tests). Anywhere
// else they skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "device_scenarios.h"
#include "common/test_dir.h"
#include "device/device_setting.h"
#include "host_session.h"
#include "support/smf_builder.h"

namespace {

const device_scenarios::Api kApi = {kestrunePlay,         kestruneControl,  kestrunePlaying,
                                    kestruneSetOnMessage, kestruneSetOnLog, kestruneGetResult};

void runScenario(device_scenarios::Outcome (*scenario)(const device_scenarios::Api &, const device_scenarios::Env &)) {
    ScratchDir dir{ScratchDir::Stay};
    const device_scenarios::Env env{dir.str(), '/', std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG"};
    const device_scenarios::Outcome o = scenario(kApi, env);
    printf("%s", o.detail.c_str());
    EXPECT_TRUE(o.ok) << o.detail;
}

TEST(DeviceSession, PlaysInRealTime) {
    REQUIRE_DEVICE_SETTING("pulse");
    runScenario(device_scenarios::realTime);
}

TEST(DeviceSession, PauseStopsTheClock) {
    REQUIRE_DEVICE_SETTING("pulse");
    runScenario(device_scenarios::pause);
}

TEST(DeviceSession, SeekToJumps) {
    REQUIRE_DEVICE_SETTING("pulse");
    runScenario(device_scenarios::seekTo);
}

TEST(DeviceSession, QuitEndsTheRunAtOnce) {
    REQUIRE_DEVICE_SETTING("pulse");
    runScenario(device_scenarios::quit);
}

TEST(DeviceSession, NextAndPreviousMoveThroughTheList) {
    REQUIRE_DEVICE_SETTING("pulse");
    runScenario(device_scenarios::nextPrevious);
}

TEST(DeviceSession, VolumeKeyAndTempo) {
    REQUIRE_DEVICE_SETTING("pulse");
    runScenario(device_scenarios::volumeKeyTempo);
}

TEST(DeviceSession, RepeatedRunsThroughTheDevice) {
    REQUIRE_DEVICE_SETTING("pulse");
    runScenario(device_scenarios::repeatedRunsSet);
}

// The command playing on the sound device, stopped by a terminate signal or
// a break: it says so and ends with 128 + the signal number.
TEST(DeviceSession, ASignalStopsTheCommandWithTheShellsStatus) {
    REQUIRE_DEVICE_SETTING("pulse");
    ScratchDir dir{ScratchDir::Stay};
    using testsmf::Track;
    Track t;
    t.program(0, 0, 0).on(0, 0, 60).off(60 * 2 * 480, 0, 60).end();
    dir.write("minute.mid", testsmf::text(testsmf::smf(0, 480, {t})));
    const std::string cli = std::string(KESTRUNE_BINARY_DIR) + "/cli/kestrune";
    const std::string config = std::string(KESTRUNE_BINARY_DIR) + "/cli/KESTRUNE.CFG";
    for (const auto &c : {std::make_pair("TERM", 143), std::make_pair("INT", 130)}) {
        std::string out;
        const int rc = it::runProgram(
            "cd '" + dir.str() + "' && { '" + cli + "' -iDv -c '" + config +
                "' -Od minute.mid > run.log 2>&1 & p=$!; n=0; until grep -q 'MIDI file: minute.mid' run.log; do "
                "n=$((n+1)); [ $n -gt 3000 ] && break; sleep 0.01; done; kill -" +
                c.first + " $p; wait $p; rc=$?; cat run.log; exit $rc; }",
            &out);
        EXPECT_EQ(rc, c.second) << out;
        EXPECT_NE(out.find(std::string("stopped by SIG") + c.first), std::string::npos) << out;
    }
}

TEST(DeviceSessionNoDevice, TheRunEndsWithResultTwo) {
    REQUIRE_DEVICE_SETTING("none");
    runScenario(device_scenarios::noDevice);
}

}  // namespace
