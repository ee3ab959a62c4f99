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

#include "device_scenarios.h"
#include "common/test_dir.h"
#include "device/device_setting.h"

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

TEST(DeviceSessionNoDevice, TheRunEndsWithResultTwo) {
    REQUIRE_DEVICE_SETTING("none");
    runScenario(device_scenarios::noDevice);
}

}  // namespace
