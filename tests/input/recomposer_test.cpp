// The Recomposer reader on files built in the test: header, tracks, notes and
// gates, loops, "same measure" references, parameters, exclusives, texts and
// damaged files.
#include "input_test_support.h"

#include "input/recomposer.h"
#include "support/rcp_builder.h"
#include "textcode/text_code.h"

using namespace testsmf;
using rcpfix::RcpSong;
using rcpfix::RcpTrack;

namespace {

// One played note in ticks, since the collector has not yet converted to samples. An off of -1
// marks a note that never ended.
struct Note {
    int32_t on, off;
    int key;
    bool operator==(const Note &o) const { return on == o.on && off == o.off && key == o.key; }
};
// Lets a failed comparison print as {0-5 60} instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Note &n) { return os << "{" << n.on << "-" << n.off << " " << n.key << "}"; }

class RecomposerTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        resetTextCodeState();
    }
    void TearDown() override {
        currentSongInfo() = nullptr;
        resetTextCodeState();
        InputTest::TearDown();
    }
    // Reads the file into the collector (ticks, channels as the file gives them).
    std::vector<SeqEvent> collect(const Bytes &file, const char *name = "test.rcp", int expected = 0) {
        currentSongInfo() = find_song_info(name, 1);
        start_collection();
        Bytes rest(file.begin() + 4, file.end());
        char *copy = static_cast<char *>(malloc(rest.size() + 1));
        memcpy(copy, rest.data(), rest.size());
        UrlStream *s = streamMemOpen(copy, static_cast<long>(rest.size()), 1);
        EXPECT_EQ(read_recomposer(s, file.data(), name), expected) << msgs.all();
        streamClose(s);
        return collected();
    }
    static std::vector<SeqEvent> only(const std::vector<SeqEvent> &events, int code) {
        std::vector<SeqEvent> v;
        for (const SeqEvent &e : events)
            if (e.code == code) v.push_back(e);
        return v;
    }
    // Note on and off pairs, in order of their note ons.
    static std::vector<Note> notes(const std::vector<SeqEvent> &events) {
        std::vector<Note> out;
        std::vector<std::pair<size_t, int>> open;
        for (const SeqEvent &e : events) {
            if (e.code == ME_NOTEON) {
                out.push_back({e.stamp, -1, e.data1});
                open.push_back({out.size() - 1, e.data1 + 256 * e.chan});
            } else if (e.code == ME_NOTEOFF) {
                for (size_t i = 0; i < open.size(); ++i) {
                    if (open[i].second == e.data1 + 256 * e.chan) {
                        out[open[i].first].off = e.stamp;
                        open.erase(open.begin() + static_cast<long>(i));
                        break;
                    }
                }
            }
        }
        return out;
    }
    static int32_t tempoOf(const SeqEvent &e) { return e.chan | (e.data2 << 8) | (e.data1 << 16); }
};

TEST_F(RecomposerTest, HeaderTempoAndTheFileRecord) {
    // The value is 60000000 divided by the beats per minute: 150 gives 400000 and 8 gives 7500000.
    // No event is expected for 120, whose 500000 is the MIDI default, nor for the header values 0
    // and 251.
    struct Case {
        int tempo;
        std::vector<int32_t> tempos;
    } cases[] = {{0, {}}, {120, {}}, {150, {400000}}, {251, {}}, {8, {7500000}}};
    for (const Case &c : cases) {
        RcpSong song;
        song.tempo = c.tempo;
        song.track().note(60, 48, 24, 100).end();
        std::vector<int32_t> got;
        for (const SeqEvent &e : only(collect(song.bytes()), ME_TEMPO)) got.push_back(tempoOf(e));
        EXPECT_EQ(got, c.tempos) << "tempo " << c.tempo;
    }
    RcpSong song;
    // The blanks at the end of the title are expected to be cut off.
    song.title = "Title  ";
    song.timeBase = 480;
    song.numerator = 3;
    song.denominator = 8;
    // The count comes from the header, not from the tracks that follow; only one is built here.
    song.trackCount = 36;
    song.track().end();
    collect(song.bytes(), "song.R36");
    SongInfo *info = find_song_info("song.R36", 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->kindCode, SONG_KIND_R36);
    EXPECT_STREQ(info->sequenceName, "Title");
    EXPECT_EQ(info->division, 480);
    EXPECT_EQ(info->trackCount, 36);
    EXPECT_EQ(info->format, 1);
    EXPECT_EQ(info->timeSigNumerator, 3);
    EXPECT_EQ(info->timeSigDenominator, 8);
    EXPECT_TRUE(msgs.has("Number of tracks 36"));

    const struct {
        bool six;
        const char *name;
        int kind;
    } kinds[] = {{false, "a.rcp", SONG_KIND_RCP}, {true, "a.G18", SONG_KIND_G18}, {true, "a.g36", SONG_KIND_G36}};
    for (const auto &k : kinds) {
        // The file layout and the ending of the name are set together, and the ending is matched
        // in either case, as G18 and g36 show.
        RcpSong s(k.six);
        s.track().end();
        collect(s.bytes(), k.name);
        EXPECT_EQ(find_song_info(k.name, 0)->kindCode, k.kind) << k.name;
    }
}

TEST_F(RecomposerTest, TracksThatAreOffOrMutedGiveNoEvents) {
    RcpSong song;
    song.track().note(60, 10, 5, 100).end();
    RcpTrack &off = song.track();
    // A track is switched off by channel 0xFF, and the next one is muted by its mode.
    off.channel = 0xFF;
    off.note(61, 10, 5, 100).end();
    RcpTrack &muted = song.track();
    muted.mode = 1;
    muted.note(62, 10, 5, 100).end();
    song.track().note(63, 10, 5, 100).end();
    const std::vector<Note> got = notes(collect(song.bytes()));
    // Tracks run side by side from tick 0, so the last one starts together with the first.
    EXPECT_EQ(got, (std::vector<Note>{{0, 5, 60}, {0, 5, 63}}));
}

TEST_F(RecomposerTest, GatesRestsAndOverlappingNotes) {
    RcpSong song;
    // A rest (gate 0), a note, the same key again while it sounds, a long gate.
    song.track().note(60, 10, 0, 100).note(62, 10, 40, 100).note(62, 10, 20, 100).note(64, 5, 100, 100).end();
    const std::vector<SeqEvent> events = collect(song.bytes());
    // The rest moves the time to 10. Key 62 starts there and would end at 50, but its repeat at 20
    // sets the end to 20 + 20 = 40 without a second note on. Key 64 starts at 30 and ends at 130,
    // long after its step of 5.
    EXPECT_EQ(notes(events), (std::vector<Note>{{10, 40, 62}, {30, 130, 64}}));
    EXPECT_EQ(only(events, ME_NOTEON).size(), 2u);

    // The 6-byte format: 16-bit steps and gates.
    RcpSong six(true);
    // Neither 300 nor 1000 would fit the single bytes of the 4-byte format. The long gate also
    // shows that a note goes on sounding while the next one plays.
    six.track().note(60, 300, 1000, 100).note(61, 10, 5, 100).end();
    EXPECT_EQ(notes(collect(six.bytes(), "a.g36")), (std::vector<Note>{{0, 1000, 60}, {300, 305, 61}}));
}

TEST_F(RecomposerTest, KeyOffsetPlayBiasAndTimeOffset) {
    // The key is the written note 100 plus key offset and bias, kept within 7 bits: 100 + 70 + 2 =
    // 172 becomes 172 - 128 = 44. Time offsets above 99 are held at 99.
    struct Case {
        int key, bias, timeOffset;
        int note;
        int32_t start;
    } cases[] = {
        {0, 0, 0, 100, 0}, {70, 2, 0, 44, 0}, {12, -3, 0, 109, 0}, {0, 40, 0, 100, 0},  // bias out of range: 0
        {0, 0, 5, 100, 5}, {0, 0, 120, 100, 99},  {0, 0, -20, 100, 0},
    };
    for (const Case &c : cases) {
        RcpSong song;
        song.playBias = c.bias;
        RcpTrack &t = song.track();
        t.key = c.key;
        t.timeOffset = c.timeOffset;
        t.note(100, 10, 30, 100).end();
        const std::vector<Note> got = notes(collect(song.bytes()));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].key, c.note) << "key " << c.key << " bias " << c.bias;
        EXPECT_EQ(got[0].on, c.start) << "time offset " << c.timeOffset;
    }
    // A negative time offset starts the track before the song: its first
    // note is heard from the start, its gate shortened by the offset.
    RcpSong early;
    early.track().timeOffset = -20;
    early.tracks[0].note(60, 30, 30, 100).note(61, 10, 10, 100).end();
    // Key 60 would run from -20 to 10 and so sounds from 0 to 10. The step of 30 puts the next
    // note at -20 + 30 = 10.
    EXPECT_EQ(notes(collect(early.bytes())), (std::vector<Note>{{0, 10, 60}, {10, 20, 61}}));
}

TEST_F(RecomposerTest, LoopsRepeatTheirBody) {
    // The count is the number of times the body plays, not of extra repeats. Counts 0 and 0xFF
    // give a single pass here instead of an endless loop.
    struct Case {
        int count;
        int plays;
    } cases[] = {{3, 3}, {0xFF, 1}, {1, 1}, {0, 1}, {2, 2}};
    for (const Case &c : cases) {
        RcpSong song;
        song.track().note(50, 5, 2, 100).loopStart().note(60, 10, 5, 100).loopEnd(c.count).note(70, 10, 5, 100).end();
        std::vector<int32_t> starts;
        for (const Note &n : notes(collect(song.bytes())))
            if (n.key == 60) starts.push_back(n.on);
        std::vector<int32_t> expected;
        // The note in front takes 5 ticks and each pass 10, so three passes start at 5, 15 and 25.
        for (int i = 0; i < c.plays; ++i) expected.push_back(5 + 10 * i);
        EXPECT_EQ(starts, expected) << "count " << c.count;
    }
    // Nested loops: 2 x 3.
    RcpSong nested;
    nested.track().loopStart().loopStart().note(60, 1, 1, 100).loopEnd(3).loopEnd(2).end();
    EXPECT_EQ(notes(collect(nested.bytes())).size(), 6u);
    // A loop whose body takes no time plays once.
    RcpSong empty;
    // A step of 0 keeps the time still. Without the rule the volume change would be written 100
    // times at the same tick.
    empty.track().loopStart().event(0xEB, 0, 7, 100).loopEnd(100).end();
    EXPECT_EQ(only(collect(empty.bytes()), ME_MAINVOLUME).size(), 1u);
    // Misplaced and too deeply nested loops.
    RcpSong misplaced;
    misplaced.track().loopEnd(2).note(60, 1, 1, 100).end();
    collect(misplaced.bytes());
    EXPECT_TRUE(msgs.has("Misplaced loop end (ch=0)"));
    RcpSong deep;
    RcpTrack &d = deep.track();
    // One level more than the 16 that are allowed. The extra loop is ignored, so the note doubles
    // 16 times, to 65536, and not 17 times.
    for (int i = 0; i < 17; ++i) d.loopStart();
    d.note(60, 1, 1, 100);
    for (int i = 0; i < 17; ++i) d.loopEnd(2);
    d.end();
    EXPECT_EQ(notes(collect(deep.bytes())).size(), 1u << 16);
    EXPECT_TRUE(msgs.has("Too deeply nested 16 (ch=0, Ignored this loop)"));
}

// 600 seconds since the loop began: tempo 8 and time base 1 make a tick last
// 7.5 s, so a body of 40 ticks plays three times, one of 41 twice and one of
// 81 once.
TEST_F(RecomposerTest, LoopTimeLimit) {
    // The time is checked at each loop end. 40 ticks last 300 s, and two passes make exactly 600,
    // which is still allowed. 41 ticks reach 615 after two passes, and 81 reach 607.5 after one.
    struct Case {
        int step;
        size_t plays;
        bool exceeded;
    } cases[] = {{40, 3, false}, {41, 2, true}, {81, 1, true}};
    for (const Case &c : cases) {
        RcpSong song;
        song.tempo = 8;
        song.timeBase = 1;
        song.track().loopStart().note(60, c.step, 1, 100).loopEnd(3).end();
        msgs.clear();
        EXPECT_EQ(notes(collect(song.bytes())).size(), c.plays) << "step " << c.step;
        EXPECT_EQ(msgs.has("Loop time exceeded (ch=0)"), c.exceeded);
    }
}

TEST_F(RecomposerTest, SameMeasureReferences) {
    // Measure 1: notes 60, 62; measure 2 refers to it; then 70.
    RcpSong song;
    RcpTrack &t = song.track();
    t.note(60, 10, 5, 100).note(62, 10, 5, 100).measureEnd();
    // The argument is the index of an event in the track, counted from 0. The measure end written
    // before it is what stops the replay and brings the reader back to the event after the
    // reference.
    t.sameMeasure(0).note(70, 10, 5, 100).end();
    std::vector<Note> got = notes(collect(song.bytes()));
    // The replay takes its full 20 ticks, so the notes of the first measure come again at 20 and
    // 30, and key 70 follows at 40.
    EXPECT_EQ(got, (std::vector<Note>{{0, 5, 60}, {10, 15, 62}, {20, 25, 60}, {30, 35, 62}, {40, 45, 70}}));

    // The 6-byte kinds count their targets differently.
    for (int kind : {204, 205}) {
        RcpSong six(true);
        RcpTrack &s = six.track();
        // The builder gets the kind as well, since it has to encode the same target, event 0,
        // differently for each.
        s.note(60, 10, 5, 100).measureEnd().sameMeasure(0, kind).note(70, 10, 5, 100).end();
        got = notes(collect(six.bytes(), kind == 204 ? "a.g18" : "a.g36"));
        EXPECT_EQ(got, (std::vector<Note>{{0, 5, 60}, {10, 15, 60}, {20, 25, 70}})) << kind;
    }

    // A reference to a reference plays the measure the second one names.
    RcpSong chain;
    RcpTrack &c = chain.track();
    c.note(60, 10, 5, 100).measureEnd();      // events 0, 1
    c.sameMeasure(0);                         // 2
    c.sameMeasure(2).note(70, 10, 5, 100).end();  // 3, 4, 5
    got = notes(collect(chain.bytes()));
    // Event 2 replays key 60 at 10. Event 3 points to event 2, which sends it on to event 0, so
    // key 60 sounds once more at 20 before key 70.
    EXPECT_EQ(got, (std::vector<Note>{{0, 5, 60}, {10, 15, 60}, {20, 25, 60}, {30, 35, 70}}));
}

TEST_F(RecomposerTest, SameMeasureTargetsAreCheckedAndCorrected) {
    // Targets are byte offsets within the track: 44 bytes of header, then 4 for each event. Event
    // n is at 44 + 4 * n, and an offset between two events is rounded down, 50 to 48.
    struct Case {
        int target;
        const char *changed;
        const char *invalid;
        size_t notes;
    } cases[] = {
        {10, "Jump 10 is changed to 8", "RCP Invalid same measure: 8 (ch=0)", 2},  // inside the track header
        {50, "Jump 50 is changed to 48", nullptr, 3},                              // event 1: note 62
        {44 + 4 * 9, nullptr, "RCP Invalid same measure: 80 (ch=0)", 2},          // past the track end
    };
    for (const Case &c : cases) {
        RcpSong song;
        song.track().note(60, 10, 5, 100).note(62, 10, 5, 100).measureEnd()
            .event(0xFC, 0, c.target & 0xFF, c.target >> 8).end();
        msgs.clear();
        const std::vector<Note> got = notes(collect(song.bytes()));
        // Two notes mean that the reference was skipped and the track went on; a valid reference
        // adds the replayed one.
        EXPECT_EQ(got.size(), c.notes) << c.target;
        if (c.changed) {
            EXPECT_TRUE(msgs.has(c.changed)) << msgs.all();
        }
        if (c.invalid) {
            EXPECT_TRUE(msgs.has(c.invalid)) << msgs.all();
        }
        if (c.notes == 3) {
            // The first two notes take 20 ticks, so the replay from event 1 puts key 62 at 20.
            EXPECT_EQ(got[2], (Note{20, 25, 62}));
        }
    }
}

// A reference that names itself, or two that name each other, end.
TEST_F(RecomposerTest, EndlessSameMeasureChainsEnd) {
    RcpSong self;
    // The note is event 0, so the reference is event 1 and names itself.
    self.track().note(60, 10, 5, 100).sameMeasure(1).note(70, 10, 5, 100).end();
    EXPECT_EQ(notes(collect(self.bytes())).size(), 2u);
    EXPECT_TRUE(msgs.has("RCP: Too many chained same measures (ch=0)")) << msgs.all();
    RcpSong pair;
    // Events 1 and 2 name each other. In both songs key 70 must still be heard, because reading
    // goes on after the broken reference.
    pair.track().note(60, 10, 5, 100).sameMeasure(2).sameMeasure(1).note(70, 10, 5, 100).end();
    EXPECT_EQ(notes(collect(pair.bytes())).size(), 2u);
}

TEST_F(RecomposerTest, ParameterCommands) {
    RcpSong song;
    song.track()
        .event(0xE2, 1, 5, 3)   // bank 3, program 5
        .event(0xEC, 1, 0x87, 0)
        .event(0xEA, 1, 64, 0)
        .event(0xEB, 1, 10, 0x90)
        .event(0xED, 1, 60, 30)
        .event(0xEE, 1, 0, 0x40)
        .event(0xE6, 1, 3, 0)   // channel 3 from here
        .event(0xEC, 1, 9, 0)
        .event(0xE6, 1, 0, 0)   // channel off
        .event(0xEC, 1, 10, 0)
        .note(60, 1, 1, 100)
        .event(0xE1, 1, 1, 2)
        .event(0xE5, 1, 1, 2)
        .event(0xC0, 1, 1, 2)
        .event(0xF5, 0, 0, 0)
        .event(0xB0, 0, 1, 2)
        .end();
    const std::vector<SeqEvent> events = collect(song.bytes());
    const auto programs = only(events, ME_PROGRAM);
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[0].data1, 5);
    EXPECT_EQ(programs[1].data1, 7);
    EXPECT_EQ(programs[2].chan, 2);
    EXPECT_EQ(programs[2].stamp, 7);
    EXPECT_EQ(only(events, ME_TONE_BANK_MSB).size(), 1u);
    EXPECT_EQ(only(events, ME_CHANNEL_PRESSURE).size(), 1u);
    ASSERT_EQ(only(events, ME_PAN).size(), 1u);
    EXPECT_EQ(only(events, ME_PAN)[0].data1, 127);  // 0x90 is above 127: the most there is
    EXPECT_EQ(only(events, ME_KEYPRESSURE).size(), 1u);
    ASSERT_EQ(only(events, ME_PITCHWHEEL).size(), 1u);
    EXPECT_EQ(only(events, ME_PITCHWHEEL)[0].data2, 0x40);
    EXPECT_TRUE(notes(events).empty()) << "nothing plays after the channel is off";
    EXPECT_TRUE(msgs.has("MIDI channel off"));
    EXPECT_TRUE(msgs.has("BnkLPrg is not supported: 0x01 0x02"));
    EXPECT_TRUE(msgs.has("Key scan 0x01 0x02 is not supported"));
    EXPECT_TRUE(msgs.has("RCP DX7 function is not unsupported: 0xc0 0x01 0x01 0x02 (ch=-1)")) << msgs.all();
    EXPECT_TRUE(msgs.has("RCP Unknown Command: 0xb0 0x00 0x01 0x02 (ch=-1)"));
}

// ControlChange and Bank&ProgCng hand their bytes over as they are: a value
// above 127 is 127, a controller number above 127 is no controller at all.
TEST_F(RecomposerTest, ControllerBytesAreNotCutToSevenBits) {
    RcpSong song;
    song.track()
        .event(0xEB, 1, 10, 0xC8)    // pan 200
        .event(0xEB, 1, 0x87, 0x50)  // controller 135 (135 & 0x7F would be main volume)
        .event(0xEB, 1, 7, 100)
        .event(0xE2, 1, 0x85, 0x83)  // bank 131, program 5
        .end();
    const std::vector<SeqEvent> events = collect(song.bytes());
    ASSERT_EQ(only(events, ME_PAN).size(), 1u);
    EXPECT_EQ(only(events, ME_PAN)[0].data1, 127);
    ASSERT_EQ(only(events, ME_MAINVOLUME).size(), 1u);
    EXPECT_EQ(only(events, ME_MAINVOLUME)[0].data1, 100);
    EXPECT_TRUE(msgs.has("(Control ch=0 135: 80)")) << msgs.all();
    ASSERT_EQ(only(events, ME_TONE_BANK_MSB).size(), 1u);
    EXPECT_EQ(only(events, ME_TONE_BANK_MSB)[0].data1, 127);
    ASSERT_EQ(only(events, ME_PROGRAM).size(), 1u);
    EXPECT_EQ(only(events, ME_PROGRAM)[0].data1, 5);  // a program is a 7-bit byte
}

TEST_F(RecomposerTest, TempoChanges) {
    // The new tempo is the header tempo times a / 64. 120 * 128 / 64 is 240 beats per minute, or
    // 250000; 150 * 32 / 64 is 75, or 800000. A value of 0 leaves the header tempo in force, and a
    // slower tempo than 24 bits can hold is limited to 0xFFFFFF.
    struct Case {
        int header, a, b;
        int32_t tempo;
        const char *message;
    } cases[] = {
        {120, 128, 0, 250000, nullptr},
        {120, 64, 0, 500000, nullptr},
        {120, 0, 0, 500000, "Invalid tempo change\n"},
        {150, 32, 0, 800000, nullptr},
        {120, 64, 5, 500000, "tempo graduation is not supported: (64,5)"},
        {8, 1, 0, 0xFFFFFF, nullptr},  // beyond what a tempo event holds
    };
    for (const Case &c : cases) {
        RcpSong song;
        song.tempo = c.header;
        song.track().note(60, 10, 5, 100).event(0xE7, 10, c.a, c.b).end();
        msgs.clear();
        const auto tempos = only(collect(song.bytes()), ME_TEMPO);
        ASSERT_FALSE(tempos.empty());
        // Header tempos other than 120 write an event of their own at tick 0, so the change is the
        // last one in the list.
        EXPECT_EQ(tempoOf(tempos.back()), c.tempo) << c.header << " " << c.a;
        EXPECT_EQ(tempos.back().stamp, 10);
        if (c.message) {
            EXPECT_TRUE(msgs.has(c.message)) << msgs.all();
        }
    }
}

TEST_F(RecomposerTest, ExclusiveTemplatesAreExpanded) {
    // In a template 0x80 stands for the first value, 0x81 for the second and 0x82 for the channel.
    // Neither they nor the checksum marks appear in the result. In the second row 0x40 + 0x00 +
    // 0x04 + 0x40 is 132, and the checksum is 128 - 4 = 0x7C.
    struct Case {
        std::vector<int> in;
        int channel, a, b;
        std::vector<int> out;
    } cases[] = {
        // Roland: 0x83 starts the checksum, 0x84 writes it.
        {{0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x00, 0x84, 0xF7}, 0, 0, 0,
         {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
        {{0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x04, 0x80, 0x84, 0xF7}, 0, 0x40, 0,
         {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x40, 0x7C, 0xF7}},
        // A sum that is a multiple of 128 has checksum 0.
        {{0x83, 0x40, 0x40, 0x84, 0xF7}, 0, 0, 0, {0x40, 0x40, 0x00, 0xF7}},
        {{0x43, 0x82, 0x81, 0x80}, 5, 1, 2, {0x43, 0x05, 0x02, 0x01, 0xF7}},
        {{}, 0, 0, 0, {0xF7}},
    };
    for (const Case &c : cases) {
        uint8_t buffer[32] = {};
        for (size_t i = 0; i < c.in.size(); ++i) buffer[i] = static_cast<uint8_t>(c.in[i]);
        // A template needs its end mark, as the function learns only the size of the buffer and
        // not how much of it is filled.
        if (c.in.empty() || c.in.back() != 0xF7) buffer[c.in.size()] = 0xF7;
        // The template is expanded in place, and the result is the new length with the 0xF7
        // included.
        const int n = build_exclusive(buffer, sizeof buffer, c.channel, c.a, c.b);
        EXPECT_EQ(std::vector<int>(buffer, buffer + n), c.out);
    }
    // A template without an end stops at the buffer.
    uint8_t full[8];
    memset(full, 0x41, sizeof full);
    EXPECT_EQ(build_exclusive(full, sizeof full, 0, 0, 0), 8);
    // The last byte is given up for the end mark, so the message is complete even when it had to
    // be cut.
    EXPECT_EQ(full[7], 0xF7);
}

// Exclusive commands reach the system-exclusive interpreter: the first one
// names the song's manufacturer, as in an SMF.
TEST_F(RecomposerTest, ExclusiveCommandsReachTheInterpreter) {
    const struct {
        const char *what;
        std::vector<std::vector<int>> events;
        uint8_t manufacturer;
    } cases[] = {
        {"user exclusive", {{0x90, 1, 0x7F, 0}}, 0x41},
        {"channel exclusive", {{0x98, 1, 0, 0}, {0xF7, 0, 0x43, 0x10}, {0xF7, 0, 0x4C, 0x00}}, 0x43},
        {"Roland parameter", {{0xDD, 0, 0x40, 0x00}, {0xDF, 0, 0x10, 0x42}, {0xDE, 1, 0x04, 0x7F}}, 0x41},
        {"Yamaha parameter", {{0xD3, 1, 0x00, 0x7E}}, 0x43},
    };
    for (const auto &c : cases) {
        RcpSong song;
        song.setTemplate(0, {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x04, 0x80, 0x84, 0xF7});
        RcpTrack &t = song.track();
        // The two parameter rows differ in what they need: the first must set base and device
        // before its parameter, while the last is a single command.
        for (const auto &e : c.events) t.raw(e);
        t.end();
        Bytes file = song.bytes();
        // The first template names the manufacturer too: clear it for the others.
        if (c.manufacturer != 0x41) file[1030 + 24] = 0;
        // The description serves as the file name, so each case gets a fresh record without an ID
        // from the case before.
        collect(file, c.what);
        EXPECT_EQ(find_song_info(c.what, 0)->manufacturerId, c.manufacturer) << c.what;
    }
    RcpSong warn;
    // Both parameter commands come without the base and device they build on, which is reported
    // and does not stop the reading.
    warn.track().event(0xDE, 1, 1, 2).event(0xD1, 1, 1, 2).end();
    collect(warn.bytes());
    EXPECT_TRUE(msgs.has("RolPara used before initializing RolBase"));
    EXPECT_TRUE(msgs.has("RolPara used before initializing RolDev#"));
    EXPECT_TRUE(msgs.has("YamPara used before initializing YamBase"));
}

TEST_F(RecomposerTest, CommentsAndNamesAreConvertedTexts) {
    free(playerSettings().outputTextCode);
    playerSettings().outputTextCode = strdup("EUC");
    playerSettings().traceTextMeta = true;
    RcpSong song;
    song.title = "\x82\xA0\x82\xA2";
    song.memo = "memo \x82\xA4";
    RcpTrack &t = song.track();
    t.name = "Piano \x82\xA6";
    // "Hi \x82\xA8!" over a comment and two continuations (the letter split
    // between them), then a note.
    t.event(0xF6, 0, 'H', 'i').raw({0xF7, 0, ' ', 0x82}).raw({0xF7, 0, 0xA8, '!'}).note(60, 10, 5, 100).end();
    const std::vector<SeqEvent> events = collect(song.bytes());
    const char *title = find_song_info("test.rcp", 0)->sequenceName;
    EXPECT_EQ(std::string(title ? title : "<none>"), "\xA4\xA2\xA4\xA4");
    EXPECT_TRUE(msgs.has("Memo: memo \xA4\xA6")) << msgs.all();
    EXPECT_TRUE(msgs.has("RCP Track name: Piano \xA4\xA8"));
    const auto texts = only(events, ME_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_TRUE(finish_event_texts());
    const char *text = event_text(texts[0].data1 + 256 * texts[0].data2);
    EXPECT_EQ(std::string(text ? text + 1 : "<none>"), "Hi \xA4\xAA!");
    EXPECT_EQ(notes(events), (std::vector<Note>{{0, 5, 60}})) << "a comment takes no time";
    free(playerSettings().outputTextCode);
    playerSettings().outputTextCode = nullptr;
}

TEST_F(RecomposerTest, ReadSongDispatchesByTheFirstBytes) {
    RcpSong song;
    song.tempo = 120;
    song.timeBase = 48;
    song.track().note(60, 48, 24, 100).note(62, 48, 24, 100).end();
    Song s = readBytes(song.bytes(), "song.rcp");
    ASSERT_NE(s.events, nullptr) << msgs.all();
    std::vector<int32_t> starts;
    for (const SeqEvent &e : s.of(ME_NOTEON)) starts.push_back(e.stamp);
    // read_song converts ticks to samples, unlike collect. 48 ticks at time base 48 are one
    // quarter, half a second at tempo 120, so the second note starts at 22050.
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 22050}));
    RcpSong six(true);
    six.track().note(60, 48, 24, 100).end();
    Song g = readBytes(six.bytes(), "song.g36");
    ASSERT_NE(g.events, nullptr);
    EXPECT_EQ(g.countOf(ME_NOTEON), 1);
}

// Damaged files: a short header fails; a track cut short or damaged ends the
// reading, and what came before plays.
TEST_F(RecomposerTest, DamagedFiles) {
    RcpSong song;
    song.track().note(60, 10, 5, 100).note(61, 10, 5, 100).end();
    song.track().note(70, 10, 5, 100).end();
    const Bytes whole = song.bytes();
    for (size_t cut : {size_t(31), size_t(100), size_t(500), size_t(1200), size_t(1413)}) {
        Bytes b(whole.begin(), whole.begin() + static_cast<long>(cut));
        collect(b, "test.rcp", 1);
    }
    Bytes wrong = whole;
    wrong[5] = 'X';
    collect(wrong, "test.rcp", 1);
    // Each failure says so, as the SMF reader does.
    EXPECT_EQ(msgs.count(MSG_ERROR, "test.rcp: not a Recomposer file (its header is cut short)"), 5) << msgs.all();
    EXPECT_EQ(msgs.count(MSG_ERROR, "test.rcp: not a Recomposer file"), 1) << msgs.all();
    // Cut inside the first track's second note: the first note plays, and
    // its note off comes all the same.
    Bytes cut(whole.begin(), whole.begin() + 1414 + 44 + 6);
    EXPECT_EQ(notes(collect(cut)), (std::vector<Note>{{0, 5, 60}}));
    // A track size smaller than its header ends the reading.
    Bytes small = whole;
    small[1414] = 3;
    small[1415] = 0;
    EXPECT_TRUE(notes(collect(small)).empty());
    EXPECT_TRUE(msgs.has("RCP: Invalid track size 3"));
    // A track size beyond the file: the events there are read, then the end.
    Bytes big = whole;
    big[1414] = 0xFF;
    big[1415] = 0xFF;
    EXPECT_EQ(notes(collect(big)).size(), 2u);
}

}  // namespace
