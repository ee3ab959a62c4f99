// Rendered sound through the dispatcher: pitch from zero crossings, pitch
// bend and tuning, the envelope's release down to a freed voice, pedal holds,
// hold timeouts, portamento, and the end of a non-looping sample.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/modulation.h"
#include "engine/engine_parts.h"
#include "engine_fixture.h"

namespace {

using enginetest::loopingSine;
using enginetest::measuredFrequency;
using enginetest::rms;

// The fixture adds measurement helpers to the engine fixture. A test sends events, calls advance
// to render, then takes windows of output by frame number, so the window positions in the tests
// must agree with the frames advanced before them.
struct RenderTest : enginetest::EngineTest {
    // The left channel of frames [from, from + count).
    std::vector<int32_t> leftOf(size_t from, size_t count) const {
        // The frames are interleaved left and right, so a step of 2 from index 0 keeps the left
        // channel. The result starts at index 0 whatever `from` was, which is why callers pass 0
        // as the start to rms and measuredFrequency.
        auto f = framesOf(from, count);
        std::vector<int32_t> out;
        for (size_t i = 0; i < f.size(); i += 2) out.push_back(f[i]);
        return out;
    }
    double frequencyOver(size_t from, size_t count) const { return measuredFrequency(leftOf(from, count), 1, 0, 44100); }
    // The frequency a voice's 20.12 step gives at the output rate.
    static double stepFrequency(const Voice &v) {
        // step / 4096 is recorded samples per output sample, and freqRoot / 1000 / recordedRate is
        // cycles per recorded sample. A 1000 Hz tone recorded at 22050 with step 901 gives 901 /
        // 4096 * 1000 / 22050 * 44100, about 439.94 Hz.
        return v.step / 4096.0 * (v.region->freqRoot / 1000.0) / v.region->recordedRate * 44100.0;
    }
    // The measured pitch equals what the step gives, and the step is the
    // nominal pitch to within its fixed-point precision.
    void expectPitch(const Voice &v, double measured, double nominal, const std::string &what) const {
        double fromStep = stepFrequency(v);
        EXPECT_NEAR(measured, fromStep, fromStep * 5e-5) << what;
        // Rounding the step to a whole number shifts the pitch by up to half a unit, a relative
        // error of 0.5 / step. For step 901 that allows about 0.24 Hz at 440 Hz, so low steps get
        // a wider tolerance than high ones.
        EXPECT_NEAR(fromStep, nominal, nominal * (0.5 / std::abs(v.step) + 1e-6)) << what;
    }
    std::vector<int32_t> noteStates() const {
        std::vector<int32_t> s;
        for (const auto &e : enginetest::recorder().ofType(EV_NOTE_STATE)) s.push_back(static_cast<int32_t>(e.p1));
        return s;
    }
};

TEST_F(RenderTest, NotePitchFromZeroCrossings) {
    struct Case {
        double toneHz;
        int32_t recordedRate;
        int note;
        double expectedHz;
    } cases[] = {
        {1000.0, 22050, 69, 440.0},    {1000.0, 22050, 57, 220.0},   {1000.0, 22050, 81, 880.0},
        {523.25, 48000, 60, 261.626},  {440.0, 44100, 69, 440.0},    {300.0, 32000, 100, 2637.02},
    };
    for (const auto &c : cases) {
        resetEngine();
        auto ti = loopingSine(c.toneHz, c.recordedRate, 40, SMODE_LOOP);
        installMelodic(0, ti.get());
        noteOn(0, c.note);
        // One second is rendered so that the 43000 frames measured after the first 1000 hold many
        // cycles; the zero-crossing result then fits the tight tolerance of expectPitch.
        advance(44100);
        int v = slotOf(0, c.note, VS_ON);
        ASSERT_GE(v, 0);
        expectPitch(engineParts().voices[v], frequencyOver(1000, 43000), c.expectedHz,
                    std::to_string(c.note) + " " + std::to_string(c.toneHz));
        EXPECT_GT(rms(rendered, 0, rendered.size()), 1000.0);
    }
}

// 440 Hz moved by an offset t in 1/8192 semitone, at the 1/256-semitone
// resolution of the pitch tables.
double bentFrequency(int32_t t) {
    // One table step is 8192 / 256 = 32 units, and both branches drop the remainder towards zero.
    // Wheel 16383 with range 2 gives 8191 * 2 = 16382, which becomes 511 * 32 = 16352, just short
    // of two semitones.
    int32_t q = t >= 0 ? (t / 32) * 32 : -((-t) / 32) * 32;
    return 440.0 * std::pow(2.0, q / 8192.0 / 12.0);
}

TEST_F(RenderTest, PitchBendMovesByTheBendRange) {
    struct Case {
        int range;   // RPN 0 0, semitones
        int coarse;  // RPN 0 2, 64 = none
        int wheel;   // 0..16383
    } cases[] = {
        {2, 64, 8192}, {2, 64, 16383}, {2, 64, 0}, {12, 64, 0}, {12, 64, 16383}, {7, 64, 4000},
        {2, 76, 8192}, {2, 52, 8192},  {2, 70, 12288},
    };
    for (const auto &c : cases) {
        resetEngine();
        auto ti = loopingSine(1000.0, 22050, 40, SMODE_LOOP);
        installMelodic(0, ti.get());
        // Data entry acts on the parameter selected at that moment, so the order matters: select 0
        // 0, write the range, then change the low half to 2 and write the coarse tuning. The high
        // half stays 0 for both.
        send(ME_RPN_MSB, 0, 0);
        send(ME_RPN_LSB, 0, 0);
        send(ME_DATA_ENTRY_MSB, 0, c.range);
        send(ME_RPN_LSB, 0, 2);
        send(ME_DATA_ENTRY_MSB, 0, c.coarse);
        noteOn(0, 69);
        advance(4410);
        // The wheel moves while the note is sounding, so this checks that a running voice is
        // retuned. The 14-bit value goes out low seven bits first: 8192 becomes 0 and 64.
        send(ME_PITCHWHEEL, 0, c.wheel & 0x7F, c.wheel >> 7);
        advance(44100);
        // Range and coarse tuning add up in 1/8192 semitone. Range 2, coarse 70 and wheel 12288
        // give 4096 * 2 + 6 * 8192 = 57344, seven semitones up.
        double expected = bentFrequency((c.wheel - 8192) * c.range + (c.coarse - 64) * 8192);
        int v = slotOf(0, 69, VS_ON);
        ASSERT_GE(v, 0);
        // The window skips 500 frames after the wheel message and ends at frame 47910, inside the
        // 48510 frames rendered.
        expectPitch(engineParts().voices[v], frequencyOver(4410 + 500, 43000), expected,
                    std::to_string(c.range) + " " + std::to_string(c.coarse) + " " + std::to_string(c.wheel));
        EXPECT_EQ(enginetest::recorder().ofType(EV_CHANNEL_PITCH_BEND).back().p2, c.wheel);
    }
}

// A looping enveloped tone: instant attack to full level, holds, then a
// release of stage 3 taking about 0.1 s.
std::unique_ptr<enginetest::TestInstrument> envelopedTone() {
    auto ti = loopingSine(1000.0, 22050, 40, SMODE_LOOP | SMODE_ENVELOPE);
    Sample &s = ti->sample();
    for (int i = 0; i < 3; i++) {
        s.envLevel[i] = kEnvFullScale;
        s.envRate[i] = kEnvFullScale;
    }
    s.envLevel[3] = 0;
    s.envRate[3] = kEnvFullScale / 100;  // ~100 control steps of 44 samples
    // Level 0 here as well leaves the stages after the release nothing to raise again, so the
    // voice can end once stage 3 has reached silence.
    s.envLevel[4] = s.envLevel[5] = 0;
    s.envRate[4] = s.envRate[5] = kEnvFullScale;
    return ti;
}

TEST_F(RenderTest, ReleasedNoteDecaysAndIsFreed) {
    auto ti = envelopedTone();
    installMelodic(0, ti.get());
    noteOn(0, 69);
    advance(8820);
    EXPECT_EQ(liveVoices(), 1);
    noteOff(0, 69);
    EXPECT_EQ(engineParts().voices[0].state, VS_RELEASED);
    advance(22050);
    EXPECT_EQ(liveVoices(), 0);
    EXPECT_EQ(engineParts().voiceTable.upperVoices, 0);
    EXPECT_EQ(noteStates(), (std::vector<int32_t>{VS_ON, VS_RELEASED, VS_FREE}));

    // The release starts at frame 8820 and lasts about 4400 frames. The windows cover the held
    // tone before it, then 10 to 30 ms and 60 to 80 ms into the decay; the silence check starts at
    // 17640, well past the end near 13220.
    double held = rms(leftOf(4410, 4410), 0, 4410);
    double early = rms(leftOf(8820 + 441, 882), 0, 882);
    double late = rms(leftOf(8820 + 2646, 882), 0, 882);
    EXPECT_GT(held, 5000.0);
    EXPECT_LT(early, held);
    EXPECT_LT(late, early * 0.5);
    auto tail = leftOf(8820 + 8820, 4410);
    for (int32_t x : tail) ASSERT_EQ(x, 0);
}

TEST_F(RenderTest, NonLoopingSampleEndsAndIsFreed) {
    auto ti = std::make_unique<enginetest::TestInstrument>();
    ti->pcm = enginetest::withGuard(enginetest::sineData(1000, 22.05));
    ti->samples.push_back(enginetest::basicSample(enginetest::sineData(1000, 22.05), 22050, 1000000));
    ti->finish();
    installMelodic(0, ti.get());
    noteOn(0, 69);  // 0.44 of the recorded pitch at twice the rate: 1000 / 0.44 * 2 output samples
    advance(10000);
    EXPECT_EQ(liveVoices(), 0);
    // No note-off is sent, so the voice goes straight from on to free without a released state:
    // running out of sample data is what ends it.
    EXPECT_EQ(noteStates(), (std::vector<int32_t>{VS_ON, VS_FREE}));
    // The step is 0.22 recorded samples per output frame, so 1000 samples last about 4545 frames.
    // This window ends at 4100, inside the sound, and the silent one starts at 5000.
    double played = rms(leftOf(100, 4000), 0, 4000);
    EXPECT_GT(played, 1000.0);
    auto after = leftOf(5000, 1000);
    for (int32_t x : after) ASSERT_EQ(x, 0);
}

TEST_F(RenderTest, SustainPedalHoldsAndReleases) {
    auto ti = envelopedTone();
    installMelodic(0, ti.get());
    send(ME_SUSTAIN, 0, 127);
    noteOn(0, 60);
    advance(4410);
    noteOff(0, 60);
    EXPECT_EQ(engineParts().voices[0].state, VS_HELD);
    advance(4410);
    send(ME_SUSTAIN, 0, 40);  // lifts the pedal flag, keeps what is held
    EXPECT_EQ(engineParts().voices[0].state, VS_HELD);
    noteOn(0, 64);
    advance(441);
    noteOff(0, 64);  // the pedal is up now: this one is released at once
    int other = slotOf(0, 64);
    ASSERT_GE(other, 0);
    EXPECT_EQ(engineParts().voices[other].state, VS_RELEASED);
    advance(22050);
    EXPECT_EQ(engineParts().voices[0].state, VS_HELD);
    // The window starts at frame 26901, 17640 frames after the second note was released. Its 0.1 s
    // release is long over by then, so the sound measured comes from the first, still held note.
    EXPECT_GT(rms(leftOf(8820 + 441 + 17640, 2205), 0, 2205), 1000.0);  // still sounding
    // Value 0 releases the held notes, which 40 did not, although both clear the pedal flag. That
    // is why the events below report 0 twice.
    send(ME_SUSTAIN, 0, 0);
    EXPECT_EQ(engineParts().voices[0].state, VS_RELEASED);
    advance(22050);
    EXPECT_EQ(liveVoices(), 0);
    auto sustain = enginetest::recorder().ofType(EV_CHANNEL_SUSTAIN);
    ASSERT_EQ(sustain.size(), 3u);
    EXPECT_EQ(sustain[0].p2, 1);
    EXPECT_EQ(sustain[1].p2, 0);
    EXPECT_EQ(sustain[2].p2, 0);
}

TEST_F(RenderTest, HoldTimeoutReleasesAHeldNote) {
    auto ti = envelopedTone();
    installMelodic(0, ti.get());
    toneBanks()[0]->slots[0].loopLimit = 2;
    send(ME_SUSTAIN, 0, 127);
    noteOn(0, 60);
    noteOff(0, 60);
    ASSERT_EQ(engineParts().voices[0].state, VS_HELD);
    // The limit of 2 is in seconds and becomes an end time in output frames, 88200. Both the
    // note-on and the note-off happen at frame 0 here.
    EXPECT_EQ(engineParts().voices[0].endTime, 2 * 44100);
    advance(2 * 44100 - 4096);
    EXPECT_EQ(engineParts().voices[0].state, VS_HELD);
    advance(3 * 4096);
    // The check comes 8192 frames past the end time, longer than the release of about 4400 frames,
    // so the voice may already be free; a test for the released state would be too strict.
    EXPECT_NE(engineParts().voices[0].state, VS_HELD);
    advance(22050);
    EXPECT_EQ(liveVoices(), 0);
}

TEST_F(RenderTest, MinimumSustainDecay) {
    // With -m a pedal-held looping note decays from full level in about M ms
    // unless the sample's own stage-2 rate is slower; M = 1 releases it at
    // once; M = 0 keeps it sustained.
    struct Case {
        int32_t ms;
        int32_t ownRate;
        bool aliveAfterHalfSecond;
        bool aliveAfterTwoSeconds;
    } cases[] = {
        {0, kEnvFullScale, true, true},
        {1, kEnvFullScale, false, false},
        {1000, kEnvFullScale, true, false},
        {1000, 1, true, true},
    };
    for (const auto &c : cases) {
        resetEngine();
        playerSettings().minSustainDecayMs = c.ms;
        auto ti = envelopedTone();
        ti->sample().envRate[2] = c.ownRate;
        installMelodic(0, ti.get());
        send(ME_SUSTAIN, 0, 127);
        noteOn(0, 60);
        advance(441);
        noteOff(0, 60);
        advance(22050);
        EXPECT_EQ(liveVoices() == 1, c.aliveAfterHalfSecond) << c.ms << " " << c.ownRate;
        // Together with the previous advance this reaches 88200 frames, two seconds after the
        // note-off. A 1000 ms decay is therefore checked once halfway and once well after its end.
        advance(66150);
        EXPECT_EQ(liveVoices() == 1, c.aliveAfterTwoSeconds) << c.ms << " " << c.ownRate;
    }
}

TEST_F(RenderTest, PortamentoGlidesFromTheLastNote) {
    auto ti = loopingSine(1000.0, 22050, 40, SMODE_LOOP);
    installMelodic(0, ti.get());
    send(ME_PORTAMENTO_TIME_MSB, 0, 20);
    send(ME_PORTAMENTO, 0, 127);
    noteOn(0, 57);
    EXPECT_EQ(engineParts().voices[0].portaInterval, 0);  // the first note does not glide
    advance(4410);
    noteOff(0, 57);
    noteOn(0, 69);
    int v = slotOf(0, 69, VS_ON);
    ASSERT_GE(v, 0);
    EXPECT_NE(engineParts().voices[v].portaInterval, 0);
    // The offset is in 1/256 semitone and starts at the previous note: 57 is 12 semitones below
    // 69, hence -3072. The pitch is in thousandths of a hertz, so the glide begins near 220 Hz.
    EXPECT_EQ(engineParts().voices[v].portaOffset, -12 * 256);
    EXPECT_NEAR(engineParts().voices[v].pitch, 220000, 300);
    advance(44100 * 2);
    EXPECT_EQ(engineParts().voices[v].portaOffset, 0);
    EXPECT_EQ(engineParts().voices[v].pitch, engineParts().voices[v].basePitch);
    // rendered holds two values per frame, so half its size is the frame count. Measuring the last
    // part keeps the glide itself out of the result.
    EXPECT_NEAR(frequencyOver(rendered.size() / 2 - 20000, 19000), 440.0, 0.1);
}

TEST_F(RenderTest, PanLaw) {
    struct Case {
        int pan;
        int32_t mode;
        double left, right;  // multiples of amp
    } cases[] = {
        {64, 3, 1.0 / (1 << 21), 0}, {61, 3, 1.0 / (1 << 21), 0}, {67, 3, 1.0 / (1 << 21), 0},
        {60, 0, 67.0 / (1 << 27), 60.0 / (1 << 27)}, {4, 1, 1.0 / (1 << 20), 0}, {124, 2, 1.0 / (1 << 20), 0},
        {5, 0, 122.0 / (1 << 27), 5.0 / (1 << 27)},
    };
    auto ti = loopingSine(1000.0, 22050, 40, SMODE_LOOP);
    installMelodic(0, ti.get());
    for (const auto &c : cases) {
        send(ME_PAN, 0, c.pan);
        noteOn(0, 60);
        int v = slotOf(0, 60, VS_ON);
        ASSERT_GE(v, 0);
        double amp = 127.0 * 90 * 100 * engineParts().engineState.masterGain;
        EXPECT_EQ(engineParts().voices[v].panMode, c.mode) << c.pan;
        EXPECT_DOUBLE_EQ(engineParts().voices[v].leftAmp, amp * c.left) << c.pan;
        // Modes other than 0 are described by a single gain, kept in leftAmp even for the right
        // side, so the right column of the table has no meaning for them.
        if (c.mode == 0) {
            EXPECT_DOUBLE_EQ(engineParts().voices[v].rightAmp, amp * c.right) << c.pan;
        }
        // The note is silenced before the next case plays the same key, so that slotOf finds the
        // new voice and not one with the previous pan.
        send(ME_ALL_SOUNDS_OFF, 0);
        advance(64);
    }
    setMono(true);
    send(ME_PAN, 0, 10);
    noteOn(0, 60);
    // Pan 10 lies between 5 and 60, which gave mode 0 in stereo; mono output overrides the pan and
    // uses the centre mode.
    EXPECT_EQ(engineParts().voices[slotOf(0, 60, VS_ON)].panMode, 3);
}

}  // namespace
