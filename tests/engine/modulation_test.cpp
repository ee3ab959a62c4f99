// Envelopes, gains, tremolo and the pitch computation on single voices, and
// the -E switches that turn modulation sources off.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/modulation.h"
#include "engine/engine_parts.h"
#include "engine_fixture.h"

namespace {

using enginetest::loopingSine;

struct ModulationTest : enginetest::EngineTest {
    std::unique_ptr<enginetest::TestInstrument> tone = loopingSine(1000.0, 22050, 400, SMODE_LOOP | SMODE_ENVELOPE);

    void SetUp() override {
        EngineTest::SetUp();
        installMelodic(0, tone.get());
    }
};

TEST_F(ModulationTest, QuietHeldOrReleasedVoicesAreFreed) {
    struct Case {
        int state;
        double amp;  // leftAmp for a centred voice
        bool freed;
    } cases[] = {
        {VS_RELEASED, 15.5 / 4096, true}, {VS_HELD, 15.5 / 4096, true}, {VS_ON, 15.5 / 4096, false},
        {VS_RELEASED, 16.0 / 4096, false},
    };
    for (const auto &c : cases) {
        noteOn(0, 60);
        advance(441);
        Voice &v = engineParts().voices[0];
        v.state = static_cast<uint8_t>(c.state);
        v.leftAmp = c.amp;
        enginetest::recorder().clear();
        const VoiceResult r = applyGains(&v);
        EXPECT_EQ(r, c.freed ? kVoiceFreed : kVoiceGoesOn) << c.state << " " << c.amp;
        EXPECT_NE(v.state, VS_FREE);  // the caller acts on the result
        EXPECT_EQ(settleVoice(0, r), c.freed);
        EXPECT_EQ(v.state == VS_FREE, c.freed);
        EXPECT_EQ(enginetest::recorder().ofType(EV_NOTE_STATE).size(), c.freed ? 1u : 0u);
        if (!c.freed) {
            EXPECT_EQ(v.leftGain, static_cast<int32_t>(c.amp * 4096));
        }
        send(ME_ALL_SOUNDS_OFF, 0);
        advance(64);
    }
}

TEST_F(ModulationTest, GainsAreCappedAt8191) {
    tone->sample().gain = 100.0;
    noteOn(0, 60);
    advance(441);
    EXPECT_EQ(engineParts().voices[0].leftGain, 8191);
}

TEST_F(ModulationTest, EnvelopeStages) {
    Sample &s = tone->sample();
    int32_t levels[6] = {kEnvFullScale, 100 << 22, 100 << 22, 50 << 22, 80 << 22, 0};
    int32_t rates[6] = {kEnvFullScale / 4, 1 << 22, 1, 1 << 22, 1 << 22, 1 << 22};
    for (int i = 0; i < 6; i++) {
        s.envLevel[i] = levels[i];
        s.envRate[i] = rates[i];
    }
    noteOn(0, 60);
    Voice &v = engineParts().voices[0];
    EXPECT_EQ(v.envStage, 1);
    EXPECT_EQ(v.envTarget, kEnvFullScale);
    EXPECT_EQ(v.envDelta, kEnvFullScale / 4);
    for (int i = 0; i < 5; i++) controlStep(&v);  // attack done, decay toward 100
    EXPECT_EQ(v.envStage, 2);
    EXPECT_EQ(v.envDelta, -(1 << 22));
    for (int i = 0; i < 200; i++) controlStep(&v);
    // Stage 2's target equals stage 1's: straight on to the sustain, which holds.
    EXPECT_EQ(v.envStage, 3);
    EXPECT_EQ(v.envLevel, 100 << 22);
    EXPECT_EQ(v.envDelta, 0);
    beginRelease(0);
    EXPECT_EQ(v.state, VS_RELEASED);
    EXPECT_EQ(v.envStage, 4);
    EXPECT_EQ(v.envTarget, 50 << 22);
    for (int i = 0; i < 50; i++) controlStep(&v);
    // Stage 4 would rise to 80: a release never rises, so stage 5 follows.
    EXPECT_EQ(v.envStage, 6);
    EXPECT_EQ(v.envTarget, 0);
    VoiceResult r = kVoiceGoesOn;
    for (int i = 0; i < 60 && r == kVoiceGoesOn; i++) r = controlStep(&v);
    EXPECT_NE(r, kVoiceGoesOn);
    EXPECT_NE(v.state, VS_FREE);  // the caller frees it
    EXPECT_TRUE(settleVoice(0, r));
    EXPECT_EQ(v.state, VS_FREE);
}

TEST_F(ModulationTest, CentredBendKeepsTheExactPitchAndTheCacheEntry) {
    noteOn(0, 60);
    Voice &v = engineParts().voices[0];
    v.cacheEntry = reinterpret_cast<CacheEntry *>(&v);
    send(ME_PITCHWHEEL, 0, 0, 64);  // 8192
    EXPECT_EQ(v.pitch, v.basePitch);
    EXPECT_NE(v.cacheEntry, nullptr);
    send(ME_PITCHWHEEL, 0, 1, 64);  // 8193: below the tables' 1/256-semitone resolution
    EXPECT_EQ(v.pitch, v.basePitch);
    EXPECT_NE(v.cacheEntry, nullptr);  // an unchanged pitch keeps the copy usable
    send(ME_PITCHWHEEL, 0, 64, 64);  // 8256
    EXPECT_NE(v.pitch, v.basePitch);
    EXPECT_EQ(v.cacheEntry, nullptr);
}

TEST_F(ModulationTest, StepFollowsPitchAndDirection) {
    noteOn(0, 69);
    Voice &v = engineParts().voices[0];
    double a = 440000.0 * 22050 / (44100.0 * tone->sample().freqRoot) * 4096.0 + 0.5;
    EXPECT_EQ(v.step, static_cast<int32_t>(a));
    v.step = -v.step;  // running backward in a ping-pong loop
    refreshVoicePitch(&v);
    EXPECT_EQ(v.step, static_cast<int32_t>(-a));
}

TEST_F(ModulationTest, VibratoCachesItsSteps) {
    Sample &s = tone->sample();
    s.vibStepSamples = 10;
    s.vibDepth = 40;
    noteOn(0, 69);
    Voice &v = engineParts().voices[0];
    int32_t centre = v.step;
    int32_t first = vibratoStep(&v, false);  // phase 1
    EXPECT_GT(first, centre);
    EXPECT_EQ(v.vibStepCache[14], first);
    for (int i = 0; i < 47; i++) vibratoStep(&v, false);  // phase 48: the trough, mirrored index 31
    EXPECT_LT(v.vibStepCache[31], centre);
    v.vibPhase = 0;
    EXPECT_EQ(vibratoStep(&v, true), -first);  // from the cache, backward
    send(ME_PITCHWHEEL, 0, 0, 70);  // a new pitch clears the cache
    for (int32_t x : v.vibStepCache) EXPECT_EQ(x, 0);
}

TEST_F(ModulationTest, VibratoSweepIsNotCached) {
    Sample &s = tone->sample();
    s.vibStepSamples = 10;
    s.vibDepth = 40;
    s.vibSweepStep = 20000;
    noteOn(0, 69);
    Voice &v = engineParts().voices[0];
    int32_t a = vibratoStep(&v, false);
    EXPECT_EQ(v.vibStepCache[14], 0);
    vibratoStep(&v, false);
    vibratoStep(&v, false);
    int32_t b = vibratoStep(&v, false);  // 80000: the sweep is over
    EXPECT_EQ(v.vibSweepStep, 0);
    EXPECT_NE(v.vibStepCache[11], 0);
    EXPECT_GT(b, a);
}

TEST_F(ModulationTest, TremoloOnlyLowersTheLevel) {
    Sample &s = tone->sample();
    s.tremPhaseStep = 1000;
    s.tremDepth = 128;
    noteOn(0, 60);
    Voice &v = engineParts().voices[0];
    double lowest = 1.0, highest = 0.0;
    for (int i = 0; i < 200; i++) {
        controlStep(&v);
        lowest = std::min(lowest, v.tremGain);
        highest = std::max(highest, v.tremGain);
    }
    EXPECT_NEAR(lowest, 1.0 - 2.0 * (128 << 7) / 131072.0, 5e-3);  // a quarter at half the largest depth
    EXPECT_NEAR(highest, 1.0, 5e-3);
}

TEST_F(ModulationTest, ModulationSwitchesOff) {
    struct Case {
        bool wheel, portamento;
    } cases[] = {{false, true}, {true, false}};
    for (const auto &c : cases) {
        resetEngine();
        installMelodic(0, tone.get());
        playerSettings().modulationWheel = c.wheel;
        playerSettings().portamento = c.portamento;
        send(ME_PORTAMENTO_TIME_MSB, 0, 30);
        send(ME_PORTAMENTO, 0, 127);
        noteOn(0, 50);
        noteOn(0, 62);
        int v = slotOf(0, 62, VS_ON);
        ASSERT_GE(v, 0);
        send(ME_MODULATION_WHEEL, 0, 127);
        EXPECT_EQ(engineParts().voices[v].modDepth == 0, !c.wheel);
        EXPECT_EQ(engineParts().voices[v].portaInterval == 0, !c.portamento);
        if (!c.portamento) {
            EXPECT_EQ(engineParts().voices[v].pitch, engineParts().voices[v].basePitch);
        }
    }
}

TEST_F(ModulationTest, NrpnVibrato) {
    tone->sample().vibStepSamples = 30;
    send(ME_NRPN_MSB, 0, 1);
    send(ME_NRPN_LSB, 0, 9);  // depth
    send(ME_DATA_ENTRY_MSB, 0, 100);
    send(ME_NRPN_LSB, 0, 8);  // rate
    send(ME_DATA_ENTRY_MSB, 0, 64);
    EXPECT_EQ(engineParts().channelStates[0].vibDepthOverride, 25);
    EXPECT_EQ(engineParts().channelStates[0].vibRateOverride, static_cast<int>(44100 / 6.0 / 64));
    noteOn(0, 60);
    EXPECT_EQ(engineParts().voices[0].vibDepth, 25);
    playerSettings().nrpnVibrato = false;
    noteOn(0, 62);
    EXPECT_EQ(engineParts().voices[1].vibDepth, tone->sample().vibDepth);
}

// A sample so slow that its step rounds to zero cannot advance: the engine
// says so on the message channel (never on the host's standard error) and
// the voice ends instead of holding its slot.
TEST_F(ModulationTest, AStepOfZeroIsReportedAsAnError) {
    Sample &s = tone->sample();
    s.recordedRate = 1;
    s.freqRoot = 1 << 30;
    noteOn(0, 60);
    advance(4410);
    const std::vector<std::string> errors = log.texts(MSG_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("Invalid sample increment a=", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(" 1 261626 1073741824 44100"), std::string::npos) << errors[0];
    EXPECT_EQ(engineParts().voices[0].state, VS_FREE);
}

// Vibrato cycles per second of a rendered tone: its instantaneous frequency,
// one value per period from the rising zero crossings, crosses its mean
// twice per vibrato cycle (with a little hysteresis against rounding).
double vibratoRate(const std::vector<int32_t> &stereo, int rate) {
    std::vector<double> crossings;
    for (size_t i = 2; i < stereo.size(); i += 2) {
        const double a = stereo[i - 2], b = stereo[i];
        if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i / 2 - 1) + a / (a - b));
    }
    std::vector<double> freq;
    for (size_t i = 1; i < crossings.size(); i++) freq.push_back(rate / (crossings[i] - crossings[i - 1]));
    if (freq.size() < 10) return 0.0;
    double mean = 0;
    for (double f : freq) mean += f;
    mean /= static_cast<double>(freq.size());
    const double band = mean * 0.002;
    int side = 0, flips = 0;
    for (double f : freq) {
        const int s = f > mean + band ? 1 : (f < mean - band ? -1 : 0);
        if (s != 0 && side != 0 && s != side) flips++;
        if (s != 0) side = s;
    }
    return flips / 2.0 * rate / (crossings.back() - crossings.front());
}

// The NRPN vibrato rate set for a channel holds for its voices while it is
// set: a pitch bend or a wheel change recomputes the pitch, which must not
// fall back to the sample's own vibrato rate.
TEST_F(ModulationTest, NrpnVibratoRateHoldsAcrossPitchChanges) {
    tone->sample().vibStepSamples = 30;  // the sample's own: 44100 / (64 * 30), about 23 Hz
    tone->sample().vibDepth = 40;
    send(ME_NRPN_MSB, 0, 1);
    send(ME_NRPN_LSB, 0, 9);  // depth
    send(ME_DATA_ENTRY_MSB, 0, 100);
    send(ME_NRPN_LSB, 0, 8);  // rate: T[64] = 1, 64 steps of rate / 6 / 64 samples: 6 Hz
    send(ME_DATA_ENTRY_MSB, 0, 64);
    const int32_t overridden = engineParts().channelStates[0].vibRateOverride;
    ASSERT_EQ(overridden, static_cast<int32_t>(44100 / 6.0 / 64));

    noteOn(0, 60);
    EXPECT_EQ(engineParts().voices[0].vibInterval, overridden);
    send(ME_PITCHWHEEL, 0, 0, 0x50);
    EXPECT_EQ(engineParts().voices[0].vibInterval, overridden);
    EXPECT_EQ(engineParts().voices[0].vibDepth, 25);
    send(ME_MODULATION_WHEEL, 0, 0);
    EXPECT_EQ(engineParts().voices[0].vibInterval, overridden);
    size_t from = rendered.size();
    advance(44100);
    const std::vector<int32_t> underOverride(rendered.begin() + static_cast<long>(from), rendered.end());
    EXPECT_NEAR(vibratoRate(underOverride, 44100), 6.0, 0.7);

    // A voice that started before the rate was set takes it too.
    send(ME_ALL_SOUNDS_OFF, 0);
    send(ME_RESET_CONTROLLERS, 0);  // clears the overrides
    advance(100);
    noteOn(0, 60);
    const int slot = slotOf(0, 60, VS_ON);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(engineParts().voices[slot].vibInterval, 30);
    send(ME_NRPN_LSB, 0, 9);
    send(ME_DATA_ENTRY_MSB, 0, 100);
    send(ME_NRPN_LSB, 0, 8);
    send(ME_DATA_ENTRY_MSB, 0, 64);
    EXPECT_EQ(engineParts().voices[slot].vibInterval, overridden);
    send(ME_PITCHWHEEL, 0, 0, 0x30);
    EXPECT_EQ(engineParts().voices[slot].vibInterval, overridden);

    // Once the overrides are cleared the sample's own vibrato returns.
    send(ME_RESET_CONTROLLERS, 0);
    send(ME_PITCHWHEEL, 0, 0, 0x48);
    EXPECT_EQ(engineParts().voices[slot].vibInterval, 30);
    EXPECT_EQ(engineParts().voices[slot].vibDepth, 40);
    from = rendered.size();
    advance(44100);
    const std::vector<int32_t> own(rendered.begin() + static_cast<long>(from), rendered.end());
    EXPECT_NEAR(vibratoRate(own, 44100), 44100.0 / (64 * 31), 2.0);
}

}  // namespace
