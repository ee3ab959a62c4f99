// The audio queue and the engine's audio feed in front of it, against a
// simulated device and a simulated clock: set-up figures, -q settings, the
// soft buffer, the play clock, draining and discarding, measuring the device
// queue, the trace wait and the output stage. Time only moves when the feed
// sleeps or a device write blocks, so nothing here waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/settings.h"
#include "core/control.h"
#include "engine/audio_feed.h"
#include "engine/effects.h"
#include "engine/trace_queue.h"
#include "fresh_output_part.h"
#include "log_capture.h"
#include "output/audio_queue.h"
#include "output/output.h"
#include "platform/platform.h"

namespace {

uint64_t gNow = 1000000;  // microseconds
std::vector<uint32_t> gSleeps;

uint64_t fakeNow() { return gNow; }
// A sleep takes at least a millisecond, as a real one takes some time.
void fakeSleep(uint32_t ms) {
    gSleeps.push_back(ms);
    gNow += static_cast<uint64_t>(ms > 0 ? ms : 1) * 1000;
}

// A real-time device with a queue of `capacity` bytes that plays at the
// driver's rate on the simulated clock. A write that does not fit blocks
// (moves the clock on) until it fits or the device has run empty.
struct FakeDevice {
    OutputDriver drv{};
    int64_t capacity = 131072;
    int64_t level = 0;  // bytes queued and not yet played
    uint64_t lastUs = 0;
    std::vector<unsigned char> written;
    std::vector<int32_t> writeSizes;
    std::vector<int32_t> requests;
    int32_t queueSizeAnswer = 131072;  // -1: not answered
    int32_t bucketSizeAnswer = -1;
    bool answersDiscard = true;
    int32_t playedAnswer = -1, fillableAnswer = -1, filledAnswer = -1;

    int64_t bytesPerSecond() const { return static_cast<int64_t>(drv.rate) * encodingFrameBytes(drv.encoding); }
    void play() {
        int64_t bps = bytesPerSecond();
        int64_t consumed = static_cast<int64_t>((gNow - lastUs) * static_cast<uint64_t>(bps) / 1000000);
        if (consumed >= level) {
            level = 0;
            lastUs = gNow;
        } else {
            level -= consumed;
            lastUs += static_cast<uint64_t>(consumed) * 1000000 / static_cast<uint64_t>(bps);
        }
    }
    int32_t write(const char *p, int32_t n) {
        play();
        while (level > 0 && level + n > capacity) {
            int64_t need = level + n - capacity;
            gNow += static_cast<uint64_t>((need * 1000000 + bytesPerSecond() - 1) / bytesPerSecond());
            play();
        }
        level += n;
        written.insert(written.end(), p, p + n);
        writeSizes.push_back(n);
        return n;
    }
    int32_t control(int32_t request, void *arg) {
        requests.push_back(request);
        int32_t *out = static_cast<int32_t *>(arg);
        switch (request) {
        case PM_REQ_DISCARD:
            if (!answersDiscard) return -1;
            level = 0;
            lastUs = gNow;
            return 0;
        case PM_REQ_FLUSH:
            play();
            gNow += static_cast<uint64_t>(level * 1000000 / bytesPerSecond());
            play();
            return 0;
        case PM_REQ_GETQSIZ:
            if (queueSizeAnswer < 0) return -1;
            *out = queueSizeAnswer;
            return 0;
        case PM_REQ_BUCKETSIZE:
            if (bucketSizeAnswer < 0) return -1;
            *out = bucketSizeAnswer;
            return 0;
        case PM_REQ_GETSAMPLES:
            if (playedAnswer < 0) return -1;
            *out = playedAnswer;
            return 0;
        case PM_REQ_GETFILLABLE:
            if (fillableAnswer < 0) return -1;
            *out = fillableAnswer;
            return 0;
        case PM_REQ_GETFILLED:
            if (filledAnswer < 0) return -1;
            *out = filledAnswer;
            return 0;
        default: return -1;
        }
    }
    int count(int32_t request) const { return static_cast<int>(std::count(requests.begin(), requests.end(), request)); }
};

FakeDevice *gDev = nullptr;
int32_t devOpen() { return 0; }
void devClose() {}
int32_t devWrite(const char *p, int32_t n) { return gDev->write(p, n); }
int32_t devControl(int32_t r, void *a) { return gDev->control(r, a); }

// The command poll the feed runs while it drains.
int32_t gPollResult = 0;
AudioFeedPoll gPoll = nullptr;
int32_t fakePoll() { return gPollResult; }

// A trace entry due `frames` after what the listener hears now; it counts its runs.
int gEntryRuns = 0;
void countRun(int32_t) { gEntryRuns++; }
void traceEntryIn(int32_t frames) {
    TraceEntry e{};
    e.time = audiblePosition() + frames;
    e.kind = TRACE_CALL1;
    e.function.call1 = countRun;
    tracePush(&e);
}

class AudioQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedBits = playerSettings().fragmentBits;
        playerSettings().fragmentBits = 12;
        gDev = &dev;
        dev.drv = OutputDriver{44100, ENC_16BIT | ENC_SIGNED, ODF_PCM | ODF_DEVICE_QUEUE, -1, {0, 0, 0, 0, 0},
                               "fake device", 'F', nullptr, devOpen, devClose, devWrite, devControl};
        dev.lastUs = gNow;
        play_mode() = &dev.drv;
        audioQueueClock() = AudioQueueClock{fakeNow, fakeSleep};
        gSleeps.clear();
        gPollResult = 0;
        gPoll = fakePoll;
        gEntryRuns = 0;
        savedTrace = ctl()->trace;
        savedOpened = ctl()->opened;
        ctl()->trace = 0;
        ctl()->opened = 1;  // trace entries run only with the interface open
        traceInit();
        traceSetOffset(0);
    }
    void TearDown() override {
        audioQueueFree();
        traceInit();
        playerSettings().fragmentBits = savedBits;
        ctl()->trace = savedTrace;
        ctl()->opened = savedOpened;
        gDev = nullptr;
    }
    // Queues `frames` frames of a constant value.
    int32_t add(int32_t frames, int32_t value = 1000 << 13) {
        std::vector<int32_t> buf(static_cast<size_t>(frames) * 2, value);
        return audioFeedBlock(buf.data(), frames);
    }
    int32_t flush(int32_t discard) { return audioFeedFlush(discard, gPoll); }
    void setUp(const char *maxText, const char *fillText) {
        audioFeedSetup();
        audioQueueApplyBufferSettings(maxText, fillText);
    }

    FreshOutputPart part;  // the queue, its clock and the selected driver
    FakeDevice dev;
    int32_t savedBits = 12;
    int32_t savedTrace = 0;
    int32_t savedOpened = 0;
};

}  // namespace

TEST_F(AudioQueueTest, WaveOutFigures) {
    // 32 fragments of 16-bit stereo: (32 - 1) x 4096 x 4 bytes of device queue.
    LogCapture log;
    dev.queueSizeAnswer = 507904;
    setUp(nullptr, nullptr);  // "5.0" and "100%"
    AudioQueueInfo info = audioQueueInfo();
    EXPECT_EQ(info.frameSize, 4);
    EXPECT_EQ(info.bucketSize, 16384);
    EXPECT_EQ(info.deviceQueueBytes, 507904);
    EXPECT_EQ(audioQueueDeviceFrames(), 126976);
    EXPECT_EQ(info.bucketCount, 53);              // 5.0 s / 92.9 ms
    EXPECT_EQ(info.fillThreshold, 126976);        // the device queue's duration in frames
    EXPECT_NEAR(info.fillSeconds, 2.879, 0.001);
    EXPECT_TRUE(audioQueueFilling());
    EXPECT_EQ(log.count("Audio device queue size: 507904 bytes"), 1) << log.all();
    EXPECT_EQ(log.count("Write bucket size: 16384 bytes (93 msec)"), 1) << log.all();
}

TEST_F(AudioQueueTest, BufferSettings) {
    dev.queueSizeAnswer = 507904;
    struct Case {
        const char *maxText, *fillText;
        int32_t buckets;
        int64_t threshold;
    } cases[] = {
        {"5.0", "100%", 53, 126976},
        {"200%", "100%", 31, 126976},  // as long as the device queue
        {"50%", "100%", 0, 0},         // no soft buffer: no fill threshold either
        {"100%", "50%", 0, 0},
        {"1.0", "0.5", 10, 22050},
        {"1", "0", 10, 0},
        {"300%", "25%", 62, 31744},
        {"2.5", "2", 26, 88200},
    };
    for (const auto &c : cases) {
        setUp(c.maxText, c.fillText);
        AudioQueueInfo info = audioQueueInfo();
        EXPECT_EQ(info.bucketCount, c.buckets) << c.maxText << "/" << c.fillText;
        EXPECT_EQ(info.fillThreshold, c.threshold) << c.maxText << "/" << c.fillText;
        EXPECT_EQ(audioQueueFilling(), c.threshold > 0);
    }
    EXPECT_DOUBLE_EQ(audioQueueBufferSeconds("50%", true), 0.0);
    EXPECT_NEAR(audioQueueBufferSeconds("150%", true), 126976.0 / 44100 / 2, 1e-9);
    EXPECT_NEAR(audioQueueBufferSeconds("150%", false), 126976.0 / 44100 * 1.5, 1e-9);
    EXPECT_DOUBLE_EQ(audioQueueBufferSeconds("0.25", true), 0.25);
    // Negative arguments keep what was set.
    setUp("1.0", "0.5");
    audioQueueSetSoftBuffer(-1, -1);
    EXPECT_EQ(audioQueueInfo().bucketCount, 10);
    EXPECT_EQ(audioQueueInfo().fillThreshold, 22050);
    audioQueueSetSoftBuffer(2.0, -1);
    EXPECT_EQ(audioQueueInfo().bucketCount, 21);
    EXPECT_EQ(audioQueueInfo().fillThreshold, 22050);
}

TEST_F(AudioQueueTest, FileWriterGetsEveryBlockAtOnce) {
    dev.drv.flags = ODF_PCM;
    dev.drv.encoding = ENC_ULAW | ENC_MONO;
    dev.drv.rate = 8000;
    setUp(nullptr, nullptr);
    EXPECT_EQ(audioQueueInfo().deviceQueueBytes, 0);
    EXPECT_EQ(audioQueueInfo().bucketCount, 0);
    EXPECT_EQ(dev.count(PM_REQ_GETQSIZ), 0);
    EXPECT_FALSE(audioQueueFilling());
    ASSERT_EQ(add(10000, 0), 0);
    // Converted, in pieces of at most one bucket (4096 frames of one byte).
    ASSERT_EQ(dev.written.size(), 10000u);
    EXPECT_EQ(dev.writeSizes, (std::vector<int32_t>{4096, 4096, 1808}));
    EXPECT_TRUE(std::all_of(dev.written.begin(), dev.written.end(), [](unsigned char c) { return c == 0xFF; }));
    EXPECT_EQ(audioQueuePlayedFrames(), -1);
    EXPECT_EQ(audioQueueFramesInDevice(), 0);
    EXPECT_DOUBLE_EQ(audioQueueFillRatio(), 1.0);
    EXPECT_EQ(audioFeedEndOfData(), 0);
    EXPECT_EQ(flush(0), 0);
    EXPECT_EQ(dev.count(PM_REQ_FLUSH), 1);
    EXPECT_TRUE(gSleeps.empty());
}

TEST_F(AudioQueueTest, EventDriverTakesNoSamples) {
    dev.drv.flags = ODF_EVENTS;
    setUp(nullptr, nullptr);
    EXPECT_EQ(add(4096), 0);
    EXPECT_TRUE(dev.written.empty());
}

TEST_F(AudioQueueTest, SoftBufferFillsBeforeFeedingTheDevice) {
    setUp("1.0", "0.5");  // 10 buckets; the device is fed after 22050 frames
    ASSERT_EQ(audioQueueInfo().bucketCount, 10);
    for (int i = 0; i < 5; i++) ASSERT_EQ(add(4096), 0);  // 20480 frames
    EXPECT_TRUE(dev.written.empty());
    EXPECT_TRUE(audioQueueFilling());
    EXPECT_EQ(audioQueueSoftBufferFrames(), 20480);
    ASSERT_EQ(add(4096), 0);  // past the threshold: the full buckets go out first
    EXPECT_FALSE(audioQueueFilling());
    EXPECT_EQ(dev.written.size(), 5u * 16384u);
    EXPECT_EQ(audioQueueSoftBufferFrames(), 4096);
    EXPECT_EQ(audioQueueFramesInDevice(), 20480);
    // The device queue holds 8 buckets; three more fit without blocking.
    for (int i = 0; i < 6; i++) ASSERT_EQ(add(4096), 0);
    EXPECT_EQ(dev.written.size(), 8u * 16384u);
    EXPECT_EQ(audioQueueFramesFillable(), 0);
    EXPECT_DOUBLE_EQ(audioQueueFillRatio(), 1.0);
    EXPECT_EQ(audioQueueSoftBufferFrames(), 4 * 4096);
    EXPECT_TRUE(gSleeps.empty());
    // Half a second later the device has room for five buckets.
    gNow += 500000;
    EXPECT_EQ(audioQueuePlayedFrames(), 22050);
    ASSERT_EQ(audioFeedEndOfData(), 0);  // end of data for now: full buckets to the device
    EXPECT_EQ(dev.written.size(), 12u * 16384u);
    EXPECT_EQ(audioQueueSoftBufferFrames(), 0);
    // Converted bytes are what reached the device.
    EXPECT_EQ(dev.written[0], 1000 & 0xFF);
    EXPECT_EQ(dev.written[1], 1000 >> 8);
}

TEST_F(AudioQueueTest, FullSoftBufferWritesTheHeadBucket) {
    setUp("0.2", "0");  // 2 buckets, no fill threshold
    ASSERT_EQ(audioQueueInfo().bucketCount, 2);
    // More than the device and the soft buffer hold: the writes block (the
    // simulated clock moves on) but everything gets through.
    for (int i = 0; i < 20; i++) ASSERT_EQ(add(4096), 0);
    EXPECT_EQ(dev.written.size() + static_cast<size_t>(audioQueueSoftBufferFrames()) * 4, 20u * 16384u);
    EXPECT_LE(audioQueueSoftBufferFrames(), 2 * 4096);
    EXPECT_GT(gNow, 1000000u);
}

TEST_F(AudioQueueTest, PlayClock) {
    setUp("0", "0");  // no soft buffer: blocks go to the device at once
    ASSERT_EQ(audioQueueInfo().bucketCount, 0);
    const uint64_t t0 = gNow;
    ASSERT_EQ(add(8192), 0);
    EXPECT_EQ(audioQueuePlayedFrames(), 0);
    EXPECT_EQ(audioQueueFramesInDevice(), 8192);
    EXPECT_DOUBLE_EQ(audioQueueFillRatio(), 0.25);
    EXPECT_EQ(audioQueueFramesFillable(), 32768 - 8192);
    gNow = t0 + 100000;  // 4410 frames later
    EXPECT_EQ(audioQueuePlayedFrames(), 4410);
    EXPECT_EQ(audioQueueFramesInDevice(), 8192 - 4410);
    gNow = t0 + 1000000;  // long after the device ran dry
    EXPECT_EQ(audioQueuePlayedFrames(), 8192);
    EXPECT_EQ(audioQueueFramesInDevice(), 0);
    // New frames start playing when they are written, not when the last ones ended.
    ASSERT_EQ(add(4096), 0);
    gNow += 50000;
    EXPECT_EQ(audioQueuePlayedFrames(), 8192 + 2205);
    // A flush starts the clock again.
    ASSERT_EQ(flush(1), 0);
    EXPECT_EQ(audioQueuePlayedFrames(), 0);
}

TEST_F(AudioQueueTest, DriverAnswersWinOverTheClock) {
    setUp("0", "0");
    dev.playedAnswer = 777;
    dev.fillableAnswer = 123;
    dev.filledAnswer = 456;
    ASSERT_EQ(add(4096), 0);
    EXPECT_EQ(audioQueuePlayedFrames(), 777);
    EXPECT_EQ(audioQueueFramesFillable(), 123);
    EXPECT_EQ(audioQueueFramesInDevice(), 456);
    EXPECT_NEAR(audioQueueFillRatio(), 456.0 * 4 / 131072, 1e-12);
    // The clock restarted from the driver's figure.
    dev.playedAnswer = -1;
    gNow += 10000;
    EXPECT_EQ(audioQueuePlayedFrames(), 777);
}

TEST_F(AudioQueueTest, DrainPlaysOutEverything) {
    dev.drv.encoding = ENC_16BIT;  // unsigned: silence is 0x8000, not zero bytes
    setUp("1.0", "0.5");
    for (int i = 0; i < 3; i++) ASSERT_EQ(add(4096), 0);
    ASSERT_EQ(add(100), 0);
    EXPECT_TRUE(dev.written.empty());  // still filling
    ctl()->trace = 1;
    traceEntryIn(1 << 30);  // long after the end of the audio: the drain runs it at its end
    const uint64_t t0 = gNow;
    EXPECT_EQ(flush(0), 0);
    // Every bucket went out, the partial one padded with silence to a whole bucket.
    ASSERT_EQ(dev.written.size(), 4u * 16384u);
    for (size_t i = 3 * 16384 + 400; i < dev.written.size(); i += 2) {
        ASSERT_EQ(dev.written[i], 0x00) << i;
        ASSERT_EQ(dev.written[i + 1], 0x80) << i;
    }
    EXPECT_EQ(dev.count(PM_REQ_OUTPUT_FINISH), 1);
    EXPECT_EQ(dev.count(PM_REQ_FLUSH), 1);
    EXPECT_EQ(dev.count(PM_REQ_DISCARD), 0);
    // The wait slept (on the simulated clock) until about the end of the audio.
    EXPECT_FALSE(gSleeps.empty());
    EXPECT_GE(gNow - t0, uint64_t(4) * 4096 * 1000000 / 44100 - 100000);
    EXPECT_EQ(audioQueueSoftBufferFrames(), 0);
    EXPECT_EQ(audioQueuePlayedFrames(), 0);
    EXPECT_TRUE(audioQueueFilling());  // armed again for the next song
    EXPECT_EQ(gEntryRuns, 1);
    EXPECT_EQ(tracePendingCount(), 0);
}

TEST_F(AudioQueueTest, DiscardDropsTheQueue) {
    setUp("1.0", "0.5");
    for (int i = 0; i < 3; i++) ASSERT_EQ(add(4096), 0);
    ctl()->trace = 1;
    traceEntryIn(100000);  // what was queued for later runs at once
    EXPECT_EQ(flush(1), 0);
    EXPECT_TRUE(dev.written.empty());
    EXPECT_EQ(dev.count(PM_REQ_DISCARD), 1);
    EXPECT_EQ(audioQueueSoftBufferFrames(), 0);
    EXPECT_EQ(gEntryRuns, 1);
    EXPECT_EQ(tracePendingCount(), 0);
    EXPECT_TRUE(gSleeps.empty());
}

TEST_F(AudioQueueTest, RefusedDiscardDrainsInstead) {
    LogCapture log;
    dev.answersDiscard = false;
    setUp("1.0", "0.5");
    for (int i = 0; i < 3; i++) ASSERT_EQ(add(4096), 0);
    EXPECT_EQ(flush(1), 0);
    EXPECT_EQ(log.count("ERROR: Can't discard audio buffer"), 1) << log.all();
    EXPECT_EQ(log.find("ERROR: Can't discard audio buffer")->kind, MSG_ERROR);
    EXPECT_EQ(dev.written.size(), 3u * 16384u);
    EXPECT_EQ(dev.count(PM_REQ_FLUSH), 1);
}

TEST_F(AudioQueueTest, CommandCutsTheDrainShort) {
    setUp("1.0", "0.5");
    for (int i = 0; i < 3; i++) ASSERT_EQ(add(4096), 0);
    gPollResult = CMD_QUIT;
    EXPECT_EQ(flush(0), CMD_QUIT);
    EXPECT_EQ(dev.written.size(), 16384u);  // one bucket, then the poll
    EXPECT_EQ(dev.count(PM_REQ_DISCARD), 1);
    EXPECT_EQ(audioQueueSoftBufferFrames(), 0);
    // A non-terminal command does not stop it.
    gPollResult = CMD_VOLUME_DELTA;
    for (int i = 0; i < 3; i++) ASSERT_EQ(add(4096), 0);
    EXPECT_EQ(flush(0), 0);
}

// A command (a break, say) that comes while the drain waits for a device that
// holds seconds of audio ends the wait: the drain looks for commands between
// short sleeps instead of sleeping to the end of the audio.
TEST_F(AudioQueueTest, CommandDuringTheDrainWaitEndsIt) {
    dev.capacity = int64_t(1) << 30;  // takes everything at once
    dev.queueSizeAnswer = 1 << 30;
    setUp("10.0", "0.1");
    for (int i = 0; i < 40; i++) ASSERT_EQ(add(4096), 0);  // 3.7 s
    static int polls;
    polls = 0;
    gPoll = [] { return ++polls > 3 ? int32_t(CMD_QUIT) : int32_t(0); };  // nothing traced: the wait is a sleep
    const uint64_t t0 = gNow;
    EXPECT_EQ(flush(0), CMD_QUIT);
    EXPECT_LT(gNow - t0, uint64_t(1000000));  // well before the end of the audio
    for (uint32_t ms : gSleeps) EXPECT_LE(ms, 50u);
    EXPECT_EQ(dev.count(PM_REQ_DISCARD), 1);
}

TEST_F(AudioQueueTest, WriteOutWithoutWaiting) {
    setUp("1.0", "0.5");
    ASSERT_EQ(add(5000), 0);
    const uint64_t t0 = gNow;
    EXPECT_EQ(audioFeedWriteOut(gPoll), 0);
    EXPECT_EQ(dev.written.size(), 2u * 16384u);
    EXPECT_EQ(dev.count(PM_REQ_OUTPUT_FINISH), 1);
    EXPECT_EQ(dev.count(PM_REQ_FLUSH), 0);
    EXPECT_EQ(gNow, t0);
    EXPECT_EQ(audioQueueFramesInDevice(), 8192);
}

TEST_F(AudioQueueTest, MeasuresAQueueTheDeviceDoesNotReport) {
    LogCapture log;
    dev.queueSizeAnswer = -1;
    dev.capacity = 8 * 16384;
    setUp(nullptr, nullptr);
    // Eight writes are taken at once, the ninth blocks: 0.9 of eight buckets.
    AudioQueueInfo info = audioQueueInfo();
    EXPECT_EQ(info.deviceQueueBytes, 117964);
    EXPECT_EQ(info.bucketSize, 16384);
    EXPECT_EQ(dev.count(PM_REQ_DISCARD), 1);
    EXPECT_EQ(log.count("Audio device queue size: 117964 bytes"), 1) << log.all();
    EXPECT_EQ(audioQueuePlayedFrames(), 0);
}

TEST_F(AudioQueueTest, MeasurementGivesUpAfterFourTries) {
    LogCapture log;
    dev.queueSizeAnswer = -1;
    dev.capacity = 1000;  // every write blocks
    setUp(nullptr, nullptr);
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(log.count("Retry to estimate audio queue length (" + std::to_string(i) + " times)"), 1) << log.all();
    EXPECT_EQ(log.countContaining("Retry"), 3);
    EXPECT_EQ(log.count("Can't estimate audio queue length"), 1) << log.all();
    EXPECT_EQ(log.find("Can't estimate audio queue length")->level, LV_NOISY);
    AudioQueueInfo info = audioQueueInfo();
    EXPECT_EQ(info.bucketSize, 16384);
    EXPECT_EQ(info.deviceQueueBytes, 32768);
    EXPECT_EQ(dev.count(PM_REQ_DISCARD), 4);
}

TEST_F(AudioQueueTest, TooSmallDeviceQueue) {
    LogCapture log;
    dev.queueSizeAnswer = 20000;
    setUp(nullptr, nullptr);
    EXPECT_EQ(log.count("Warning: Audio buffer is too small."), 1) << log.all();
    EXPECT_EQ(audioQueueInfo().deviceQueueBytes, 0);
    EXPECT_EQ(audioQueueInfo().bucketCount, 0);
    ASSERT_EQ(add(4096), 0);
    EXPECT_EQ(dev.written.size(), 16384u);  // straight to the device
}

TEST_F(AudioQueueTest, BucketSizeFromTheDriver) {
    dev.bucketSizeAnswer = 8190;  // rounded down to whole frames
    setUp("1.0", "0");
    EXPECT_EQ(audioQueueInfo().bucketSize, 8188);
    playerSettings().fragmentBits = 10;
    dev.bucketSizeAnswer = -1;
    setUp("1.0", "0");
    EXPECT_EQ(audioQueueInfo().bucketSize, 4096);
    EXPECT_EQ(audioQueueInfo().bucketCount, 43);
}

TEST_F(AudioQueueTest, TraceWaitWhileTheQueueIsFull) {
    ctl()->trace = 1;
    setUp("0.2", "0");  // 2 buckets
    for (int i = 0; i < 10; i++) ASSERT_EQ(add(4096), 0);  // device (8) and soft buffer (2) full
    EXPECT_TRUE(gSleeps.empty());
    // The next block waits for the next trace entry: 1000 frames = 22.7 ms,
    // and runs it when it is due.
    traceEntryIn(1000);
    ASSERT_EQ(add(4096), 0);
    ASSERT_FALSE(gSleeps.empty());
    EXPECT_EQ(gSleeps.front(), 22u);
    EXPECT_EQ(gEntryRuns, 1);
    // With nothing pending it waits a fifth of the device queue: 6553 frames.
    gSleeps.clear();
    ASSERT_EQ(add(4096), 0);
    ASSERT_FALSE(gSleeps.empty());
    EXPECT_EQ(gSleeps.front(), 148u);
    // With room on the device again there is no wait.
    gSleeps.clear();
    gNow += 200000;
    ASSERT_EQ(add(4096), 0);
    EXPECT_TRUE(gSleeps.empty());
}

// The feed runs the output stage once on every block it hands to a driver
// that takes samples, before the conversion, and resets it with the set-up
// and with every flush, so that a reverb tail does not reach the next song.
TEST_F(AudioQueueTest, OutputStageRunsOnceAndIsReset) {
    struct ReverbMode {
        int32_t saved = playerSettings().reverbMode;
        ~ReverbMode() { playerSettings().reverbMode = saved; }
    } keep;
    playerSettings().reverbMode = 2;  // the whole output through the reverb
    dev.drv.flags = ODF_PCM;        // written at once
    setUp(nullptr, nullptr);
    constexpr int32_t kFrames = 4096;
    std::vector<int32_t> impulse(2 * kFrames, 0);
    impulse[0] = impulse[1] = 1 << 26;
    const std::vector<int32_t> silence(2 * kFrames, 0);
    auto bytesOf = [](std::vector<int32_t> b) {
        const int32_t n = convertSamples(b.data(), kFrames, ENC_16BIT | ENC_SIGNED);
        return std::vector<unsigned char>(reinterpret_cast<unsigned char *>(b.data()),
                                          reinterpret_cast<unsigned char *>(b.data()) + n);
    };
    // The impulse and its tail through the output stage once.
    std::vector<int32_t> once = impulse, tail = silence;
    resetOutputEffects();
    applyOutputEffects(once.data(), kFrames);
    applyOutputEffects(tail.data(), kFrames);
    std::vector<unsigned char> expect = bytesOf(once), expectTail = bytesOf(tail);
    ASSERT_NE(expectTail, bytesOf(silence)) << "the reverb leaves no tail to look for";
    resetOutputEffects();

    auto feed = [&](const std::vector<int32_t> &block) {
        std::vector<int32_t> b = block;
        dev.written.clear();
        EXPECT_EQ(audioFeedBlock(b.data(), kFrames), 0);
        return dev.written;
    };
    EXPECT_EQ(feed(impulse), expect);
    EXPECT_EQ(feed(silence), expectTail);
    feed(impulse);
    EXPECT_EQ(flush(0), 0);
    EXPECT_EQ(feed(silence), bytesOf(silence));  // the flush reset the reverb
    feed(impulse);
    setUp(nullptr, nullptr);
    EXPECT_EQ(feed(silence), bytesOf(silence));  // and so did the set-up

    // A driver that takes no samples gets no output stage either.
    dev.drv.flags = ODF_EVENTS;
    setUp(nullptr, nullptr);
    std::vector<int32_t> b = impulse;
    EXPECT_EQ(audioFeedBlock(b.data(), kFrames), 0);
    EXPECT_EQ(b, impulse);
}

TEST_F(AudioQueueTest, RunStartAndEndUseTheSettings) {
    char maxText[] = "1.0", fillText[] = "0.5";
    char *savedMax = playerSettings().audioBufferMax, *savedFill = playerSettings().audioBufferFill;
    playerSettings().audioBufferMax = maxText;
    playerSettings().audioBufferFill = fillText;
    audioQueueSetupForRun();
    playerSettings().audioBufferMax = savedMax;
    playerSettings().audioBufferFill = savedFill;
    EXPECT_EQ(audioQueueInfo().bucketCount, 10);
    EXPECT_EQ(audioQueueInfo().fillThreshold, 22050);
    EXPECT_EQ(audioQueueFragmentSizeForRun(), 16384);
    EXPECT_EQ(dev.drv.extra[1], 16384);
    ASSERT_EQ(add(4096), 0);
    flush(1);  // a break at the end of the run
    EXPECT_EQ(dev.count(PM_REQ_DISCARD), 1);
    EXPECT_EQ(audioQueueSoftBufferFrames(), 0);
}

TEST(AudioQueueFragments, FragmentSize) {
    struct Case {
        int32_t rate;
        uint32_t enc;
        int32_t bits, expect;
    } cases[] = {
        {44100, ENC_16BIT | ENC_SIGNED, 12, 16384},
        {44100, ENC_16BIT | ENC_SIGNED, 16, 32768},  // at most 0.2 seconds
        {8000, ENC_ULAW | ENC_MONO, 12, 1024},
        {8000, ENC_ULAW | ENC_MONO, 14, 1024},
        {4000, ENC_16BIT | ENC_SIGNED, 12, 2048},
    };
    for (const auto &c : cases) {
        OutputDriver d{};
        d.rate = c.rate;
        d.encoding = c.enc;
        EXPECT_EQ(audioQueueComputeFragmentSize(&d, c.bits), c.expect) << c.rate << " " << c.bits;
        EXPECT_EQ(d.extra[1], c.expect);
    }
}
