// The silent replay behind every seek: the channels end up as playing the song
// would have left them, nothing sounds or is reported, the tempo ratio scales
// the event times, the end of the song stops the replay, and the WRD script
// sees the skip marks.
#include "commands_fixture.h"

#include <cstring>
#include <string>
#include <utility>

#include "engine/engine_parts.h"
#include "wrd/wrd.h"

namespace {

using namespace commandstest;
using enginetest::recorder;

// A song that touches every field the replay keeps, on three channels.
std::vector<SeqEvent> controlSong() {
    std::vector<SeqEvent> s;
    auto add = [&](int32_t at, uint8_t code, int ch, int d1 = 0, int d2 = 0) {
        s.push_back(SeqEvent{at, code, static_cast<uint8_t>(ch), static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)});
    };
    for (int ch : {0, 1, 2}) {
        const int32_t t = 100 * (ch + 1);
        add(t, ME_TONE_BANK_MSB, ch, 5 + ch);
        add(t, ME_TONE_BANK_LSB, ch, 2);
        add(t, ME_PROGRAM, ch, 10 + ch);
        add(t + 1, ME_MAINVOLUME, ch, 77 + ch);
        add(t + 2, ME_EXPRESSION, ch, 66);
        add(t + 3, ME_PAN, ch, 20 + ch);
        add(t + 4, ME_PITCHWHEEL, ch, 0x11, 0x50);
        add(t + 5, ME_MODULATION_WHEEL, ch, 100);
        add(t + 6, ME_SUSTAIN, ch, 127);
        add(t + 7, ME_PORTAMENTO_TIME_MSB, ch, 3);
        add(t + 7, ME_PORTAMENTO_TIME_LSB, ch, 4);
        add(t + 8, ME_PORTAMENTO, ch, 127);
        // Pitch-bend range 7 semitones through the registered parameter.
        add(t + 9, ME_RPN_MSB, ch, 0);
        add(t + 9, ME_RPN_LSB, ch, 0);
        add(t + 9, ME_DATA_ENTRY_MSB, ch, 7);
        add(t + 10, ME_RPN_INC, ch);
        add(t + 11, ME_CHORUS_EFFECT, ch, 30 + ch);
        add(t + 11, ME_REVERB_EFFECT, ch, 50 + ch);
        add(t + 12, ME_KEYSHIFT, ch, 64 + ch);
        add(t + 13, ME_MONO, ch);
        add(t + 20, ME_NOTEON, ch, 60, 100);
    }
    add(1000, ME_DRUMPART, 3, 1);
    add(1000, ME_PROGRAM, 3, 25);
    add(1100, ME_TEMPO, 0x07, 0xA1, 0x20);  // 500000 with the bytes turned: 0x07A120
    add(1100, ME_TEMPO, 0x40, 0x06, 0x1A);
    add(1200, ME_MASTER_VOLUME, 0, 0x00, 0x40);
    add(1300, ME_RESET_CONTROLLERS, 2);
    add(2000, ME_NOTEON, 0, 64, 100);
    add(3000, ME_EOT, 0);
    return s;
}

struct ChannelView {
    int bankSelMsb, bankSelLsb, bankNumber, programNumber, mainVolume, expressionLevel, damperDown, panPosition,
        monoMode, portamentoOn, modDepth, transpose, chorusSend, reverbSend, bendValue, portaTimeMsb, portaTimeLsb,
        bendRange;
    bool operator==(const ChannelView &o) const { return memcmp(this, &o, sizeof o) == 0; }
};

ChannelView view(int ch) {
    const ChannelState &c = engineParts().channelStates[ch];
    return ChannelView{c.bankSelMsb,   c.bankSelLsb, c.bankNumber,  c.programNumber, c.mainVolume,
                       c.expressionLevel, c.damperDown, c.panPosition, c.monoMode,      c.portamentoOn,
                       c.modDepth,     c.transpose,  c.chorusSend,  c.reverbSend,    c.bendValue,
                       c.portaTimeMsb, c.portaTimeLsb, c.paramData[PARAM_BEND_RANGE]};
}

std::string describe(const ChannelView &v) {
    std::string s;
    const int *p = &v.bankSelMsb;
    for (size_t i = 0; i < sizeof v / sizeof(int); i++) s += std::to_string(p[i]) + " ";
    return s;
}

class SeekReplay : public CommandsTest {
protected:
    // The channels as live play leaves them just before sample `until`.
    void playLiveUntil(const std::vector<SeqEvent> &s, int32_t until) {
        for (const SeqEvent &e : s) {
            if (e.stamp >= until || e.code == ME_EOT) break;
            // Nothing is rendered: the time simply moves on to the event.
            const int32_t t = eventSample(&e);
            if (t > engineParts().playState.currentSample) engineParts().playState.currentSample = t;
            applyEvent(&e);
        }
    }
};

TEST_F(SeekReplay, LeavesTheChannelsAsLivePlayDoes) {
    const std::vector<SeqEvent> s = controlSong();
    for (int32_t until : {150, 450, 1150, 1250, 1500, 2500}) {
        useDriver(false);
        playLiveUntil(s, until);
        ChannelView live[4] = {view(0), view(1), view(2), view(3)};
        const uint32_t liveDrums = engineParts().engineState.drums.drumChannels;
        const int32_t liveTempo = engineParts().playState.currentTempo;
        const int32_t liveMaster = engineParts().engineState.masterVolumeRatio;
        const double liveGain = engineParts().engineState.masterGain;

        useDriver(false);
        engineParts().playDriver.eventArray = s.data();
        engineParts().playDriver.songLength = 3000;
        recorder().clear();
        seekToSample(until);
        for (int ch = 0; ch < 4; ch++)
            EXPECT_TRUE(view(ch) == live[ch]) << "channel " << ch << " at " << until << "\n replay " << describe(view(ch))
                                              << "\n live   " << describe(live[ch]);
        EXPECT_EQ(engineParts().engineState.drums.drumChannels, liveDrums) << until;
        EXPECT_EQ(engineParts().playState.currentTempo, liveTempo) << until;
        EXPECT_EQ(engineParts().engineState.masterVolumeRatio, liveMaster) << until;
        EXPECT_DOUBLE_EQ(engineParts().engineState.masterGain, liveGain) << until;
        EXPECT_EQ(engineParts().playState.currentSample, until);
        // The current event is the last one before the position.
        ASSERT_NE(engineParts().playState.currentEvent, nullptr);
        EXPECT_LT(engineParts().playState.currentEvent->stamp, until);
        EXPECT_GE((engineParts().playState.currentEvent + 1)->stamp, until);
        // Nothing sounded and no channel, note or program was reported (the
        // reset itself reports the amplification and program changes say
        // whether the channel plays drums).
        EXPECT_EQ(countActiveVoices(), 0);
        for (const auto &e : recorder().events)
            EXPECT_TRUE(e.type == EV_RESET || e.type == EV_REFRESH || e.type == EV_AMPLIFICATION || e.type == EV_DRUM_PART)
                << e.type;
        EXPECT_FALSE(seekingInProgress());
    }
}

TEST_F(SeekReplay, EventTimesFollowTheTempoRatio) {
    const std::vector<SeqEvent> s = controlSong();
    // At half the time ratio the event at 1200 plays at 600.
    engineParts().playState.timeRatio = 0.5;
    engineParts().playDriver.eventArray = s.data();
    engineParts().playDriver.songLength = 3000;
    seekToSample(601);
    EXPECT_EQ(engineParts().engineState.masterVolumeRatio, 0x4000);
    seekToSample(599);
    EXPECT_EQ(engineParts().engineState.masterVolumeRatio, 65535);
    engineParts().playState.timeRatio = 1.0;
}

TEST_F(SeekReplay, TheEndOfTheSongStopsTheReplay) {
    const std::vector<SeqEvent> s = controlSong();
    for (double ratio : {1.0, 2.0}) {
        useDriver(false);
        engineParts().playState.timeRatio = ratio;
        engineParts().playDriver.eventArray = s.data();
        engineParts().playDriver.songLength = 3000;
        seekToSample(100000);
        // Stopped at the end, which the loop plays next.
        EXPECT_EQ(engineParts().playState.currentSample, static_cast<int32_t>(3000 * ratio));
        ASSERT_NE(engineParts().playState.currentEvent, nullptr);
        EXPECT_EQ((engineParts().playState.currentEvent + 1)->code, ME_EOT);
        EXPECT_FALSE(seekingInProgress());
    }
    engineParts().playState.timeRatio = 1.0;
}

std::vector<std::pair<int32_t, int32_t>> gWrdCalls;
bool gSeekingDuringWrd = false;
// A WRD tracer that records each command (its code and own value) as the
// replay hands it on.
void recordWrd(int32_t code, int32_t count, int32_t *values) {
    gWrdCalls.emplace_back(code, count > 0 ? values[count - 1] : -1);
    if (code == 5) gSeekingDuringWrd = seekingInProgress();
}
bool gSherryReached = false;
void recordSherry(const uint8_t *, int32_t) { gSherryReached = true; }

TEST_F(SeekReplay, WrdEventsRunAtOnceBetweenTheSkipMarks) {
    std::vector<SeqEvent> s = {
        {10, ME_WRD, 5, 0x34, 0x12}, {20, ME_SHERRY, 1, 2, 3}, {30, ME_WRD, 6, 1, 0}, {900, ME_EOT, 0, 0, 0}};
    WrdTracer tracer{"recording", 'R', 1, nullptr, recordWrd, recordSherry, nullptr, nullptr, nullptr, nullptr};
    WrdTracer *savedTracer = wrdt();
    wrdt() = &tracer;
    gWrdCalls.clear();
    gSherryReached = false;
    engineParts().playDriver.eventArray = s.data();
    engineParts().playDriver.songLength = 900;
    seekToSample(25);
    wrdt() = savedTracer;
    // The trace queue's flush marks its own skip first; then the replay's.
    const std::vector<std::pair<int32_t, int32_t>> replay(gWrdCalls.end() - 3, gWrdCalls.end());
    const std::vector<std::pair<int32_t, int32_t>> expected = {{61, 32767}, {5, 0x1234}, {62, 32767}};
    EXPECT_EQ(replay, expected);
    // The Sherry event reaches the WRD delivery too, which has no Sherry data
    // to hand the tracer.
    EXPECT_FALSE(gSherryReached);
    EXPECT_TRUE(gSeekingDuringWrd);
    EXPECT_FALSE(seekingInProgress());
}

}  // namespace
