// Which device set-up the device tests run under: tests/device/run-device-tests.sh
// sets KESTRUNE_DEVICE_TEST; anywhere else the tests that need it skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline std::string deviceSetting() {
    const char *v = getenv("KESTRUNE_DEVICE_TEST");
    return v ? v : "";
}

#define REQUIRE_DEVICE_SETTING(want)                                                                  \
    if (deviceSetting() != (want))                                                                    \
    GTEST_SKIP() << "needs KESTRUNE_DEVICE_TEST=" << (want) << ": run through tests/device/run-device-tests.sh"
