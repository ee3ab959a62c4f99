// Building the event array: sample times from the tempo map, the lead-in,
// channel folding, bank and program handling and instrument marking.
#include "input_test_support.h"

#include "input/event_array.h"
#include "instruments/bank_maps.h"

using namespace testsmf;

namespace {

// Turns collected MIDI events into the event array and checks the outcome. Each test adds events
// stamped in ticks, builds with a given division, and compares the sample stamps, channels and
// counts that come out. Building also leaves marks outside the array, in the instrument slots, the
// song info, the compatibility mode and the log, so settings and modes are prepared before the
// build and read after it. The fixture names a current song and opens a collection with one track
// before the first event is added. Two parameterized suites run tables of timing and
// channel-folding cases through the same steps.
class EventArrayTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        info = find_song_info("song.mid", 1);
        // The tests reach the build through this entry: they set its manufacturer and drum
        // channels beforehand and read its highest channel afterwards.
        currentSongInfo() = info;
        start_collection();
        begin_track(0, 1);
    }
    // The current song is cleared and the bank maps are freed before the base fixture takes down
    // its own state, the reverse of the order in SetUp.
    void TearDown() override {
        currentSongInfo() = nullptr;
        freeMaps();
        InputTest::TearDown();
    }
    // Code, channel and data are cut to eight bits, so a larger value has to be split by the
    // caller, as tempo does.
    void add(int32_t stamp, int code, int chan = 0, int d1 = 0, int d2 = 0) {
        collect_event(SeqEvent{stamp, static_cast<uint8_t>(code), static_cast<uint8_t>(chan),
                               static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)});
    }
    // The three bytes are not stored in order: the channel holds the lowest, data1 the highest and
    // data2 the middle one. 250000 is 0x03D090 and becomes channel 0x90, data1 0x03, data2 0xD0.
    void tempo(int32_t stamp, int32_t us) { add(stamp, ME_TEMPO, us & 0xFF, (us >> 16) & 0xFF, (us >> 8) & 0xFF); }
    // With 480 ticks a quarter and the default tempo at 44100 Hz, 480 ticks are 22050 samples, the
    // figure behind many expected stamps. A refused build shows as null events.
    Song build(int32_t division = 480) {
        Song s;
        s.events = build_event_array(division, &s.count, &s.length);
        return s;
    }
    // Gives the slot itself, so a test can also preset its mark. The bank must exist, as the
    // pointer is not checked.
    ToneBankEntry &tone(int bank, int program) { return toneBanks()[bank]->slots[program]; }
    ToneBankEntry &drum(int set, int note) { return drumSets()[set]->slots[note]; }
    SongInfo *info = nullptr;
};

TEST_F(EventArrayTest, SamplesPerTickAtTheDefaultTempo) {
    set_samples_per_tick(500000, 480);
    EXPECT_EQ(samplesPerTick().whole, 45);
    // The fraction is kept in units of 1/65536: 0.9375 * 65536 = 61440.
    EXPECT_EQ(samplesPerTick().correction, 61440);  // 45.9375 samples per tick
    EXPECT_TRUE(msgs.has("Samples per delta-t: 45 (correction 61440)"));
    // The rate is read when the tempo is set, so the factor has to be computed again after this
    // change.
    play_mode()->rate = 32000;
    set_samples_per_tick(500000, 96);
    EXPECT_EQ(samplesPerTick().whole, 166);
    EXPECT_EQ(samplesPerTick().correction, 43690);  // 166.666... truncated
}

// Hand-computed sample stamps for notes at given ticks, with tempo changes.
struct TimingCase {
    const char *name;
    int32_t rate;
    int32_t division;
    std::vector<std::pair<int32_t, int32_t>> tempos;  // tick, us per quarter
    std::vector<int32_t> noteTicks;
    // One stamp for each note tick, in rising order; the last one is also checked as the song's
    // length.
    std::vector<int32_t> stamps;
};

// Takes the collection and helpers from the fixture above and adds the case as a parameter.
class TimingTest : public EventArrayTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(TimingTest, NotesLandOnTheHandComputedSamples) {
    const TimingCase &c = GetParam();
    // Has to precede the build, which turns ticks into samples at this rate.
    play_mode()->rate = c.rate;
    for (auto &t : c.tempos) tempo(t.first, t.second);
    for (int32_t t : c.noteTicks) add(t, ME_NOTEON, 0, 60, 100);
    Song s = build(c.division);
    ASSERT_NE(s.events, nullptr);
    std::vector<int32_t> stamps;
    for (const SeqEvent &e : s.of(ME_NOTEON)) stamps.push_back(e.stamp);
    EXPECT_EQ(stamps, c.stamps);
    EXPECT_EQ(s.length, c.stamps.back());
    // The array is closed by an end event at the stamp of the last note.
    EXPECT_EQ(s.events[s.count - 1].code, ME_EOT);
    EXPECT_EQ(s.events[s.count - 1].stamp, s.length);
}

// In tempo_change the first 480 ticks take 22050 samples and the next, at half the time a quarter,
// 11025, giving 33075. In slow_start a quarter of 48000 samples is followed by one of 24000. In
// long_rest the fraction alone adds up to 100000 * 61440 = 6144000000, more than 32 bits hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimingTest,
    ::testing::Values(
        // 45.9375 samples per tick: 16 ticks are exactly 735 samples.
        TimingCase{"sixteen_ticks", 44100, 480, {}, {0, 16, 32}, {0, 735, 1470}},
        // A new tempo takes effect for the interval after it.
        TimingCase{"tempo_change", 44100, 480, {{480, 250000}}, {0, 480, 960}, {0, 22050, 33075}},
        TimingCase{"slow_start", 48000, 96, {{0, 1000000}, {96, 500000}}, {0, 96, 192}, {0, 48000, 72000}},
        // A long rest: the fraction carries more than 16 bits of samples at once.
        TimingCase{"long_rest", 44100, 480, {}, {0, 100000}, {0, 4593750}}),
    [](const ::testing::TestParamInfo<TimingCase> &i) { return std::string(i.param.name); });

TEST_F(EventArrayTest, TheTempoFactorScalesEveryTempo) {
    // The factor multiplies the time per quarter: 250000 counts as 500000, so 480 ticks take 22050
    // samples instead of 11025.
    playerSettings().moduleTempoFactor = 2.0;
    tempo(0, 250000);
    add(0, ME_NOTEON, 0, 60, 100);
    add(480, ME_NOTEON, 0, 60, 100);
    Song s = build();
    EXPECT_EQ(s.of(ME_NOTEON)[1].stamp, 22050);
}

TEST_F(EventArrayTest, EverythingBeforeTheFirstNoteLandsOnSampleZero) {
    add(0, ME_PROGRAM, 0, 5);
    // Adds volume changes at ticks 100, 700, 1300 and 1900. They keep their order but cost no
    // time, since the clock starts at the note at 1920.
    for (int32_t t = 100; t <= 1900; t += 600) add(t, ME_MAINVOLUME, 0, 100);
    add(1920, ME_NOTEON, 0, 60, 100);
    add(2500, ME_NOTEOFF, 0, 60, 0);
    add_beat_marks(480);
    Song s = build();
    ASSERT_NE(s.events, nullptr);
    for (int i = 0; i < s.count; ++i) {
        if (s.events[i].code == ME_NOTEON) break;
        EXPECT_EQ(s.events[i].stamp, 0) << event_type_name(s.events[i].code);
    }
    EXPECT_EQ(s.of(ME_NOTEON)[0].stamp, 0);
    std::vector<SeqEvent> marks = s.of(ME_NOTE_STEP);
    // The marks at 0..1440 came while the song waited; the one at 1920 follows the note.
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].data1, 4);
    EXPECT_EQ(marks[0].stamp, 0);
    EXPECT_EQ(marks[1].data1, 5);
    EXPECT_EQ(marks[1].stamp, 22050);  // 480 ticks after the note
    // The note-off is 580 ticks after the note, and 580 * 45.9375 = 26643.75.
    EXPECT_EQ(s.of(ME_NOTEOFF)[0].stamp, 26643);  // 100 ticks later: 4593.75, the fraction kept back
}

TEST_F(EventArrayTest, ASongWithoutNotesHasLengthZero) {
    add(0, ME_PROGRAM, 0, 1);
    add(500, ME_MAINVOLUME, 0, 90);
    add(1000, ME_PAN, 0, 10);
    Song s = build();
    ASSERT_NE(s.events, nullptr);
    for (int i = 0; i < s.count; ++i) EXPECT_EQ(s.events[i].stamp, 0);
    // Nothing ends the lead-in, so no event moves the clock, although the last was collected at
    // tick 1000.
    EXPECT_EQ(s.length, 0);
    // The three events and the closing end event.
    EXPECT_EQ(s.count, 4);
}

TEST_F(EventArrayTest, AShownTextStartsTheSongWhenTracing) {
    ctl()->trace = 1;
    SeqEvent text{};
    add_event_text(ME_LYRIC, "la", &text, 0);
    // The stamp is set after add_event_text has filled in the event.
    text.stamp = 960;
    collect_event(text);
    add(1920, ME_NOTEON, 0, 60, 100);
    Song s = build();
    EXPECT_EQ(s.of(ME_LYRIC)[0].stamp, 0);
    // The text, not the note, is sample zero here: the 960 ticks between them are 44100 samples.
    // Without tracing turned on the note would be expected at 0.
    EXPECT_EQ(s.of(ME_NOTEON)[0].stamp, 44100);
}

TEST_F(EventArrayTest, TextEventsWithoutTextAreDropped) {
    // data1 and data2 together number the text, and 0 means there is none; the next event carries
    // number 1 and stays.
    add(0, ME_TEXT, 0, 0, 0);
    add(0, ME_TEXT, 0, 1, 0);
    add(0, ME_GSLCD, 0, 0, 0);  // kept as it is
    Song s = build();
    ASSERT_EQ(s.countOf(ME_TEXT), 1);
    EXPECT_EQ(s.of(ME_TEXT)[0].data1, 1);
    EXPECT_EQ(s.countOf(ME_GSLCD), 1);
    // Dropped events must be gone from the array, not left in it as empty entries.
    EXPECT_EQ(s.countOf(ME_NONE), 0);
}

TEST_F(EventArrayTest, TheSampleCounterOverflowFails) {
    // The longest tempo with one tick a quarter gives about 739875 samples a tick, so a 32-bit
    // stamp overflows after some 2900 ticks, far before the note-off.
    tempo(0, 0xFFFFFF);
    add(0, ME_NOTEON, 0, 60, 100);
    add(INT32_MAX - 1, ME_NOTEOFF, 0, 60, 0);
    Song s = build(1);
    EXPECT_EQ(s.events, nullptr);
    EXPECT_TRUE(msgs.has(MSG_ERROR, "Overflow the sample counter"));
    // No array came out of the build, so the collected events are released by hand.
    free_collected_events();
}

TEST_F(EventArrayTest, ANonPositiveDivisionIsRefused) {
    add(0, ME_NOTEON, 0, 60, 100);
    // A tick's length comes from dividing by the division, so zero has to be turned away first.
    Song s = build(0);
    EXPECT_EQ(s.events, nullptr);
}

// Channel folding: which channel each used channel ends on.
struct FoldCase {
    const char *name;
    std::vector<int> channels;
    // In the order of `channels`, one result for each event.
    std::vector<int> folded;
    const char *message;  // null: none
    int highest;
};

class FoldTest : public EventArrayTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(FoldTest, PortsFoldOntoThirtyTwoChannels) {
    const FoldCase &c = GetParam();
    // A tick of its own for each event keeps the array in the order of the case's list.
    int32_t t = 0;
    for (int ch : c.channels) add(t++, ME_NOTEOFF, ch, 60, 0);
    Song s = build();
    std::vector<int> got;
    for (const SeqEvent &e : s.of(ME_NOTEOFF)) got.push_back(e.chan);
    EXPECT_EQ(got, c.folded);
    if (c.message) {
        EXPECT_TRUE(msgs.has(c.message)) << msgs.all();
    } else {
        // Looks for the word itself, so a fold of whatever channel would be noticed.
        for (const LoggedMessage &m : msgs.lines()) EXPECT_EQ(m.text.find("channel "), std::string::npos) << m.text;
    }
    // Counted after folding: in free_channel_taken, 20 has become 4 and the highest is 4.
    EXPECT_EQ(info->highestChannel, c.highest);
}

// Channel 20 moves to 20 - 16 = 4 only while 4 is free. Channels from 32 up must move: 36 goes to
// 4 and 52 to 20. In mixed, 8 and 24 are both in use, so 40 has to share 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldTest,
    ::testing::Values(FoldCase{"free_channel_taken", {0, 20}, {0, 4}, "channel 20 => 4", 4},
                      FoldCase{"used_channel_kept", {4, 20}, {4, 20}, nullptr, 20},
                      FoldCase{"mixed", {8, 24, 40}, {8, 24, 8}, "channel 40 => 8 (mixed)", 24},
                      FoldCase{"two_ports_one_free", {36, 52}, {4, 20}, "channel 52 => 20", 20},
                      FoldCase{"port_zero_only", {0, 9, 15}, {0, 9, 15}, nullptr, 15}),
    [](const ::testing::TestParamInfo<FoldCase> &i) { return std::string(i.param.name); });

TEST_F(EventArrayTest, AFoldedChannelTakesItsDrumStatusAlong) {
    info->drums.drumChannels = 1u << 25;  // port 1's channel 9 plays drums, port 0's does not
    add(0, ME_NOTEON, 25, 36, 100);
    Song s = build();
    EXPECT_EQ(s.of(ME_NOTEON)[0].chan, 9);
    EXPECT_TRUE(isSongDrumChannel(9));
    // The mark is in the drum set, so the drum status was already on channel 9 when the note was
    // examined.
    EXPECT_EQ(drum(0, 36).loaded, INSTR_TO_LOAD);
}

TEST_F(EventArrayTest, NotesMarkTheSlotsTheSongNeeds) {
    // Preset so that the build finds the slot occupied and has to leave it alone.
    tone(0, 6).loaded = INSTR_FAILED;
    add(0, ME_PROGRAM, 0, 5);
    add(0, ME_NOTEON, 0, 60, 100);
    add(0, ME_PROGRAM, 1, 6);
    add(0, ME_NOTEON, 1, 60, 100);
    add(0, ME_NOTEON, 9, 36, 100);  // drum channel: the note picks the slot
    Song s = build();
    EXPECT_EQ(tone(0, 5).loaded, INSTR_TO_LOAD);
    EXPECT_EQ(tone(0, 6).loaded, INSTR_FAILED);  // a slot with something in it stays
    EXPECT_EQ(drum(0, 36).loaded, INSTR_TO_LOAD);
    // On a melodic channel the program picks the slot; the note number 60 must not be taken for
    // one.
    EXPECT_EQ(tone(0, 60).loaded, nullptr);
    // Takes the preset mark out of the table again by hand.
    tone(0, 6).loaded = nullptr;
}

TEST_F(EventArrayTest, UndefinedBanksWarnOnceAndUseBankZero) {
    add(0, ME_TONE_BANK_MSB, 0, 3);
    add(0, ME_PROGRAM, 0, 1);
    add(0, ME_NOTEON, 0, 60, 100);
    // A second note on the same undefined bank, to show that the warning is not repeated.
    add(1, ME_NOTEON, 0, 62, 100);
    // On a drum channel the program number chooses the drum set, and the note the slot in it.
    add(1, ME_PROGRAM, 9, 5);  // drum set 5
    add(2, ME_NOTEON, 9, 40, 100);
    Song s = build();
    EXPECT_EQ(msgs.count("Tone bank 3 is undefined"), 1);
    EXPECT_EQ(msgs.count("Drum set 5 is undefined"), 1);
    EXPECT_EQ(tone(0, 1).loaded, INSTR_TO_LOAD);
    EXPECT_EQ(drum(0, 40).loaded, INSTR_TO_LOAD);
}

TEST_F(EventArrayTest, TheDefaultInstrumentChannelDropsProgramChangesAndMarksNothing) {
    // A value of -1 gives the channel the default instrument, so neither the song's program 7 nor
    // program 0 may be marked.
    playerSettings().defaultProgram[0] = -1;
    add(0, ME_PROGRAM, 0, 7);
    add(0, ME_NOTEON, 0, 60, 100);
    Song s = build();
    EXPECT_EQ(s.countOf(ME_PROGRAM), 0);
    EXPECT_EQ(tone(0, 7).loaded, nullptr);
    EXPECT_EQ(tone(0, 0).loaded, nullptr);
}

TEST_F(EventArrayTest, QuietChannelsAreDropped) {
    // One bit for each channel; bit 2 silences channel 2. Its program change goes along with its
    // notes, and no instrument is asked for.
    playerSettings().quietChannels = 1u << 2;
    add(0, ME_PROGRAM, 2, 9);
    add(0, ME_NOTEON, 2, 60, 100);
    add(0, ME_NOTEON, 3, 60, 100);
    Song s = build();
    EXPECT_EQ(s.countOf(ME_NOTEON), 1);
    EXPECT_EQ(s.countOf(ME_PROGRAM), 0);
    EXPECT_EQ(tone(0, 9).loaded, nullptr);
}

TEST_F(EventArrayTest, ARhythmPartAssignmentMakesADrumChannel) {
    // Comes before the note, which is then looked up in the drum set.
    add(0, ME_DRUMPART, 3, 1);
    add(0, ME_NOTEON, 3, 38, 100);
    Song s = build();
    EXPECT_TRUE(isSongDrumChannel(3));
    EXPECT_EQ(drum(0, 38).loaded, INSTR_TO_LOAD);
}

TEST_F(EventArrayTest, TheForcedToneBankReplacesTheSongsBank) {
    // Bank 0 takes the place of the song's bank 8 before the lookup, so no warning appears and
    // slot 4 of bank 0 is marked.
    playerSettings().forcedToneBank = 0;
    add(0, ME_TONE_BANK_MSB, 0, 8);
    add(0, ME_PROGRAM, 0, 4);
    add(0, ME_NOTEON, 0, 60, 100);
    Song s = build();
    EXPECT_FALSE(msgs.has("Tone bank 8 is undefined"));
    EXPECT_EQ(tone(0, 4).loaded, INSTR_TO_LOAD);
}

TEST_F(EventArrayTest, GsBankLsbChoosesTheMap) {
    info->manufacturerId = 0x41;
    // Sends bank 0, program 3 to program 7 of bank 0 in the SC-88 map only, which tells the two
    // channels apart: both ask for program 3, but only channel 0 selects that map.
    setMapEntry(MAP_SC88, 0, 3, 0, 7);
    add(0, ME_TONE_BANK_LSB, 0, 2);
    add(0, ME_PROGRAM, 0, 3);
    add(0, ME_NOTEON, 0, 60, 100);
    add(0, ME_TONE_BANK_LSB, 1, 5);
    add(0, ME_PROGRAM, 1, 3);
    add(0, ME_NOTEON, 1, 60, 100);
    Song s = build();
    EXPECT_EQ(currentCompatMode(), COMPAT_GS);
    EXPECT_TRUE(msgs.has("(GS ch=0 SC-88 MAP)"));
    EXPECT_TRUE(msgs.has("(GS: ch=1 Strange bank LSB 5)"));
    EXPECT_EQ(tone(0, 7).loaded, INSTR_TO_LOAD);  // channel 0 through the SC-88 map
    EXPECT_EQ(tone(0, 3).loaded, INSTR_TO_LOAD);  // channel 1 kept its (empty) map
}

TEST_F(EventArrayTest, XgBankMsbChoosesVoiceKinds) {
    info->manufacturerId = 0x43;
    setCompatMode(COMPAT_XG);  // the mode before this song: channel 9 starts with MSB 127
    // MSB 127 makes channel 0 a drum channel, so its note marks drum slot 36 rather than a tone.
    add(0, ME_TONE_BANK_MSB, 0, 127);
    add(0, ME_PROGRAM, 0, 0);
    add(0, ME_NOTEON, 0, 36, 100);
    add(0, ME_TONE_BANK_MSB, 1, 64);
    add(0, ME_PROGRAM, 1, 2);
    add(0, ME_TONE_BANK_MSB, 2, 5);
    add(0, ME_PROGRAM, 2, 2);
    // MSB 0 with LSB 127 brings the warning below, and the channel is still a drum channel at the
    // end.
    add(0, ME_TONE_BANK_MSB, 9, 0);
    add(0, ME_TONE_BANK_LSB, 9, 127);
    add(0, ME_PROGRAM, 9, 0);
    Song s = build();
    EXPECT_EQ(currentCompatMode(), COMPAT_XG);
    EXPECT_TRUE(msgs.has("(XG ch=0 Drum kit)"));
    EXPECT_TRUE(isSongDrumChannel(0));
    EXPECT_EQ(drum(0, 36).loaded, INSTR_TO_LOAD);
    EXPECT_TRUE(msgs.has("(XG ch=1 SFX voice)"));
    EXPECT_TRUE(msgs.has("(XG: ch=2 Strange bank MSB 5)"));
    EXPECT_TRUE(msgs.has(MSG_WARNING, "Warning: XG bank 0/127 is found. It may be not correctly played."));
    EXPECT_TRUE(isSongDrumChannel(9));
}

TEST_F(EventArrayTest, AGmResetKeepsGsMode) {
    info->manufacturerId = 0x41;
    add(0, ME_NOTEON, 0, 60, 100);
    add(480 * 4, ME_NOTEOFF, 0, 60, 0);
    // The reset asks for GM, but the song is already in GS mode and stays there; the event itself
    // is kept. Tick 1920 is four quarters of half a second, hence the 2 seconds in the message.
    add(480 * 4, ME_RESET, 0, COMPAT_GM);  // reported at the time of the event before it
    add(480 * 5, ME_NOTEON, 0, 60, 100);
    Song s = build();
    EXPECT_EQ(currentCompatMode(), COMPAT_GS);
    EXPECT_EQ(s.countOf(ME_RESET), 1);
    EXPECT_TRUE(msgs.has("MIDI reset at 2 sec")) << msgs.all();
}

}  // namespace
