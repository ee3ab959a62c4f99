// The wave-out driver over a device that lives in the test: opening and its
// messages, the buffer pool, splitting writes, waiting for buffers, closing,
// the control requests and a device that stops handing buffers back.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/control.h"
#include "fresh_output_part.h"
#include "log_capture.h"
#include "output/waveout_driver.h"
#include "waveout_fake_device.h"

namespace {

// Fixture that runs the wave-out driver against a device living in the test. SetUp puts the fake
// in place before a test opens the driver, tests then drive openDriver, writeSamples, control and
// closeDriver and read back what the device recorded. Buffers stay queued until a test completes
// them or a reset returns them, so a test decides when a waiting driver call may go on. TearDown
// closes a driver that a test left open.
class WaveOutPool : public ::testing::Test {
protected:
    // The values are the baseline for every test: 44100 Hz, signed 16-bit stereo and 32 buffers.
    // One buffer then holds 4096 frames of 4 bytes, 16384 bytes, the unit most write sizes below
    // are built from. Tests that need another setting change it before openDriver.
    void SetUp() override {
        FakeWaveDevice::current() = &dev;
        waveOutSetDeviceOps(&FakeWaveDevice::ops());
        waveOutDriver().rate = 44100;
        waveOutDriver().encoding = ENC_16BIT | ENC_SIGNED;
        waveOutDriver().extra[0] = 32;
        // The trace flag lives in the control record and not in the output part, so the fixture
        // saves it and puts it back itself.
        savedTrace = ctl()->trace;
        ctl()->trace = 0;
    }
    // Closing waits for queued buffers, so they are handed back first; resets are allowed to
    // return buffers again because a test may have switched that off. The current device is
    // cleared only after the close, which still calls into it.
    void TearDown() override {
        if (waveOutDriver().fd != -1) {
            dev.resetReturnsBuffers = true;
            dev.completeAll();
            waveOutDriver().closeDriver();
        }
        FakeWaveDevice::current() = nullptr;
        ctl()->trace = savedTrace;
    }

    int32_t write(size_t bytes, char fill = 'a') {
        std::string data(bytes, fill);
        return waveOutDriver().writeSamples(data.data(), static_cast<int32_t>(bytes));
    }
    int32_t queueSize() {
        // The start value of -1 matches no expected size, so a request that answers 0 without
        // filling in the size is noticed.
        int32_t size = -1;
        EXPECT_EQ(waveOutDriver().control(PM_REQ_GETQSIZ, &size), 0);
        return size;
    }

    // Declared first and so destroyed last: the player's own output state comes back after
    // TearDown has closed the driver and the fake device is gone.
    FreshOutputPart part;  // the driver's record and device calls
    FakeWaveDevice dev;
    int32_t savedTrace = 0;
};

// Runs one driver call on a thread of its own, like the play thread that
// blocks in it while the device's thread hands buffers back.
class Background {
public:
    template <class F>
    explicit Background(F f) : thread_([this, f] {
        // The result is stored before done_ is set, and join() reads it only after the thread has
        // ended, so result_ needs no atomic of its own.
        result_ = f();
        done_ = true;
    }) {}
    // A test that leaves early through a failed ASSERT skips join(); destroying a std::thread that
    // is still joinable would end the whole program.
    ~Background() {
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_; }
    int32_t join() {
        thread_.join();
        return result_;
    }

private:
    std::atomic<bool> done_{false};
    int32_t result_ = 0;
    // Must stay the last member: the thread starts while it is being constructed and writes done_
    // and result_, which have to be initialised by then.
    std::thread thread_;
};

// The raised count is written back to the driver's setting. The queue size counts one buffer less
// than the pool, 7 * 16384 = 114688 bytes, yet all eight buffers can be filled without a wait.
TEST_F(WaveOutPool, TooSmallBufferCountIsRaisedToEight) {
    LogCapture log;
    waveOutDriver().extra[0] = 4;
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    EXPECT_EQ(log.texts(MSG_WARNING), std::vector<std::string>{"Too small -B option: 4"});
    EXPECT_EQ(waveOutDriver().extra[0], 8);
    EXPECT_EQ(queueSize(), 7 * 4096 * 4);
    // Eight buffers go to the device without waiting.
    EXPECT_EQ(write(8 * 16384), 0);
    EXPECT_EQ(dev.queuedCount(), 8u);
    EXPECT_EQ(dev.sleepCount(), 0u);
}

TEST_F(WaveOutPool, WriteIsSplitIntoDeviceBuffers) {
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    std::string data(40000, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes. With i * 7 alone each
    // 16384-byte piece would start alike, and swapped pieces would go unnoticed.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_EQ(waveOutDriver().writeSamples(data.data(), static_cast<int32_t>(data.size())), 0);
    // 40000 bytes make two full buffers and a rest of 40000 - 2 * 16384 = 7232. The user values
    // are the pool positions, taken in order from 0.
    EXPECT_EQ(dev.lengths, (std::vector<uint32_t>{16384, 16384, 7232}));
    EXPECT_EQ(dev.users, (std::vector<uintptr_t>{0, 1, 2}));
    EXPECT_EQ(dev.played, data);
    // An empty write succeeds and uses up no buffer.
    EXPECT_EQ(waveOutDriver().writeSamples(data.data(), 0), 0);
    EXPECT_EQ(dev.lengths.size(), 3u);
}

TEST_F(WaveOutPool, FullPoolWaitsUntilTheDeviceReturnsABuffer) {
    for (int trace : {0, 1}) {
        SCOPED_TRACE(trace);
        // The second round checks the first sleep it sees, so the sleeps of the round before must
        // be gone.
        dev.sleeps.clear();
        ctl()->trace = trace;
        waveOutDriver().extra[0] = 8;
        ASSERT_EQ(waveOutDriver().openDriver(), 0);
        ASSERT_EQ(write(8 * 16384), 0);
        Background w([this] { return write(1000, 'z'); });
        // Two sleeps show that the ninth write went round its waiting loop and still found no
        // buffer. After one buffer is completed, seven remain queued and the late write makes
        // eight again.
        ASSERT_TRUE(dev.waitUntil([&] { return dev.sleeps.size() >= 2; }));
        EXPECT_FALSE(w.done());
        dev.complete(1);
        EXPECT_EQ(w.join(), 0);
        EXPECT_EQ(dev.queuedCount(), 8u);
        EXPECT_EQ(dev.lengths.back(), 1000u);
        // W = 4096 frames of 4 bytes at 44100 Hz in milliseconds; no wait while tracing.
        EXPECT_EQ(dev.sleeps.front(), trace ? 0u : 371u);
        dev.completeAll();
        waveOutDriver().closeDriver();
    }
}

// The expected size is (buffers - 1) * 4096 * bytes per frame. For 32 buffers of 16-bit stereo
// that is 31 * 4096 * 4 = 507904; u-law input is opened as 8-bit, so 100 stereo buffers give 99 *
// 4096 * 2.
TEST_F(WaveOutPool, QueueSizeRequest) {
    struct Case {
        int32_t buffers;
        uint32_t encoding;
        int32_t expected;
    } cases[] = {
        {32, ENC_16BIT | ENC_SIGNED, 507904},
        {32, ENC_16BIT | ENC_SIGNED | ENC_MONO, 31 * 4096 * 2},
        {8, ENC_MONO, 7 * 4096},
        {100, ENC_ULAW, 99 * 4096 * 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        waveOutDriver().extra[0] = c.buffers;
        waveOutDriver().encoding = c.encoding;
        ASSERT_EQ(waveOutDriver().openDriver(), 0);
        EXPECT_EQ(queueSize(), c.expected);
        waveOutDriver().closeDriver();
    }
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    int32_t out = 0;
    // The driver is open here, so the -1 comes from the request number itself and not from a
    // closed device.
    for (int32_t req : {0, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}) EXPECT_EQ(waveOutDriver().control(req, &out), -1) << req;
}

TEST_F(WaveOutPool, CloseWaitsForEveryQueuedBuffer) {
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    ASSERT_EQ(write(3 * 16384), 0);
    Background c([] {
        waveOutDriver().closeDriver();
        return 0;
    });
    ASSERT_TRUE(dev.waitUntil([&] { return dev.sleeps.size() >= 1; }));
    dev.complete(2);
    size_t looks = dev.sleepCount();
    // The first new sleep may have been decided on before the two buffers came back. Waiting for a
    // second one ensures that close looked again, with one buffer still out, and kept waiting.
    ASSERT_TRUE(dev.waitUntil([&] { return dev.sleeps.size() > looks + 1; }));
    EXPECT_FALSE(c.done());
    EXPECT_EQ(dev.closes, 0);
    dev.complete(1);
    c.join();
    EXPECT_EQ(waveOutDriver().fd, -1);
    EXPECT_EQ(dev.closes, 1);
    // The driver never asked the device to close while it still held a buffer.
    EXPECT_EQ(dev.refusedCloses, 0);
    EXPECT_EQ(dev.sleeps.front(), 371u);
    // Every header was unprepared before its memory went away.
    EXPECT_EQ(dev.unprepares, dev.prepares);
}

// A completed buffer keeps its prepared header until the pool hands it out again or the driver
// closes. Eight writes and one more make 9 prepares; the reuse unprepares one header and the close
// the other eight.
TEST_F(WaveOutPool, ReturnedBufferIsUnpreparedWhenTakenAgain) {
    waveOutDriver().extra[0] = 8;
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    ASSERT_EQ(write(8 * 16384), 0);
    dev.completeAll();
    EXPECT_EQ(dev.unprepares, 0);
    ASSERT_EQ(write(100), 0);
    EXPECT_EQ(dev.unprepares, 1);
    EXPECT_EQ(dev.prepares, 9);
    dev.completeAll();
    waveOutDriver().closeDriver();
    EXPECT_EQ(dev.unprepares, 9);
}

TEST_F(WaveOutPool, CallbackOnlyReturnsBuffers) {
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    LogCapture log;
    dev.callback(dev.context, platform::WAVE_MSG_OPEN, nullptr);
    dev.callback(dev.context, platform::WAVE_MSG_CLOSE, nullptr);
    dev.callback(dev.context, 0x3FF, nullptr);
    platform::WaveBuffer stranger{};
    // 999 lies outside the pool of 32, so the callback has to ignore this buffer instead of adding
    // it to the free ones.
    stranger.user = 999;
    dev.callback(dev.context, platform::WAVE_MSG_DONE, &stranger);
    EXPECT_TRUE(log.lines().empty());
    // The pool is intact: exactly 32 buffers before the first wait.
    ASSERT_EQ(write(32 * 16384), 0);
    EXPECT_EQ(dev.sleepCount(), 0u);
    EXPECT_EQ(dev.queuedCount(), 32u);
}

TEST_F(WaveOutPool, StalledDeviceFailsTheWriteAfterTheBound) {
    waveOutDriver().extra[0] = 8;
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    uint32_t limit = waveOutStallLimitMs();
    EXPECT_GE(limit, 10000u);
    // The fake clock advances by what the driver sleeps, so the bound of at least ten seconds
    // passes without the test really waiting.
    dev.clockRunsWithSleeps = true;
    uint32_t start = dev.clock;
    LogCapture log;
    // Eight buffers fill the pool and the ninth finds none free, so the call fails only after the
    // whole bound has passed on the fake clock.
    EXPECT_EQ(write(9 * 16384), -1);
    EXPECT_GE(dev.clock - start, limit);
    EXPECT_LT(dev.clock - start, limit + 1000);
    EXPECT_EQ(dev.resets, 1);
    auto errors = log.texts(MSG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Audio device returned no buffer for"), std::string::npos) << errors[0];
    // The reset gave every buffer back: closing does not wait.
    size_t looks = dev.sleepCount();
    waveOutDriver().closeDriver();
    EXPECT_EQ(dev.sleepCount(), looks);
    EXPECT_EQ(dev.closes, 1);
}

TEST_F(WaveOutPool, StalledDeviceDoesNotHoldCloseForever) {
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    ASSERT_EQ(write(2 * 16384), 0);
    dev.clockRunsWithSleeps = true;
    // Even the reset brings nothing back, so close has to give up on its buffers: it reports the
    // stall, the two buffers kept and the refused device close, in that order, and still marks the
    // driver closed.
    dev.resetReturnsBuffers = false;
    LogCapture log;
    waveOutDriver().closeDriver();
    EXPECT_EQ(waveOutDriver().fd, -1);
    EXPECT_EQ(dev.resets, 1);
    EXPECT_EQ(dev.refusedCloses, 1);
    auto errors = log.texts(MSG_ERROR);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("Audio device returned no buffer for"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1], "Audio device kept 2 buffers at close");
    EXPECT_EQ(errors[2], "waveOutClose(): still something playing");
    // The kept buffers stay valid for the device; a late return harms nothing,
    // and the driver opens again with a pool of its own.
    dev.completeAll();
    dev.clockRunsWithSleeps = false;
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    ASSERT_EQ(write(100), 0);
    EXPECT_EQ(dev.users.back(), 0u);
}

TEST_F(WaveOutPool, OpenReportsTheDeviceAndSetsTheFormat) {
    dev.caps.manufacturerId = 1;
    dev.caps.productId = 2;
    dev.caps.driverVersion = 0x0501;
    snprintf(dev.caps.productName, sizeof dev.caps.productName, "Fake Wave Out");
    dev.caps.formats = 0xFFFFF;
    dev.caps.channels = 2;
    dev.caps.support = 0x2C;
    LogCapture log;
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    EXPECT_EQ(log.texts(MSG_INFO, LV_DEBUG),
              (std::vector<std::string>{"Device ID: 3", "Manufacture ID: 1", "Product ID: 2", "Driver version: 1281",
                                        "Product name: Fake Wave Out", "Formats supported: 0x000FFFFF",
                                        "Max. channels: 2", "Supported features: 0x0000002C"}));
    EXPECT_EQ(dev.format.channels, 2);
    EXPECT_EQ(dev.format.rate, 44100);
    EXPECT_EQ(dev.format.bitsPerSample, 16);
}

// 16-bit output always becomes signed with no byte swap; everything else becomes plain unsigned
// 8-bit, with u-law, A-law and the signed flag dropped. Only the mono flag passes through
// unchanged. The result is written back to the driver's encoding, without a warning.
TEST_F(WaveOutPool, EncodingIsAdjustedToWhatTheDeviceTakes) {
    struct Case {
        uint32_t in, out;
        int channels, bits;
    } cases[] = {
        {ENC_16BIT | ENC_SIGNED, ENC_16BIT | ENC_SIGNED, 2, 16},
        {ENC_16BIT | ENC_BYTESWAP, ENC_16BIT | ENC_SIGNED, 2, 16},
        {ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP | ENC_MONO, ENC_16BIT | ENC_SIGNED | ENC_MONO, 1, 16},
        {ENC_ULAW | ENC_MONO, ENC_MONO, 1, 8},
        {ENC_ALAW, 0, 2, 8},
        {ENC_SIGNED, 0, 2, 8},
    };
    LogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        waveOutDriver().encoding = c.in;
        ASSERT_EQ(waveOutDriver().openDriver(), 0);
        EXPECT_EQ(waveOutDriver().encoding, c.out);
        EXPECT_EQ(dev.format.channels, c.channels);
        EXPECT_EQ(dev.format.bitsPerSample, c.bits);
        waveOutDriver().closeDriver();
    }
    EXPECT_TRUE(log.texts(MSG_WARNING).empty());
}

// With no device the driver stops before it tries to open one, and a write on the closed driver
// fails.
TEST_F(WaveOutPool, NoDevicesPresent) {
    dev.deviceCount = 0;
    LogCapture log;
    EXPECT_EQ(waveOutDriver().openDriver(), -1);
    EXPECT_EQ(log.texts(MSG_ERROR), std::vector<std::string>{"No audio devices present!"});
    EXPECT_EQ(dev.opens, 0);
    EXPECT_EQ(waveOutDriver().fd, -1);
    EXPECT_EQ(waveOutDriver().writeSamples("ab", 2), -1);
}

// The message names the adjusted encoding, so u-law appears as unsigned 8bit. Result 40 lies in
// the wave range that starts at 32 and has no text of its own, hence error 40 - 32 = 8.
TEST_F(WaveOutPool, OpenFailureNamesTheFormat) {
    struct Case {
        uint32_t encoding;
        int32_t rate;
        int result;
        const char *text;
    } cases[] = {
        {ENC_16BIT | ENC_SIGNED, 44100, 32,
         "Can't open audio device: encoding=<16bit>, rate=<44100>, ch=<2>: unsupported wave format"},
        {ENC_ULAW | ENC_MONO, 8000, 4,
         "Can't open audio device: encoding=<unsigned 8bit (mono)>, rate=<8000>, ch=<1>: device already allocated"},
        {ENC_16BIT | ENC_MONO, 22050, 40,
         "Can't open audio device: encoding=<16bit (mono)>, rate=<22050>, ch=<1>: Unknown wave error 8"},
    };
    for (const Case &c : cases) {
        dev.openResult = c.result;
        waveOutDriver().encoding = c.encoding;
        waveOutDriver().rate = c.rate;
        // A capture for each case, so that each sees only its own message.
        LogCapture log;
        EXPECT_EQ(waveOutDriver().openDriver(), -1);
        EXPECT_EQ(log.texts(MSG_ERROR), std::vector<std::string>{c.text});
        EXPECT_EQ(waveOutDriver().fd, -1);
    }
}

TEST_F(WaveOutPool, PrepareAndWriteFailuresFailTheWrite) {
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    {
        LogCapture log;
        dev.prepareResult = 7;
        // 20000 bytes need two buffers, yet one message is logged: the first failure ends the
        // write.
        EXPECT_EQ(write(20000), -1);
        EXPECT_EQ(log.texts(MSG_ERROR), std::vector<std::string>{"waveOutPrepareHeader(): memory allocation error"});
    }
    {
        LogCapture log;
        dev.prepareResult = 0;
        dev.writeResult = 5;
        EXPECT_EQ(write(20000), -1);
        EXPECT_EQ(log.texts(MSG_ERROR), std::vector<std::string>{"waveOutWrite(): device handle is invalid"});
    }
    // A buffer that never reached the device is not waited for.
    waveOutDriver().closeDriver();
    EXPECT_EQ(dev.sleepCount(), 0u);
    EXPECT_EQ(dev.closes, 1);
}

// The reset hands all three buffers back at once, so the close inside the request does not sleep.
// The second open starts a new pool, which is why the next write uses buffer 0 again.
TEST_F(WaveOutPool, DiscardResetsAndOpensAgain) {
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    ASSERT_EQ(write(3 * 16384), 0);
    EXPECT_EQ(waveOutDriver().control(PM_REQ_DISCARD, nullptr), 0);
    EXPECT_EQ(dev.resets, 1);
    EXPECT_EQ(dev.closes, 1);
    EXPECT_EQ(dev.opens, 2);
    EXPECT_EQ(dev.queuedCount(), 0u);
    EXPECT_EQ(dev.sleepCount(), 0u);
    EXPECT_NE(waveOutDriver().fd, -1);
    ASSERT_EQ(write(10), 0);
    EXPECT_EQ(dev.users.back(), 0u);
}

// Unlike a discard, this request lets the device finish: it sleeps until the buffers are back and
// never resets, then closes and opens again.
TEST_F(WaveOutPool, PlayOutWaitsForTheDeviceAndOpensAgain) {
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    ASSERT_EQ(write(2 * 16384), 0);
    Background f([] { return waveOutDriver().control(PM_REQ_FLUSH, nullptr); });
    ASSERT_TRUE(dev.waitUntil([&] { return dev.sleeps.size() >= 1; }));
    EXPECT_FALSE(f.done());
    dev.completeAll();
    EXPECT_EQ(f.join(), 0);
    EXPECT_EQ(dev.resets, 0);
    EXPECT_EQ(dev.closes, 1);
    EXPECT_EQ(dev.opens, 2);
    EXPECT_NE(waveOutDriver().fd, -1);
}

TEST_F(WaveOutPool, ReopenFailureAfterDiscardLeavesTheDriverClosed) {
    ASSERT_EQ(waveOutDriver().openDriver(), 0);
    // Set after the first open, so only the reopening inside the discard fails. The device is
    // already closed by then, and later writes return -1.
    dev.openResult = 6;
    LogCapture log;
    EXPECT_EQ(waveOutDriver().control(PM_REQ_DISCARD, nullptr), -1);
    EXPECT_EQ(waveOutDriver().fd, -1);
    EXPECT_EQ(write(10), -1);
}

// Codes below 32 are general errors, and one without a text is shown as it is, negative ones
// included. From 32 on they are wave errors, and an unknown one is counted from 32: 36 gives 4 and
// 1000 gives 968.
TEST(WaveOutErrorText, NamesEveryCode) {
    struct Case {
        int code;
        const char *text;
    } cases[] = {
        {0, "no error"},
        {1, "unspecified error"},
        {2, "device ID out of range"},
        {3, "driver failed enable"},
        {4, "device already allocated"},
        {5, "device handle is invalid"},
        {6, "no device driver present"},
        {7, "memory allocation error"},
        {8, "function isn't supported"},
        {9, "error value out of range"},
        {10, "invalid flag passed"},
        {11, "invalid parameter passed"},
        {12, "handle being used"},
        {13, "Unknown multimedia error 13"},
        {31, "Unknown multimedia error 31"},
        {-1, "Unknown multimedia error -1"},
        {32, "unsupported wave format"},
        {33, "still something playing"},
        {34, "header not prepared"},
        {35, "device is synchronous"},
        {36, "Unknown wave error 4"},
        {1000, "Unknown wave error 968"},
    };
    for (const Case &c : cases) {
        char buf[48];
        EXPECT_STREQ(waveOutErrorText(c.code, buf, sizeof buf), c.text) << c.code;
    }
}

}  // namespace
