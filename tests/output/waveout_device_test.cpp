// The wave-out driver on the real sound device. Run by
// tests/device/run-device-tests.sh, which starts a private PulseAudio daemon
// whose null sink plays in real time and points ALSA's default device at it
// (KESTRUNE_DEVICE_TEST=pulse: the WaveOutDevice tests), starts one that the
// test may end (KESTRUNE_DEVICE_TEST=server-gone, its process id in
// KESTRUNE_SOUND_SERVER_PID: the WaveOutServerGone tests), or leaves no usable
// device (KESTRUNE_DEVICE_TEST=none: the WaveOutNoDevice tests).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/waveout_playback.h"
#include "engine/audio_feed.h"
#include "output/audio_queue.h"
#include "device/device_setting.h"

namespace {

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

// The audio queue in front of the driver, as a song plays: it takes the
// device's queue size from the driver, fills its soft buffer, feeds the
// device and drains it; the drain ends when the device has played it all.
TEST(WaveOutDevice, AudioQueueFeedsTheDevice) {
    REQUIRE_DEVICE_SETTING("pulse");
    OutputDriver *saved = play_mode();
    play_mode() = &waveOutDriver();
    waveOutDriver().rate = 44100;
    waveOutDriver().encoding = ENC_16BIT | ENC_SIGNED;
    waveOutDriver().extra[0] = 32;
    LogCapture log;
    waveOutCreateLock();
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    audioFeedSetup();
    audioQueueApplyBufferSettings(nullptr, nullptr);
    EXPECT_EQ(audioQueueInfo().deviceQueueBytes, 507904);

    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    const int32_t block = 4096;
    std::vector<int32_t> mix(static_cast<size_t>(block) * 2);
    int64_t frames = static_cast<int64_t>(kSeconds * 44100);
    for (int64_t done = 0; done < frames; done += block) {
        // A quiet square wave at full scale 2^28 >> 4.
        for (int32_t i = 0; i < block; i++)
            mix[static_cast<size_t>(2 * i)] = mix[static_cast<size_t>(2 * i + 1)] = ((done + i) / 50 % 2) ? 1 << 24 : -(1 << 24);
        ASSERT_EQ(audioFeedBlock(mix.data(), block), 0);
    }
    ASSERT_EQ(audioFeedEndOfData(), 0);
    EXPECT_EQ(audioFeedFlush(0, nullptr), 0);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    waveOutDriver().closeDriver();
    waveOutDeleteLock();
    audioQueueFree();
    play_mode() = saved;

    printf("audio queue: %.1f s of audio drained after %.2f s\n", kSeconds, seconds);
    EXPECT_TRUE(log.problems().empty()) << log.all();
    EXPECT_GE(seconds, kAtLeast);
    EXPECT_LE(seconds, kAtMost);
}

// The sound server dies while the driver plays: the device hands its buffers
// back and the next write fails with a message, long before the driver's own
// bound for a device that returns nothing; closing does not wait either.
TEST(WaveOutServerGone, WriteFailsAndCloseDoesNotWait) {
    REQUIRE_DEVICE_SETTING("server-gone");
    const char *pid = getenv("KESTRUNE_SOUND_SERVER_PID");
    ASSERT_NE(pid, nullptr);
    LogCapture log;
    waveOutDriver().rate = 44100;
    waveOutDriver().encoding = ENC_16BIT | ENC_SIGNED;
    waveOutDriver().extra[0] = 32;
    waveOutCreateLock();
    ASSERT_EQ(waveOutDriver().openDriver(), 0);

    std::vector<int16_t> piece(4096 * 2, 3000);
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    double killedAt = -1, failedAt = -1;
    // Up to 20 s of audio: the pool holds about 3 s, so later writes wait for
    // the device, and the server is ended while they do.
    for (int i = 0; i < 20 * 44100 / 4096 && failedAt < 0; i++) {
        if (killedAt < 0 && since(start) > 0.5) {
            ASSERT_EQ(system((std::string("kill -KILL ") + pid).c_str()), 0);
            killedAt = since(start);
        }
        if (waveOutDriver().writeSamples(reinterpret_cast<const char *>(piece.data()), 16384) != 0) failedAt = since(start);
    }
    auto closing = Clock::now();
    waveOutDriver().closeDriver();
    double closeSeconds = since(closing);
    waveOutDeleteLock();

    printf("server ended after %.2f s, write failed after %.2f s, close took %.2f s\n", killedAt, failedAt,
           closeSeconds);
    ASSERT_GE(killedAt, 0);
    ASSERT_GE(failedAt, killedAt);
    EXPECT_LT(failedAt - killedAt, 5.0);
    EXPECT_LT(closeSeconds, 2.0);
    EXPECT_EQ(log.problems(), std::vector<std::string>{"waveOutWrite(): no device driver present"});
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
