// Test support for the player commands: whole songs through the play driver
// into a test driver that captures what it is given, with host commands
// delivered at chosen render positions. The driver is either a file (the
// heard position is unknown) or a device whose listener is a chosen number
// of frames behind what it was given. Nothing here sleeps: the pause and the
// audio queue run on a simulated clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/commands.h"
#include "engine/engine_parts.h"
#include "engine/play_driver.h"
#include "engine/polyphony.h"
#include "engine/seek.h"
#include "engine/trace_queue.h"
#include "engine_fixture.h"
#include "output/audio_queue.h"

namespace commandstest {

constexpr int32_t kRate = 44100;

struct Script {
    int32_t atSample;  // delivered once the render position reaches it
    int32_t code;
    int32_t value;
    int32_t afterSleeps = 0;  // ... and the pause has slept this often
    bool sent = false;
};

struct TestDevice {
    std::vector<int16_t> samples;  // everything written, interleaved
    int64_t framesSinceDiscard = 0;
    int32_t lagFrames = 0;  // how far the listener is behind the writes
    bool finished = false;  // told that writing is complete: all of it is heard
    int discards = 0;
    bool acceptsRate = true;
    std::vector<int32_t> rateRequests;
    // A device like the wave-out one, which tells neither what was heard nor
    // how full it is: it holds kQueueFrames and plays them in real time on the
    // simulated clock, starting `startDelayUs` after the first write; a write
    // that does not fit waits (the clock moves on).
    bool tellsPosition = true;
    uint64_t startDelayUs = 0;
    uint64_t startsAtUs = 0;  // 0: nothing written yet
    uint64_t playedUpToUs = 0;
    int64_t level = 0;  // frames in the device
};
constexpr int64_t kQueueFrames = 65536;

inline TestDevice &device() {
    static TestDevice d;
    return d;
}
inline std::vector<Script> &script() {
    static std::vector<Script> s;
    return s;
}
inline int &sleeps() {
    static int n = 0;
    return n;
}
inline uint64_t &clockUs() {
    static uint64_t t = 1000000;
    return t;
}

inline uint64_t &clockUs();
// Plays what the device holds up to the current time.
inline void devicePlay() {
    TestDevice &d = device();
    const uint64_t now = clockUs();
    if (!d.startsAtUs || now <= d.startsAtUs) return;
    const uint64_t from = d.playedUpToUs > d.startsAtUs ? d.playedUpToUs : d.startsAtUs;
    if (now <= from) return;
    const int64_t frames = static_cast<int64_t>((now - from) * static_cast<uint64_t>(kRate) / 1000000);
    d.level = frames >= d.level ? 0 : d.level - frames;
    d.playedUpToUs = now;
}
inline int32_t deviceOpen() { return 0; }
inline void deviceClose() {}
inline int32_t deviceWrite(const char *bytes, int32_t n) {
    TestDevice &d = device();
    if (!d.tellsPosition) {
        if (!d.startsAtUs) d.startsAtUs = clockUs() + d.startDelayUs;
        devicePlay();
        const int64_t frames = n / 4;
        while (d.level + frames > kQueueFrames) {
            if (clockUs() < d.startsAtUs) clockUs() = d.startsAtUs;
            clockUs() += static_cast<uint64_t>((d.level + frames - kQueueFrames) * 1000000 / kRate + 1);
            devicePlay();
        }
        d.level += frames;
    }
    const int16_t *p = reinterpret_cast<const int16_t *>(bytes);
    d.samples.insert(d.samples.end(), p, p + n / 2);
    d.framesSinceDiscard += n / 4;
    d.finished = false;
    return n;
}
inline int32_t heardFrames() {
    TestDevice &d = device();
    if (d.finished) return static_cast<int32_t>(d.framesSinceDiscard);
    int64_t h = d.framesSinceDiscard - d.lagFrames;
    return h < 0 ? 0 : static_cast<int32_t>(h);
}
// The device: answers the play position and the queue's size and fill.
inline int32_t deviceControl(int32_t request, void *arg) {
    TestDevice &d = device();
    int32_t *out = static_cast<int32_t *>(arg);
    switch (request) {
    case PM_REQ_DISCARD:
        d.discards++;
        d.framesSinceDiscard = 0;
        d.level = 0;
        return 0;
    case PM_REQ_FLUSH:
        d.framesSinceDiscard = 0;
        devicePlay();
        clockUs() += static_cast<uint64_t>(d.level * 1000000 / kRate);
        d.level = 0;
        return 0;
    case PM_REQ_OUTPUT_FINISH:
        d.finished = true;
        return 0;
    case PM_REQ_GETQSIZ:
        *out = static_cast<int32_t>(kQueueFrames * 4);
        return 0;
    case PM_REQ_GETSAMPLES:
        if (!d.tellsPosition) return -1;
        *out = heardFrames();
        return 0;
    case PM_REQ_GETFILLED:
        if (!d.tellsPosition) return -1;
        *out = static_cast<int32_t>(d.framesSinceDiscard) - heardFrames();
        return 0;
    case PM_REQ_RATE:
        d.rateRequests.push_back(*out);
        return d.acceptsRate ? 0 : -1;
    default:
        return -1;
    }
}
// A file: takes everything, tells nothing about what was heard.
inline int32_t fileControl(int32_t request, void *arg) {
    TestDevice &d = device();
    if (request == PM_REQ_DISCARD) {
        d.discards++;
        return 0;
    }
    if (request == PM_REQ_RATE) {
        d.rateRequests.push_back(*static_cast<int32_t *>(arg));
        return d.acceptsRate ? 0 : -1;
    }
    return -1;
}

inline int32_t scriptedRead(int32_t *value) {
    for (Script &s : script()) {
        if (s.sent) continue;
        if (engineParts().playState.currentSample < s.atSample || sleeps() < s.afterSleeps) return CMD_NONE;
        s.sent = true;
        *value = s.value;
        return s.code;
    }
    return CMD_NONE;
}

// A sleep of 0 ms still yields the processor for a moment.
inline void countingSleep(uint32_t ms) {
    sleeps()++;
    clockUs() += ms > 0 ? static_cast<uint64_t>(ms) * 1000 : 100;
}
// Time passes a little whenever the queue looks at the clock, as it does
// while it works.
inline uint64_t fakeNow() { return clockUs() += 20; }

class CommandsTest : public enginetest::EngineTest {
protected:
    OutputDriver out{kRate, ENC_16BIT | ENC_SIGNED, ODF_PCM, 0, {0, 0, 0, 0, 0}, "commands test", 'C', nullptr,
                     deviceOpen, deviceClose, deviceWrite, fileControl};
    AudioQueueClock savedClock{};
    PlayerCommandsClock savedSleep{};
    OutputDriver *savedMode = nullptr;
    std::vector<SeqEvent> song;

    void SetUp() override {
        savedMode = play_mode();
        savedClock = audioQueueClock();
        savedSleep = engineParts().playerCommandsClock;
        EngineTest::SetUp();
        useDriver(false);
    }
    void TearDown() override {
        engineParts().playDriver.paused = 0;
        engineParts().playDriver.songFromStdin = false;
        setPendingOutputDriver(nullptr);
        traceInit();
        EngineTest::TearDown();
        play_mode() = savedMode;
        audioQueueSetup();
        audioQueueClock() = savedClock;
        engineParts().playerCommandsClock = savedSleep;
    }

    // A fresh engine playing into the test driver, as a file or a device.
    void useDriver(bool asDevice, int32_t lagFrames = 0) {
        resetEngine();
        device() = TestDevice{};
        device().lagFrames = lagFrames;
        script().clear();
        sleeps() = 0;
        out.flags = asDevice ? ODF_PCM | ODF_DEVICE_QUEUE : ODF_PCM;
        out.control = asDevice ? deviceControl : fileControl;
        out.rate = kRate;
        play_mode() = &out;
        refreshEngineOutput();
        audioQueueClock() = AudioQueueClock{fakeNow, countingSleep};
        engineParts().playerCommandsClock = PlayerCommandsClock{countingSleep};
        throughPlayDriver = true;
        // The commands are checked on the dry song: a reverb tail would blur
        // pitch and level measurements, and every flush empties it.
        engineParts().engineState.reverbBypassed = true;
        iface.read = scriptedRead;
        engineParts().playDriver = PlayDriverState{};
        engineParts().polyphonyState = PolyphonyState{};
        audioQueueSetup();
        audioQueueSetSoftBuffer(0, 0);
        traceInit();
        song.clear();
    }
public:
    void event(int32_t at, uint8_t code, int ch = 0, int d1 = 0, int d2 = 0) {
        song.push_back(
            SeqEvent{at, code, static_cast<uint8_t>(ch), static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)});
    }
    void command(int32_t at, int32_t code, int32_t value = 0, int32_t afterSleeps = 0) {
        script().push_back(Script{at, code, value, afterSleeps});
    }
    // Plays the song (ME_EOT added at `eotAt`) and returns its result.
    int32_t play(int32_t eotAt) {
        event(eotAt, ME_EOT);
        std::stable_sort(song.begin(), song.end(), [](const SeqEvent &a, const SeqEvent &b) { return a.stamp < b.stamp; });
        return playSong(song.data(), eotAt);
    }
    static int32_t framesOut() { return static_cast<int32_t>(device().samples.size() / 2); }

    // A looping tone that holds while the note is on and ends within ~10 ms after.
    static std::unique_ptr<enginetest::TestInstrument> tone(double hz = 1000.0) {
        auto ti = enginetest::loopingSine(hz, 22050, 40, SMODE_LOOP | SMODE_ENVELOPE);
        Sample &s = ti->sample();
        for (int i = 0; i < 3; i++) {
            s.envLevel[i] = kEnvFullScale;
            s.envRate[i] = kEnvFullScale;
        }
        s.envLevel[3] = s.envLevel[4] = s.envLevel[5] = 0;
        s.envRate[3] = s.envRate[4] = s.envRate[5] = kEnvFullScale / 10;
        return ti;
    }

    // Control events of a type, as the recorder saw them.
    static std::vector<enginetest::RecordedEvent> events(int32_t type) { return enginetest::recorder().ofType(type); }
    // Note-on reports of channel ch, key.
    static int noteStarts(int ch, int key) {
        int n = 0;
        for (const auto &e : events(EV_NOTE_STATE))
            if (e.p1 == VS_ON && e.p2 == ch && e.p3 == key) n++;
        return n;
    }
    // Left-channel samples of frames [from, to) as 32-bit values, for the
    // frequency and level measures of the engine fixture.
    static std::vector<int32_t> leftChannel(int32_t from, int32_t to) {
        std::vector<int32_t> v;
        const auto &s = device().samples;
        for (int32_t f = from; f < to && 2 * static_cast<size_t>(f) < s.size(); f++) v.push_back(s[2 * static_cast<size_t>(f)]);
        return v;
    }
};

}  // namespace commandstest
