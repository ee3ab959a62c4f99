// Channel state and the event dispatcher: parameters and their locks, the
// modulation wheel, drum parameters, program and bank selection in the
// compatibility modes, resets, reports, special patches and the render step.
#include <gtest/gtest.h>

#include <set>

#include "engine/instrument_access.h"
#include "engine/engine_parts.h"
#include "engine_fixture.h"
#include "instruments/default_instrument.h"
#include "wrd/wrd.h"

namespace {

using enginetest::loopingSine;
using enginetest::recorder;

// Every test starts with one looping tone behind melodic program 0 and all 128 drum notes, so a
// note on either kind of channel finds a sample. The engine is handed raw pointers to it, so the
// fixture has to own the tone for as long as the engine may play it.
struct ChannelTest : enginetest::EngineTest {
    std::unique_ptr<enginetest::TestInstrument> tone = loopingSine(1000.0, 22050, 400, SMODE_LOOP);

    void SetUp() override {
        EngineTest::SetUp();
        installMelodic(0, tone.get());
        for (int n = 0; n < 128; n++) installDrum(n, tone.get());
    }
    // Selects a parameter without changing its value; a data entry, increment or decrement sent
    // afterwards does that.
    void rpn(int ch, int msb, int lsb) {
        send(ME_RPN_MSB, ch, msb);
        send(ME_RPN_LSB, ch, lsb);
    }
    void nrpn(int ch, int msb, int lsb) {
        send(ME_NRPN_MSB, ch, msb);
        send(ME_NRPN_LSB, ch, lsb);
    }
    // Reads the stored value straight from the channel state, so a test sees whether an event took
    // effect even when nothing was reported.
    static int bendRange(int ch) { return engineParts().channelStates[ch].paramData[PARAM_BEND_RANGE]; }
};

TEST_F(ChannelTest, DataEntryNeedsAParameter) {
    send(ME_DATA_ENTRY_MSB, 0, 12);  // nothing selected yet
    EXPECT_EQ(bendRange(0), 2);
    rpn(0, 0, 0);
    // The coarse value of this parameter comes from the MSB, and an LSB entry drops the selection.
    // The 12 that follows therefore finds no parameter and the default of 2 stays.
    send(ME_DATA_ENTRY_LSB, 0, 0);  // deselects
    send(ME_DATA_ENTRY_MSB, 0, 12);
    EXPECT_EQ(bendRange(0), 2);
    rpn(0, 0, 0);
    send(ME_DATA_ENTRY_MSB, 0, 12);
    EXPECT_EQ(bendRange(0), 12);
    // Selecting an unknown NRPN still replaces the earlier RPN 0/0. If the old selection survived,
    // the next data entry would set the bend range to 5.
    nrpn(0, 0x7F, 0x7F);  // no such NRPN
    send(ME_DATA_ENTRY_MSB, 0, 5);
    EXPECT_EQ(bendRange(0), 12);
    engineParts().channelStates[0].paramAddrMsb = 0xFF;
    engineParts().channelStates[0].paramKind = 0;
    EXPECT_EQ(lookupParam(0), -1);
}

TEST_F(ChannelTest, NullParameterLocksDataEntryUntilReset) {
    rpn(0, 0x7F, 0x7F);  // selecting it alone locks nothing
    rpn(0, 0, 0);
    send(ME_DATA_ENTRY_MSB, 0, 7);
    EXPECT_EQ(bendRange(0), 7);

    rpn(0, 0x7F, 0x7F);
    // The lock is set by the data entry that arrives while 0x7F/0x7F is selected, not by the
    // selection itself. That is why the same selection at the top of this test did no harm.
    send(ME_DATA_ENTRY_MSB, 0, 0);
    EXPECT_EQ(engineParts().channelStates[0].paramNullLock, 1);
    rpn(0, 0, 0);
    // With the channel locked, all four codes must be ignored. Unlocked, they would set the range
    // to 3, raise it to 4 and lower it to 3 again, so a range still at 7 shows that none got
    // through.
    for (uint8_t code : {ME_DATA_ENTRY_MSB, ME_RPN_INC, ME_RPN_DEC, ME_DATA_ENTRY_LSB}) send(code, 0, 3);
    EXPECT_EQ(bendRange(0), 7);
    EXPECT_EQ(engineParts().channelStates[0].paramKind, 0);
    rpn(1, 0, 0);
    send(ME_DATA_ENTRY_MSB, 1, 9);  // other channels are not locked
    EXPECT_EQ(bendRange(1), 9);

    // A reset event is what clears the lock. The parameter is then selected afresh, so the test
    // does not depend on whether a selection outlives the reset.
    send(ME_RESET, 0, 0);
    EXPECT_EQ(engineParts().channelStates[0].paramNullLock, 0);
    rpn(0, 0, 0);
    send(ME_DATA_ENTRY_MSB, 0, 4);
    EXPECT_EQ(bendRange(0), 4);
}

TEST_F(ChannelTest, IncrementAndDecrementStopAtTheEnds) {
    rpn(0, 0, 0);
    send(ME_DATA_ENTRY_MSB, 0, 127);
    // The data entry above may log the same text, so the log is emptied first: a message found now
    // must come from the increment.
    recorder().clear();
    send(ME_RPN_INC, 0);
    EXPECT_EQ(bendRange(0), 127);
    EXPECT_TRUE(recorder().sawMessage("Pitch Bend Sensitivity (CH:0 VALUE:127)"));  // still applied
    send(ME_DATA_ENTRY_MSB, 0, 0);
    recorder().clear();
    send(ME_RPN_DEC, 0);
    EXPECT_EQ(bendRange(0), 0);
    EXPECT_TRUE(recorder().sawMessage("Pitch Bend Sensitivity (CH:0 VALUE:0)"));
    // Hitting an end does not lose the selection: the same parameter goes from 0 to 1 without
    // another RPN.
    send(ME_RPN_INC, 0);
    EXPECT_EQ(bendRange(0), 1);
}

TEST_F(ChannelTest, ModulationWheelDepth) {
    // The depth depends on the mode and, in GS, on the instrument map. The plain case and the GS
    // case with LSB 0 fit a quarter of the wheel value rounded down: 127 / 4 gives 31 and 64 / 4
    // gives 16.
    struct Case {
        CompatMode mode;
        int bankLsb;  // GS bank LSB 1 selects map 1
        int value;
        int depth;
    } cases[] = {
        {COMPAT_XG, 0, 127, 38}, {COMPAT_PLAIN, 0, 127, 31}, {COMPAT_GS, 1, 127, 22}, {COMPAT_GS, 0, 64, 16},
        {COMPAT_XG, 0, 0, 0},
    };
    for (const auto &c : cases) {
        setCompatMode(c.mode);
        // The mode is set before the reset so that the channels are rebuilt under it and nothing
        // of the previous case carries over.
        resetAllChannels(0);
        send(ME_TONE_BANK_LSB, 0, c.bankLsb);
        // The bank LSB is picked up by a program change, so without this line the choice of map
        // would not reach the channel.
        send(ME_PROGRAM, 0, 0);
        noteOn(0, 60);
        recorder().clear();
        send(ME_MODULATION_WHEEL, 0, c.value);
        EXPECT_EQ(engineParts().channelStates[0].modDepth, c.depth) << c.mode;
        // The wheel has to update the voice that is already sounding as well as the channel, which
        // serves later notes.
        EXPECT_EQ(engineParts().voices[0].modDepth, c.depth) << c.mode;
        auto ev = recorder().ofType(EV_CHANNEL_MODULATION);
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].p2, c.depth);
    }
}

TEST_F(ChannelTest, WheelVibratoRunsAtSixHertz) {
    noteOn(0, 60);
    send(ME_MODULATION_WHEEL, 0, 127);
    // Samples between two vibrato steps, in integer arithmetic: 44100 / 6 is 7350 samples per
    // cycle, and 7350 / 64 is cut to 114.
    EXPECT_EQ(engineParts().voices[0].vibInterval, 44100 / 6 / 64);
    EXPECT_EQ(engineParts().voices[0].vibDelay, 0);
    advance(44100);
    // A looping sample takes a vibrato step every 114 samples, the first at
    // once: 387 steps in a second, 64 to a cycle of the phase.
    EXPECT_EQ(engineParts().voices[0].vibPhase, 387 % 64);
    EXPECT_NE(engineParts().voices[0].step, 0);
}

TEST_F(ChannelTest, DrumCoarsePitchSetsThePlayKey) {
    // The value is an offset around 64 added to the note, and a result below zero wraps by 128.
    // Note 40 with 76 gives 40 + 12 = 52; note 10 with 0 gives 10 - 64 = -54, which becomes 74.
    struct Case {
        int note, value, playKey;
    } cases[] = {{38, 64, 38}, {10, 0, 74}, {40, 76, 52}};
    for (const auto &c : cases) {
        nrpn(9, 0x1C, c.note);  // a drum pan makes the note's record
        send(ME_DATA_ENTRY_MSB, 9, 30);
        nrpn(9, 0x18, c.note);
        send(ME_DATA_ENTRY_MSB, 9, c.value);
        ASSERT_NE(engineParts().channelStates[9].drumParams[c.note], nullptr);
        EXPECT_EQ(engineParts().channelStates[9].drumParams[c.note]->playKey, c.playKey) << c.note;
        noteOn(9, c.note);
        // The voice is looked up by the note that was sent, while its pitch comes from the play
        // key, so the two can differ.
        EXPECT_EQ(engineParts().voices[slotOf(9, c.note, VS_ON)].basePitch, noteFrequency(c.playKey)) << c.note;
    }
    nrpn(9, 0x18, 50);  // no record for note 50: nothing but the message
    send(ME_DATA_ENTRY_MSB, 9, 70);
    EXPECT_EQ(engineParts().channelStates[9].drumParams[50], nullptr);
}

TEST_F(ChannelTest, DrumPanZeroMeansARandomPanPerNote) {
    nrpn(9, 0x1C, 42);
    send(ME_DATA_ENTRY_MSB, 9, 0);
    ASSERT_NE(engineParts().channelStates[9].drumParams[42], nullptr);
    EXPECT_EQ(engineParts().channelStates[9].drumParams[42]->randomPan, 1);
    std::set<int> pans;
    for (int i = 0; i < 12; i++) {
        noteOn(9, 42);
        // The highest slot in use is taken to hold the note just started, which works because the
        // looping tones keep the earlier slots occupied.
        pans.insert(engineParts().voices[engineParts().voiceTable.upperVoices - 1].panPosition);
    }
    // Random positions may repeat, so the test asks for more than three different ones among
    // twelve rather than twelve.
    EXPECT_GT(pans.size(), 3u);
    nrpn(9, 0x1C, 42);
    send(ME_DATA_ENTRY_MSB, 9, 20);
    EXPECT_EQ(engineParts().channelStates[9].drumParams[42]->randomPan, 0);
    EXPECT_EQ(engineParts().voices[0].panPosition, 20);  // fast panning moves the sounding ones
}

TEST_F(ChannelTest, DrumLevelScalesTheAmplitude) {
    noteOn(9, 38);
    // The reference amplitude is taken before the note has any drum parameters of its own.
    double full = engineParts().voices[0].leftAmp;
    nrpn(9, 0x1C, 38);
    // Creates the record that the level is stored in. The pan is set to the centre, because any
    // other position would change the left amplitude and spoil the comparison.
    send(ME_DATA_ENTRY_MSB, 9, 64);
    nrpn(9, 0x1A, 38);
    // Integer division gives 63, hence the exact factor 63 / 127 expected below.
    send(ME_DATA_ENTRY_MSB, 9, 127 / 2);
    EXPECT_TRUE(recorder().sawMessage("Drum Instrument TVA Level (CH:9 NOTE:38 VALUE:63)"));
    // The comparison needs a fresh note. The first one still holds slot 0, so this one lands in
    // slot 1.
    noteOn(9, 38);
    ASSERT_EQ(engineParts().voices[1].key, 38);
    EXPECT_DOUBLE_EQ(engineParts().voices[1].leftAmp, full * (63 / 127.0));
}

TEST_F(ChannelTest, TempoEventCarriesItsLowByteInTheChannelField) {
    // The tempo is a 24-bit number of microseconds per beat spread over three fields: high byte
    // 0x07, middle byte 0xA1, and low byte 0x20 in the channel field. Together they make 0x07A120,
    // which is 500000.
    SeqEvent e{0, ME_TEMPO, 0x20, 0x07, 0xA1};
    playOne(e);
    EXPECT_EQ(engineParts().playState.currentTempo, 500000);
    auto ev = recorder().ofType(EV_TEMPO_CHANGE);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].p1, 500000);
}

TEST_F(ChannelTest, XgResetSetsDrumBankSelect) {
    send(ME_RESET, 0, COMPAT_XG);
    EXPECT_EQ(currentCompatMode(), COMPAT_XG);
    for (int ch = 0; ch < 32; ch++) {
        // Bank MSB 127 is the XG drum bank, so the drum channels, 9 and 25 (9 plus 16), must start
        // with it already selected. A later program change then keeps them as drums.
        EXPECT_EQ(engineParts().channelStates[ch].bankSelMsb, (ch == 9 || ch == 25) ? 127 : 0) << ch;
        EXPECT_EQ(engineParts().channelStates[ch].instrumentMap, isDrumChannel(ch) ? 10 : 7) << ch;
        // The XG reset starts at 100, whereas the controller reset tested further down, done
        // without an XG reset, gives 90.
        EXPECT_EQ(engineParts().channelStates[ch].mainVolume, 100) << ch;
    }
    EXPECT_EQ(envelopeCurve()[0], 0.00390625);
    send(ME_RESET, 0, COMPAT_GM);  // GM only from plain: XG stays
    EXPECT_EQ(currentCompatMode(), COMPAT_XG);
}

TEST_F(ChannelTest, ProgramChangeByMode) {
    // In GS the MSB is the bank and the LSB the map, with an unknown LSB such as 7 falling back to
    // map 0. In XG the LSB is the bank and the MSB picks the map, and 126 or 127 turns the channel
    // into a drum part. On a drum channel the program number becomes the bank, so program 16 gives
    // drum set 16.
    struct Case {
        CompatMode mode;
        int ch, msb, lsb, program;
        bool drum;
        int bank, map;
    } cases[] = {
        {COMPAT_PLAIN, 0, 5, 0, 10, false, 5, 0},  {COMPAT_GS, 0, 8, 1, 10, false, 8, 1},
        {COMPAT_GS, 9, 0, 2, 16, true, 16, 4},     {COMPAT_GS, 0, 0, 7, 3, false, 0, 0},
        {COMPAT_XG, 3, 64, 2, 10, false, 2, 8},    {COMPAT_XG, 3, 126, 0, 10, true, 10, 9},
        {COMPAT_XG, 3, 127, 0, 25, true, 25, 10},  {COMPAT_XG, 9, 0, 0, 1, false, 0, 7},
        {COMPAT_XG, 9, 0, 127, 1, true, 1, 10},  // XG bank 0/127 on channel 9 stays a drum kit
    };
    for (const auto &c : cases) {
        setCompatMode(c.mode);
        // A full reset picks maps and banks by the drum mask it finds, then
        // reloads the mask: the second reset sees the run's drum channels.
        resetAllChannels(0);
        resetAllChannels(0);
        // Both bank events must come before the program change, which is the point where they are
        // resolved into a bank, a map and a drum state.
        send(ME_TONE_BANK_MSB, c.ch, c.msb);
        send(ME_TONE_BANK_LSB, c.ch, c.lsb);
        recorder().clear();
        send(ME_PROGRAM, c.ch, c.program);
        const ChannelState &cs = engineParts().channelStates[c.ch];
        EXPECT_EQ(isDrumChannel(c.ch), c.drum) << c.mode << " " << c.msb;
        EXPECT_EQ(cs.bankNumber, c.bank) << c.mode << " " << c.msb;
        EXPECT_EQ(cs.instrumentMap, c.map) << c.mode << " " << c.msb;
        EXPECT_EQ(cs.programNumber, c.program);
        auto drum = recorder().ofType(EV_DRUM_PART);
        ASSERT_EQ(drum.size(), 1u);
        EXPECT_EQ(drum[0].p2, c.drum ? 1 : 0);
        auto prog = recorder().ofType(EV_PROGRAM_CHANGE);
        ASSERT_EQ(prog.size(), 1u);
        EXPECT_EQ(prog[0].p2, c.program);
        // The field packs the resolved bank with the two raw selectors, so a listener can tell
        // them apart. For GS with MSB 8 and LSB 1 it is 8 + (1 << 8) + (8 << 16), or 0x080108.
        EXPECT_EQ(prog[0].p4, c.bank | c.lsb << 8 | c.msb << 16);
    }
}

TEST_F(ChannelTest, FixedDrumChannelsIgnoreDrumChanges) {
    playerSettings().runDrums.fixedDrumChannels = 1u << 9;
    resetAllChannels(0);
    // Channel 9 has its bit in the fixed mask, so switching it to melodic has no effect. Channel 3
    // has no such bit and follows the event.
    send(ME_DRUMPART, 9, 0);
    EXPECT_TRUE(isDrumChannel(9));
    send(ME_DRUMPART, 3, 1);
    EXPECT_TRUE(isDrumChannel(3));
    auto ev = recorder().ofType(EV_DRUM_PART);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().p1, 3);
    // This report carries the channel's bit in the drum mask, here 8, while the one sent with a
    // program change carries 0 or 1.
    EXPECT_EQ(ev.back().p2, 1 << 3);
    // The song's own masks take the place of the option defaults.
    engineParts().engineSong.present = true;
    engineParts().engineSong.drums.drumChannels = 1u << 5;
    engineParts().engineSong.drums.fixedDrumChannels = 0;
    // The masks are loaded during a full reset, so the song's choice shows after this call.
    // Channel 9 is then melodic, since the song neither lists nor fixes it.
    resetAllChannels(0);
    EXPECT_TRUE(isDrumChannel(5));
    EXPECT_FALSE(isDrumChannel(9));
}

TEST_F(ChannelTest, DefaultInstrumentKeepsProgramMinusOne) {
    auto special = loopingSine(500.0, 22050, 100, SMODE_LOOP);
    Instrument *saved = defaultInstrument().instrument;
    defaultInstrument().instrument = &special->instrument;
    // A default program of -1 stands for the default instrument. A channel that starts with it
    // ignores later program changes, as the request for 20 shows.
    for (auto &p : playerSettings().defaultProgram) p = -1;
    resetAllChannels(0);
    EXPECT_EQ(engineParts().channelStates[0].programNumber, -1);
    send(ME_PROGRAM, 0, 20);
    EXPECT_EQ(engineParts().channelStates[0].programNumber, -1);
    EXPECT_STREQ(channelInstrumentName(0), "Special Program");
    noteOn(0, 60);
    EXPECT_EQ(engineParts().voices[0].region, &special->sample());
    // The pointer is shared engine state, and the special tone is destroyed when this test ends,
    // so the old one has to go back.
    defaultInstrument().instrument = saved;
}

TEST_F(ChannelTest, ControllerResetReportsTheChannelInOrder) {
    // Pan, volume and bend are moved off their defaults so that the reset has something to restore
    // or, for pan, to leave alone.
    send(ME_PAN, 2, 30);
    send(ME_MAINVOLUME, 2, 50);
    send(ME_PITCHWHEEL, 2, 0, 100);
    recorder().clear();
    send(ME_RESET_CONTROLLERS, 2);
    std::vector<int32_t> types;
    for (const auto &e : recorder().events)
        if (e.type != EV_REFRESH) types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<int32_t>{EV_CHANNEL_VOLUME, EV_CHANNEL_EXPRESSION, EV_CHANNEL_SUSTAIN,
                                           EV_CHANNEL_MODULATION, EV_CHANNEL_PITCH_BEND, EV_PROGRAM_CHANGE,
                                           EV_CHANNEL_CHORUS, EV_CHANNEL_REVERB}));
    // This reads the unfiltered list, so it also requires the volume report to come before any
    // refresh event. The volume goes back to 90, not to the 50 set above.
    EXPECT_EQ(recorder().events[0].p2, 90);
    // 8192 is the centre of the 14-bit bend range, meaning no bend.
    EXPECT_EQ(engineParts().channelStates[2].bendValue, 8192);
    EXPECT_EQ(engineParts().channelStates[2].panPosition, 30);  // pan is kept
    EXPECT_EQ(recorder().ofType(EV_CHANNEL_REVERB)[0].p2, 40);
}

TEST_F(ChannelTest, ReverbLevelsAndGroups) {
    struct Send {
        int ch, level;
    };
    playerSettings().reverbMode = 1;
    resetAllChannels(0);
    for (Send s : {Send{0, 40}, Send{1, 80}, Send{2, 40}, Send{5, 80}, Send{7, 10}})
        send(ME_REVERB_EFFECT, s.ch, s.level);
    // A reverb event just marks the groups as out of date; they are rebuilt by the separate call
    // that follows.
    EXPECT_TRUE(engineParts().engineState.reverbGroupsStale);
    groupReverbChannels();
    // Channels with equal levels share a group named after the lowest of them: 0 and 2 at level 40
    // form group 0, 1 and 5 at 80 form group 1, and 7 stands alone. Channels that were sent no
    // level get -1, even though they play at the default of 40.
    int expected[] = {0, 1, 0, -1, -1, 1, -1, 7};
    for (int ch = 0; ch < 8; ch++) EXPECT_EQ(engineParts().channelStates[ch].reverbGroup, expected[ch]) << ch;
    EXPECT_EQ(engineParts().channelStates[20].reverbGroup, -1);
    EXPECT_EQ(reverbLevel(3), 40);  // not set: the default level
    EXPECT_EQ(reverbLevel(1), 80);

    playerSettings().reverbMode = -25;  // a fixed level for every channel
    resetAllChannels(0);
    send(ME_REVERB_EFFECT, 0, 90);
    EXPECT_EQ(reverbLevel(0), 25);
    // Mode 0 turns reverb off without a reset: the event is not reported, and the level reads 0
    // whatever the channel was sent.
    playerSettings().reverbMode = 0;
    recorder().clear();
    send(ME_REVERB_EFFECT, 0, 90);
    EXPECT_TRUE(recorder().ofType(EV_CHANNEL_REVERB).empty());
    EXPECT_EQ(reverbLevel(0), 0);
}

TEST_F(ChannelTest, ChorusLevels) {
    send(ME_CHORUS_EFFECT, 0, 70);
    EXPECT_EQ(chorusLevel(0), 70);
    // A negative mode fixes the level at its absolute value. The reset copies it into the channel,
    // and later chorus events cannot move it.
    playerSettings().chorusMode = -30;
    resetAllChannels(0);
    EXPECT_EQ(engineParts().channelStates[0].chorusSend, 30);
    send(ME_CHORUS_EFFECT, 0, 70);
    EXPECT_EQ(chorusLevel(0), 30);
}

TEST_F(ChannelTest, MasterVolumeScalesSoundingVoices) {
    noteOn(0, 60);
    int32_t full = engineParts().voices[0].leftGain;
    send(ME_MASTER_VOLUME, 0, 0xFF, 0x7F);  // 32767 of 65535
    // Gains are whole numbers and the ratio is a hair under one half, so a difference of 1 is
    // allowed for rounding.
    EXPECT_NEAR(engineParts().voices[0].leftGain, full / 2, 1);
    EXPECT_NEAR(engineParts().engineState.masterGain, 0.7 * 32767 / 65535, 1e-12);
}

TEST_F(ChannelTest, ExpressionAndVolumeReachHeldVoices) {
    auto env = loopingSine(1000.0, 22050, 400, SMODE_LOOP | SMODE_ENVELOPE);
    installMelodic(0, env.get());
    // The pedal has to be down before the note off; the voice then becomes held instead of being
    // released.
    send(ME_SUSTAIN, 0, 127);
    noteOn(0, 60);
    advance(441);
    noteOff(0, 60);
    ASSERT_EQ(engineParts().voices[0].state, VS_HELD);
    int32_t before = engineParts().voices[0].leftGain;
    send(ME_EXPRESSION, 0, 64);
    EXPECT_LT(engineParts().voices[0].leftGain, before);
    send(ME_MAINVOLUME, 0, 0);
    // Gains below 16 free a held voice.
    EXPECT_EQ(engineParts().voices[0].state, VS_FREE);
}

TEST_F(ChannelTest, ChannelPressureOnlyWhenSwitchedOn) {
    noteOn(0, 60, 100);
    // With the option off the event is dropped, so the voice keeps the velocity it was struck
    // with.
    send(ME_CHANNEL_PRESSURE, 0, 10);
    EXPECT_EQ(engineParts().voices[0].velocity, 100);
    playerSettings().channelPressure = true;
    send(ME_CHANNEL_PRESSURE, 0, 10);
    EXPECT_EQ(engineParts().voices[0].velocity, 10);
    send(ME_KEYPRESSURE, 0, 60, 55);
    EXPECT_EQ(engineParts().voices[0].velocity, 55);
}

TEST_F(ChannelTest, SpecialPatches) {
    auto ti = loopingSine(1000.0, 22050, 10, 0);
    SpecialPatch patch{INSTR_MOD, 1, &ti->sample(), nullptr, 0};
    char name[] = "lead";
    patch.name = name;
    SpecialPatch *saved = specialPatches()[3];
    // The table holds a plain pointer to a local patch, which itself points to a local name and
    // sample. The saved entry must be put back before the test returns.
    specialPatches()[3] = &patch;

    send(ME_SET_PATCH, 0, 7);
    // Selecting a missing patch is accepted; the complaint has to come from the note, so earlier
    // messages are cleared.
    recorder().clear();
    noteOn(0, 60);
    EXPECT_TRUE(recorder().sawMessage("Strange: Special patch 7 is not installed"));
    EXPECT_EQ(liveVoices(), 0);

    send(ME_SET_PATCH, 0, 3);
    send(ME_PATCH_OFFS, 0, 100, 0);
    // The offset is stored in the patch itself rather than in the channel.
    EXPECT_EQ(patch.startOffset, 100);
    noteOn(0, 60);
    ASSERT_EQ(liveVoices(), 1);
    EXPECT_EQ(engineParts().voices[0].region, &ti->sample());
    // Positions carry 12 fractional bits, so sample 100 is 100 << 12.
    EXPECT_EQ(engineParts().voices[0].position, 100 << 12);
    send(ME_ALL_SOUNDS_OFF, 0);
    // Gives the silenced voice time to finish, so that the live count below covers the next note
    // alone.
    advance(64);
    send(ME_PATCH_OFFS, 0, 0, 0x10);  // beyond the data of a non-looping sample: no sound
    noteOn(0, 60);
    EXPECT_EQ(liveVoices(), 0);
    // Selecting a patch sets its start offset back to the beginning.
    send(ME_SET_PATCH, 0, 3);
    EXPECT_EQ(patch.startOffset, 0);

    engineParts().engineSong.present = true;
    engineParts().engineSong.kindCode = 705;
    recorder().clear();
    sendProgramState(0);
    auto ev = recorder().ofType(EV_PROGRAM_CHANGE);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].p2, 3);
    // The name is passed as a pointer inside an integer field, so it can be read only while the
    // name array exists.
    EXPECT_STREQ(reinterpret_cast<const char *>(ev[0].p3), "lead");
    EXPECT_EQ(ev[0].p4 & 0xFF, 0);
    specialPatches()[3] = saved;
}

TEST_F(ChannelTest, InstrumentNames) {
    char drums[] = "Standard Kit", piano[] = "Piano", organ[] = "Organ";
    drumSets()[0]->slots[0].label = drums;
    toneBanks()[0]->slots[0].label = piano;
    toneBanks()[0]->slots[16].label = organ;
    // A drum channel is named after slot 0 of its drum set, a melodic one after the slot of its
    // program.
    EXPECT_STREQ(channelInstrumentName(9), "Standard Kit");
    EXPECT_STREQ(channelInstrumentName(0), "Piano");
    send(ME_TONE_BANK_MSB, 0, 12);  // an undefined bank: bank 0's name
    send(ME_PROGRAM, 0, 16);
    EXPECT_STREQ(channelInstrumentName(0), "Organ");
    send(ME_PROGRAM, 0, 17);
    // A slot without a label yields an empty string, not a null pointer.
    EXPECT_STREQ(channelInstrumentName(0), "");
    // The labels point to arrays local to this test, so they are cleared before those arrays go
    // out of scope.
    drumSets()[0]->slots[0].label = nullptr;
    toneBanks()[0]->slots[0].label = nullptr;
    toneBanks()[0]->slots[16].label = nullptr;
}

TEST_F(ChannelTest, AnEventPlaysAtItsStampScaledByTheTempoRatio) {
    engineParts().playState.timeRatio = 2.0;
    SeqEvent e{500, ME_MAINVOLUME, 0, 33, 0};
    // The stamp is multiplied by the ratio: 500 * 2.0 = 1000 frames. The engine must render those
    // before it applies the volume, which makes 2000 values in stereo.
    EXPECT_EQ(eventSample(&e), 1000);
    playOne(e);
    EXPECT_EQ(rendered.size(), 2000u);  // the frames before it, in stereo
    EXPECT_EQ(engineParts().channelStates[0].mainVolume, 33);
}

TEST_F(ChannelTest, DriversThatTakeEventsGetThemAll) {
    // Static storage lets the driver callback, a lambda without captures, write to it.
    static const SeqEvent *got = nullptr;
    driver.flags = ODF_EVENTS;
    driver.control = [](int32_t request, void *arg) -> int32_t {
        got = request == PM_REQ_MIDI ? static_cast<const SeqEvent *>(arg) : nullptr;
        return 17;
    };
    SeqEvent e{0, ME_NOTEON, 0, 60, 100};
    // The driver's own return value comes back to the caller. The engine starts no voice of its
    // own, as the live count of 0 confirms.
    EXPECT_EQ(playEvent(&e), 17);
    EXPECT_EQ(got, &e);
    EXPECT_EQ(liveVoices(), 0);
    driver.flags = ODF_PCM;
    driver.control = nullptr;
}

TEST_F(ChannelTest, TextAndBeatEvents) {
    send(ME_LYRIC, 0, 0x34, 0x12);
    send(ME_GSLCD, 0, 2, 0);
    send(ME_NOTE_STEP, 0, 5, 1);
    // Two-byte values arrive low byte first, so 0x34 and 0x12 make 0x1234.
    EXPECT_EQ(recorder().ofType(EV_LYRIC_TEXT).at(0).p1, 0x1234);
    EXPECT_EQ(recorder().ofType(EV_LCD_TEXT).at(0).p1, 2);
    // 5 + 1 * 256 = 261.
    EXPECT_EQ(recorder().ofType(EV_BEAT_STEP).at(0).p1, 261);
    // A WRD command reaches the current tracer (at once: nothing is traced,
    // and the trace queue runs its entries only for an open interface).
    static int wrdCode = -1, wrdArg = -1;
    WrdTracer tracer{"test", 'T', 1, nullptr,
                     [](int32_t code, int32_t count, int32_t *values) {
                         wrdCode = code;
                         wrdArg = count > 0 ? values[count - 1] : -1;  // the command's own value comes last
                     },
                     nullptr, nullptr, nullptr, nullptr, nullptr};
    WrdTracer *savedTracer = wrdt();
    wrdt() = &tracer;
    iface.opened = 1;
    // The command code travels in the channel field, and the two parameters form one value, low
    // byte first: 1 + 2 * 256 = 0x201.
    send(ME_WRD, 21, 1, 2);
    iface.opened = 0;
    wrdt() = savedTracer;
    EXPECT_EQ(wrdCode, 21);
    EXPECT_EQ(wrdArg, 0x201);
}

TEST_F(ChannelTest, PortamentoSwitchOffStopsGlides) {
    send(ME_PORTAMENTO_TIME_MSB, 0, 40);
    send(ME_PORTAMENTO, 0, 127);
    // The first note gives the second a pitch to glide from.
    noteOn(0, 48);
    noteOn(0, 60);
    int v = slotOf(0, 60, VS_ON);
    // Without a glide in progress, the checks after the switch-off would prove nothing.
    ASSERT_NE(engineParts().voices[v].portaInterval, 0);
    send(ME_PORTAMENTO, 0, 0);
    EXPECT_EQ(engineParts().voices[v].portaInterval, 0);
    // The voice jumps to its target pitch instead of staying where the glide was cut short.
    EXPECT_EQ(engineParts().voices[v].pitch, engineParts().voices[v].basePitch);
    // -1 means no previous pitch, so the next note has nothing to glide from.
    EXPECT_EQ(engineParts().channelStates[0].lastNotePitch, -1);
}

}  // namespace
