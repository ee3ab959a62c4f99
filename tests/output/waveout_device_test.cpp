// The wave-out driver on the real sound device. Run by
// tests/device/run-device-tests.sh, which starts a private PulseAudio daemon
// whose null sink plays in real time and points ALSA's default device at it
// (KESTRUNE_DEVICE_TEST=pulse: the WaveOutDevice tests), or leaves no usable
// device (KESTRUNE_DEVICE_TEST=none: the WaveOutNoDevice tests).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/waveout_playback.h"

namespace {

std::string deviceSetting() {
    const char *v = getenv("KESTRUNE_DEVICE_TEST");
    return v ? v : "";
}

#define REQUIRE_DEVICE_SETTING(want)                                                                  \
    if (deviceSetting() != (want))                                                                    \
    GTEST_SKIP() << "needs KESTRUNE_DEVICE_TEST=" << (want) << ": run through tests/device/run-device-tests.sh"

using device_check::kAtLeast;
using device_check::kAtMost;
constexpr double kSeconds = device_check::kToneSeconds;

TEST(WaveOutDevice, PlaysInRealTime) {
    REQUIRE_DEVICE_SETTING("pulse");
    for (int32_t rate : {44100, 22050}) {
        SCOPED_TRACE(rate);
        device_check::Playback p = device_check::playTone(rate, kSeconds);
        ASSERT_EQ(p.openResult, 0) << (p.errors.empty() ? "" : p.errors[0]);
        EXPECT_TRUE(p.writesOk);
        EXPECT_TRUE(p.errors.empty()) << p.errors[0];
        printf("%d Hz: %.1f s of audio: writes done after %.2f s, played out after %.2f s\n", rate, kSeconds,
               p.writeSeconds, p.totalSeconds);
        EXPECT_GE(p.totalSeconds, kAtLeast);
        EXPECT_LE(p.totalSeconds, kAtMost);
    }
}

TEST(WaveOutDevice, DiscardDropsWhatIsQueued) {
    REQUIRE_DEVICE_SETTING("pulse");
    device_check::Playback p = device_check::playTone(44100, kSeconds, true);
    ASSERT_EQ(p.openResult, 0) << (p.errors.empty() ? "" : p.errors[0]);
    EXPECT_TRUE(p.writesOk);
    EXPECT_TRUE(p.errors.empty()) << p.errors[0];
    printf("discard after %.2f s of writing took %.2f s; closed %.2f s after the discard began\n", p.writeSeconds,
           p.discardSeconds, p.closedAfterDiscardSeconds);
    // Nearly all of the three seconds were still queued: a discard that
    // played them out would take about as long as they last.
    EXPECT_LT(p.discardSeconds, device_check::kDiscardAtMost);
    EXPECT_LT(p.closedAfterDiscardSeconds, device_check::kDiscardAtMost);
}

TEST(WaveOutNoDevice, OpenFails) {
    REQUIRE_DEVICE_SETTING("none");
    device_check::Playback p = device_check::playTone(44100, 0.5);
    EXPECT_EQ(p.openResult, -1);
    ASSERT_EQ(p.errors.size(), 1u);
    EXPECT_TRUE(device_check::isNoDeviceText(p.errors[0])) << p.errors[0];
    printf("open without a device: %s\n", p.errors[0].c_str());
}

}  // namespace
