// Test support for the engine: a 44.1 kHz PCM driver, tiny synthetic
// instruments, a recorder for control events and messages, and rendering of
// whole stretches of time through the dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/block_size.h"
#include "engine/channel.h"
#include "engine/dispatch.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/play_driver.h"
#include "engine/render.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "host/player.h"
#include "core/control.h"
#include "core/settings.h"
#include "input/compat_mode.h"
#include "instruments/banks.h"
#include "kestrune.h"
#include "log_capture.h"
#include "output/output.h"

namespace enginetest {

struct RecordedEvent {
    int32_t type;
    intptr_t p1, p2, p3, p4;
};

// The control events of a test, and the log capture of the test's fixture
// (cleared with them).
struct Recorder {
    std::vector<RecordedEvent> events;
    LogCapture *log = nullptr;

    std::vector<RecordedEvent> ofType(int32_t type) const {
        std::vector<RecordedEvent> out;
        for (const auto &e : events)
            if (e.type == type) out.push_back(e);
        return out;
    }
    bool sawMessage(const std::string &text) const { return log && log->has(text); }
    void clear() {
        events.clear();
        if (log) log->clear();
    }
};

inline Recorder &recorder() {
    static Recorder r;
    return r;
}

inline void recordEvent(ControlEvent *ev) {
    recorder().events.push_back({ev->type, ev->param1, ev->param2, ev->param3, ev->param4});
}

// Owns a sample's data and the instrument around it.
struct TestInstrument {
    std::vector<int16_t> pcm;
    std::vector<Sample> samples;
    Instrument instrument{};

    Sample &sample(size_t i = 0) { return samples[i]; }
    void finish() {
        instrument.kind = INSTR_PATCH;
        instrument.sampleCount = static_cast<int>(samples.size());
        instrument.samples = samples.data();
        for (auto &s : samples) s.pcm = pcm.data();
    }
};

// A sample of `data` recorded at `rate` that sounds at root milli-Hz.
inline Sample basicSample(const std::vector<int16_t> &data, int32_t rate, int32_t root) {
    Sample s{};
    s.dataEnd = static_cast<int32_t>(data.size()) << 12;
    s.loopBegin = 0;
    s.loopEnd = s.dataEnd;
    s.recordedRate = rate;
    s.freqLow = 0;
    s.freqHigh = 20000000;
    s.freqRoot = root;
    s.pan = 64;
    s.gain = 1.0;
    s.velLow = 0;
    s.velHigh = 127;
    for (int i = 0; i < 6; i++) {
        s.envLevel[i] = i < 3 ? kEnvFullScale : 0;
        s.envRate[i] = kEnvFullScale;
    }
    return s;
}

// Sample data with the guard sample after the last one.
inline std::vector<int16_t> withGuard(std::vector<int16_t> data) {
    data.push_back(data.empty() ? 0 : data.back());
    return data;
}

// n samples of a sine with the given period in samples.
inline std::vector<int16_t> sineData(int n, double period, double amplitude = 16000.0) {
    std::vector<int16_t> d(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) d[static_cast<size_t>(i)] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * i / period));
    return d;
}

// A looping sine instrument: the data holds a whole number of cycles of
// toneHz recorded at rate, and says it sounds at toneHz.
inline std::unique_ptr<TestInstrument> loopingSine(double toneHz, int32_t rate, int cycles, uint8_t modeFlags) {
    auto ti = std::make_unique<TestInstrument>();
    double period = rate / toneHz;
    int n = static_cast<int>(std::lround(period * cycles));
    ti->pcm = withGuard(sineData(n, static_cast<double>(n) / cycles));
    // The data holds exactly `cycles` cycles, so it sounds at rate * cycles / n Hz.
    Sample s = basicSample(std::vector<int16_t>(ti->pcm.begin(), ti->pcm.end() - 1), rate,
                           static_cast<int32_t>(std::lround(1000.0 * rate * cycles / n)));
    s.modeFlags = modeFlags;
    ti->samples.push_back(s);
    ti->finish();
    return ti;
}

// Frequency of a rendered channel from its rising zero crossings, measured
// between the first and the last crossing.
inline double measuredFrequency(const std::vector<int32_t> &buf, int stride, int offset, int rate) {
    int first = -1, last = -1, count = 0;
    for (size_t i = static_cast<size_t>(stride + offset); i < buf.size(); i += static_cast<size_t>(stride)) {
        if (buf[i - static_cast<size_t>(stride)] < 0 && buf[i] >= 0) {
            int frame = static_cast<int>(i / static_cast<size_t>(stride));
            if (first < 0) first = frame;
            last = frame;
            count++;
        }
    }
    if (count < 2) return 0.0;
    return static_cast<double>(count - 1) * rate / (last - first);
}

inline double rms(const std::vector<int32_t> &buf, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && i < buf.size(); i++) sum += static_cast<double>(buf[i]) * buf[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

class EngineTest : public ::testing::Test {
protected:
    // The test's own player, bound to the test's thread while the test runs:
    // every part of a run (engine, banks, settings, output) starts fresh.
    std::unique_ptr<Player> player = std::make_unique<Player>();
    std::unique_ptr<PlayerBinding> binding = std::make_unique<PlayerBinding>(player->parts);

    OutputDriver driver{44100, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "engine test", 't', nullptr,
                        nullptr, nullptr, nullptr, nullptr};
    ControlInterface iface{};
    LogCapture log;
    std::vector<int32_t> rendered;  // everything rendered through the dispatcher

    static EngineTest *&current() {
        static EngineTest *t = nullptr;
        return t;
    }

    static int32_t renderHook(int32_t frames) {
        EngineTest *t = current();
        int stride = engineParts().engineOutput.mono ? 1 : 2;
        std::vector<int32_t> block(static_cast<size_t>(kMaxBlock * stride));
        while (frames > 0) {
            int32_t n = frames < kMaxBlock ? frames : kMaxBlock;
            renderVoiceFrames(block.data(), n);
            t->rendered.insert(t->rendered.end(), block.begin(), block.begin() + n * stride);
            engineParts().playState.currentSample += n;
            frames -= n;
        }
        return 0;
    }

    static constexpr int32_t kMaxBlock = kMaxBlockFrames;

    // send() plays its events through the play driver's loop step, not the
    // test's own render-then-apply step.
    bool throughPlayDriver = false;
    // The cache's tests keep the -S size, so that voices look their copies up.
    bool usesCache = false;

    void SetUp() override {
        current() = this;
        iface = *ctl();
        iface.event = recordEvent;
        iface.verbosity = LV_DEBUG_SILLY;
        iface.trace = 0;
        setCtl(&iface);
        recorder().log = &log;
        resetEngine();
    }

    // A fresh player: defaults, empty banks, no voices, nothing rendered or
    // recorded. Table-driven tests call it per case.
    void resetEngine() {
        clearBanks();  // the instruments in them are the test's
        binding.reset();
        player = std::make_unique<Player>();
        binding = std::make_unique<PlayerBinding>(player->parts);
        setCtl(&iface);
        recorder().clear();
        rendered.clear();
        driver.encoding = ENC_16BIT | ENC_SIGNED;
        play_mode() = &driver;
        for (auto &p : playerSettings().defaultProgram) p = 0;
        playerSettings().runDrums.drumChannels = (1u << 9) | (1u << 25);
        // No effect copies and (but in the cache's tests) no cache lookups: a
        // chorus, delay or cache copy would change the voices these tests
        // count and measure.
        playerSettings().chorusSurround = false;
        if (!usesCache) playerSettings().cacheSize = 0;
        // What is rendered before an event is recorded; the play driver's
        // tests play through the play driver instead.
        throughPlayDriver = false;
        setCompatMode(COMPAT_PLAIN);
        resetAllChannels(0);
        recorder().clear();
    }

    void TearDown() override {
        clearBanks();
        releaseDrumNoteParams();
        recorder().log = nullptr;
        // The interface stays the test's own: the player it was taken from
        // is gone (resetEngine makes a new one), and this one goes with the
        // test.
        current() = nullptr;
    }

    static void clearBanks() {
        for (auto &slot : toneBanks()[0]->slots) slot = ToneBankEntry{};
        for (auto &slot : drumSets()[0]->slots) slot = ToneBankEntry{};
        toneBanks()[0]->exclusiveGroups = nullptr;
        drumSets()[0]->exclusiveGroups = nullptr;
    }

    void setMono(bool mono) {
        driver.encoding = ENC_16BIT | ENC_SIGNED | (mono ? ENC_MONO : 0);
        refreshEngineOutput();
    }

    // Plays an event at the current time (or at `at` samples).
    int32_t send(uint8_t code, int ch, int d1 = 0, int d2 = 0, int32_t at = -1) {
        SeqEvent e{at < 0 ? engineParts().playState.currentSample : at, code, static_cast<uint8_t>(ch), static_cast<uint8_t>(d1),
                   static_cast<uint8_t>(d2)};
        return playOne(e);
    }
    // One event as a play loop takes it: the time up to the event rendered
    // (renderHook, or the play driver's own step), then the event applied.
    // The test's step ends the song at ME_EOT with CMD_SONG_END.
    int32_t playOne(const SeqEvent &e) {
        if (throughPlayDriver) return playEvent(&e);
        const int32_t t = eventSample(&e);
        if (t > engineParts().playState.currentSample) renderHook(t - engineParts().playState.currentSample);
        applyEvent(&e);
        return e.code == ME_EOT ? CMD_SONG_END : 0;
    }
    void noteOn(int ch, int note, int vel = 100) { send(ME_NOTEON, ch, note, vel); }
    void noteOff(int ch, int note) { send(ME_NOTEOFF, ch, note, 0); }

    // Renders `frames` more frames through the dispatcher's render hook.
    void advance(int32_t frames) { renderHook(frames); }

    // Interleaved frames [from, from + count) of what was rendered.
    std::vector<int32_t> framesOf(size_t from, size_t count) const {
        int stride = engineParts().engineOutput.mono ? 1 : 2;
        auto b = rendered.begin() + static_cast<long>(from * static_cast<size_t>(stride));
        return std::vector<int32_t>(b, b + static_cast<long>(count * static_cast<size_t>(stride)));
    }

    static void installMelodic(int program, TestInstrument *ti) { toneBanks()[0]->slots[program].loaded = &ti->instrument; }
    static void installDrum(int note, TestInstrument *ti) { drumSets()[0]->slots[note].loaded = &ti->instrument; }

    static int liveVoices() { return countActiveVoices(); }
    static int slotOf(int ch, int key, int states = VS_ON | VS_HELD | VS_RELEASED) {
        for (int i = 0; i < engineParts().voiceTable.upperVoices; i++)
            if ((engineParts().voices[i].state & states) && engineParts().voices[i].channel == ch && engineParts().voices[i].key == key) return i;
        return -1;
    }
};

}  // namespace enginetest
