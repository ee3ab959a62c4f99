// The Standard MIDI File reader: formats, running status, ports, meta events,
// texts and karaoke files, through read_song on files built in memory.
#include "input_test_support.h"

#include "common/byte_reader.h"
#include "input/smf_reader.h"

using namespace testsmf;

namespace {

// Fixture with two ways into the reader. collect() calls read_smf directly and hands back the raw
// events, with stamps in ticks and channels up to 16 per port. readBytes(), inherited, yields a
// finished song with stamps in samples. Choose collect() to check what the reader emits, and
// readBytes() to check what the player receives.
class SmfTest : public InputTest {
protected:
    // Reads a file's tracks into the collector only (channels as the file
    // gives them, before folding).
    std::vector<SeqEvent> collect(const Bytes &file) {
        // The song record must be in place before the read, because the reader stores its findings
        // there; the time signature test looks at currentSongInfo() after this helper returns.
        currentSongInfo() = find_song_info("collect.mid", 1);
        start_collection();
        // read_smf expects the file tag to be consumed already, so the reader starts at the header
        // length. The file must hold at least four bytes, or the unsigned subtraction would wrap
        // to a huge size.
        ByteReader in(file.data() + 4, file.size() - 4);
        EXPECT_EQ(read_smf(in, "collect.mid"), 0);
        return collected();
    }
    void TearDown() override {
        // The pointer is global, so it is cleared before the base class tears down and does not
        // carry over into the next test.
        currentSongInfo() = nullptr;
        InputTest::TearDown();
    }
    std::string textOf(const SeqEvent &e) {
        // A text event carries an index into the text table, low byte in data1 and high byte in
        // data2. The stored string begins with the event type as one byte, which is why the text
        // itself is taken from t + 1.
        const char *t = event_text(e.data1 + e.data2 * 256);
        return t ? std::string(t + 1) : std::string("<none>");
    }
};

// The first argument of each call is the delta in ticks. The notes therefore start at ticks 0, 480
// and 960, each lasts 240 ticks, and the last note off falls at tick 1200. Several tests below
// depend on these times.
Track threeNotes() {
    Track t;
    t.on(0, 0, 60).off(240, 0, 60).on(240, 0, 62).off(240, 0, 62).on(240, 0, 64).off(240, 0, 64).end();
    return t;
}

TEST_F(SmfTest, AThreeNoteSongLoadsWithItsTimesAndRecord) {
    Song s = readBytes(smf(0, 480, {threeNotes()}));
    ASSERT_NE(s.events, nullptr) << msgs.all();
    std::vector<int32_t> stamps;
    for (const SeqEvent &e : s.of(ME_NOTEON)) stamps.push_back(e.stamp);
    // Without a tempo event a quarter note lasts half a second. With 480 ticks per quarter and
    // 44100 samples per second, 480 ticks make 22050 samples.
    EXPECT_EQ(stamps, (std::vector<int32_t>{0, 22050, 44100}));
    // The last note off at tick 1200 is two and a half quarters into the song: 2.5 * 22050 = 55125
    // samples.
    EXPECT_EQ(s.length, 44100 + 11025);
    // The count includes the closing end event, so the last valid index is count - 1.
    EXPECT_EQ(s.events[s.count - 1].code, ME_EOT);
    SongInfo *info = find_song_info("test.mid", 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->loaded, 1);
    EXPECT_EQ(info->kindCode, 101);
    EXPECT_EQ(info->format, 0);
    EXPECT_EQ(info->trackCount, 1);
    EXPECT_EQ(info->division, 480);
    // The offset is that of the first track chunk in the file: 4 bytes of tag, 4 of length and 6
    // of header data.
    EXPECT_EQ(info->firstTrackOffset, 14);
    EXPECT_EQ(info->lengthSamples, s.length);
    ASSERT_NE(info->firstText, nullptr);
    EXPECT_STREQ(info->firstText, "");
    EXPECT_TRUE(msgs.has("Format: 0  Tracks: 1  Divisions: 480"));
}

TEST_F(SmfTest, FormatOneMergesTracksInTrackOrder) {
    Track a, b;
    a.tempo(0, 500000).on(0, 0, 60).on(480, 0, 61).end();
    b.on(0, 1, 70).on(480, 1, 71).end();
    std::vector<SeqEvent> got = collect(smf(1, 480, {a, b}));
    std::vector<int> notes;
    for (const SeqEvent &e : got)
        if (e.code == ME_NOTEON) notes.push_back(e.data1);
    // Both tracks have notes at ticks 0 and 480. Events of equal time keep the order of their
    // tracks, so 60 comes before 70 and 61 before 71. The tempo event is left out by the filter
    // above.
    EXPECT_EQ(notes, (std::vector<int>{60, 70, 61, 71}));
}

TEST_F(SmfTest, FormatTwoPlaysTheSequencesOneAfterAnother) {
    Track a, b;
    a.on(0, 0, 60).off(1000, 0, 60).end();
    b.on(0, 0, 62).off(500, 0, 62).end();
    std::vector<SeqEvent> got = collect(smf(2, 480, {a, b}));
    std::vector<int32_t> ticks;
    for (const SeqEvent &e : got) ticks.push_back(e.stamp);
    // The second sequence starts where the first one ended, at tick 1000. Its own ticks 0 and 500
    // become 1000 and 1500, which gives the stamp 1000 twice: the first note's end and the second
    // note's start.
    EXPECT_EQ(ticks, (std::vector<int32_t>{0, 1000, 1000, 1500}));
}

TEST_F(SmfTest, RunningStatusAndPorts) {
    Track t;
    // The two-byte entries have no status byte and must reuse the 0x93 before them. The status is
    // written out again after the port event, so the test does not depend on running status
    // lasting across a meta event.
    t.raw(0, {0x93, 60, 100}).raw(0, {64, 100}).port(0, 1).raw(0, {0x93, 60, 100}).raw(0, {64, 100}).end();
    std::vector<SeqEvent> got = collect(smf(0, 480, {t}));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].chan, 3);
    EXPECT_EQ(got[1].chan, 3);
    EXPECT_EQ(got[1].data1, 64);
    // Each port adds 16 to the channel: channel 3 on port 1 is 3 + 16 = 19.
    EXPECT_EQ(got[2].chan, 19);
    EXPECT_EQ(got[3].chan, 19);
    for (const SeqEvent &e : got) EXPECT_EQ(e.code, ME_NOTEON);
    EXPECT_TRUE(msgs.has("(MIDI port number 1)"));
}

TEST_F(SmfTest, PortsResetAtEveryTrack) {
    Track a, b;
    a.port(0, 2).on(0, 0, 60).end();
    b.on(0, 0, 61).end();
    std::vector<SeqEvent> got = collect(smf(1, 480, {a, b}));
    ASSERT_EQ(got.size(), 2u);
    // Port 2 puts channel 0 at 2 * 16 = 32. The second track names no port and is back at channel
    // 0, so the port of one track must not leak into the next.
    EXPECT_EQ(got[0].chan, 32);
    EXPECT_EQ(got[1].chan, 0);
}

TEST_F(SmfTest, ChannelMessagesBecomeTheirEvents) {
    Track t;
    t.raw(0, {0x82, 60, 0xC0})  // data bytes are masked to 7 bits
        .raw(0, {0x91, 61, 0})  // velocity 0: a note off
        .raw(0, {0xA2, 62, 30})
        .raw(0, {0xC3, 0x85})
        .raw(0, {0xD4, 90})
        .raw(0, {0xE5, 0x01, 0x40})
        .control(0, 6, 7, 200)  // limited to 127
        .control(0, 5, 3, 10)   // no event
        .end();
    std::vector<SeqEvent> got = collect(smf(0, 480, {t}));
    // Eight messages make seven events, since controller 3 is only reported. The size is asserted,
    // not just expected, because the loop below indexes the seven rows of want by the position in
    // got.
    ASSERT_EQ(got.size(), 7u);
    struct Want {
        int code, chan, d1, d2;
    } want[] = {{ME_NOTEOFF, 2, 60, 0x40}, {ME_NOTEOFF, 1, 61, 0},    {ME_KEYPRESSURE, 2, 62, 30},
                {ME_PROGRAM, 3, 5, 0},     {ME_CHANNEL_PRESSURE, 4, 90, 0}, {ME_PITCHWHEEL, 5, 1, 0x40},
                {ME_MAINVOLUME, 6, 127, 0}};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].code, want[i].code) << i;
        EXPECT_EQ(got[i].chan, want[i].chan) << i;
        EXPECT_EQ(got[i].data1, want[i].d1) << i;
        EXPECT_EQ(got[i].data2, want[i].d2) << i;
    }
    EXPECT_TRUE(msgs.has("(Control ch=5 3: 10)"));
}

TEST_F(SmfTest, SystemCommonAndRealTimeMessagesAreReportedAndSkipped) {
    Track t;
    // The messages differ in how many data bytes follow: two for 0xF2, one for 0xF3 and none for
    // the others as written here. A wrong count would shift the reader, and the note after them
    // would not come out as the single event expected below.
    t.raw(0, {0xF8}).raw(0, {0xF2, 0x10, 0x20}).raw(0, {0xF3, 0x05}).raw(0, {0xFE}).raw(0, {0xF1});
    t.on(0, 0, 60).end();
    std::vector<SeqEvent> got = collect(smf(0, 480, {t}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, ME_NOTEON);
    EXPECT_TRUE(msgs.has("(Sys real time timing clock)"));
    EXPECT_TRUE(msgs.has("(Sys Com Song Position Pntr)"));
    EXPECT_TRUE(msgs.has("(Sys Com Song Select(Song #))"));
    EXPECT_TRUE(msgs.has("(Sys real time active sensing)"));
    // The message splits the byte 0xF1 into the status without its top bit, (0xF1 >> 4) & 7 = 7,
    // and the channel in the low four bits, 1.
    EXPECT_TRUE(msgs.has("*** Can't happen: status 0x07 channel 0x01"));
}

// One encoded number and its expected result. A negative value is an error code: -1 when the data
// ends inside the number, -2 when the number is too long. The message is null where no text is
// checked.
struct VarlenCase {
    Bytes bytes;
    int32_t value;
    const char *message;
};

TEST_F(SmfTest, VariableLengthQuantities) {
    // Each byte gives seven bits, highest first, and a set top bit announces another byte. So 0x81
    // 0x00 is 1 * 128 + 0 = 128, and 0xFF 0x7F is 127 * 128 + 127 = 16383. Four bytes hold at most
    // 28 bits, 0x0FFFFFFF; a fourth byte that still announces another one is refused.
    const VarlenCase cases[] = {
        {{0x00}, 0, nullptr},
        {{0x7F}, 127, nullptr},
        {{0x81, 0x00}, 128, nullptr},
        {{0xC0, 0x00}, 8192, nullptr},
        {{0xFF, 0x7F}, 16383, nullptr},
        {{0x81, 0x80, 0x00}, 16384, nullptr},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, nullptr},
        {{0x80, 0x80, 0x80, 0x80, 0x00}, -2, "x.mid: Illigal Variable-length quantity format."},
        {{0x81}, -1, "Warning: x.mid: Too shorten midi file."},
        {{}, -1, "Warning: x.mid: Too shorten midi file."},
    };
    // read_varlen names the file read_smf was last given.
    Bytes name = header(0, 0, 96);
    ByteReader h(name.data() + 4, name.size() - 4);
    start_collection();
    read_smf(h, "x.mid");
    for (const VarlenCase &c : cases) {
        msgs.clear();
        ByteReader in(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(read_varlen(in), c.value);
        // Rows without a message check the value alone; they do not assert that nothing was
        // printed.
        if (c.message) {
            EXPECT_TRUE(msgs.has(MSG_ERROR, c.message)) << msgs.all();
        }
    }
}

TEST_F(SmfTest, SmpteDivisionIsFramesTimesTicks) {
    Song s = readBytes(smf(0, 0xE728, {threeNotes()}));  // 25 frames/s, 40 ticks per frame
    ASSERT_NE(s.events, nullptr);
    // The high byte 0xE7 is -25 as a signed byte, which marks a division in frames, and the low
    // byte 0x28 is 40: 25 * 40 = 1000.
    EXPECT_EQ(find_song_info("test.mid", 0)->division, 1000);
    EXPECT_TRUE(msgs.has("Format: 0  Tracks: 1  Divisions: 1000"));
}

TEST_F(SmfTest, ALongerHeaderIsReportedAndItsRestSkipped) {
    Bytes file = header(0, 1, 480, 10);
    append(file, chunk("MTrk", threeNotes().data()));
    Song s = readBytes(file);
    ASSERT_NE(s.events, nullptr);
    EXPECT_TRUE(msgs.has(MSG_WARNING, "test.mid: MIDI file header size 10 bytes"));
    EXPECT_EQ(s.countOf(ME_NOTEON), 3);
    // The first track lies behind the 8 bytes of chunk head and the 10 bytes the header claims.
    // With the usual 6 it would be 14, and the reader would look for the track inside the surplus
    // bytes.
    EXPECT_EQ(find_song_info("test.mid", 0)->firstTrackOffset, 18);
}

TEST_F(SmfTest, ATrackWithoutEndOfTrackStillPlays) {
    Track t;
    t.on(0, 0, 60).off(480, 0, 60);
    Song s = readBytes(smf(0, 480, {t}));
    ASSERT_NE(s.events, nullptr);
    // The track runs out where the next delta time should be. That is logged at error level, yet
    // the events read so far are kept and the song loads.
    EXPECT_TRUE(msgs.has(MSG_ERROR, "Warning: test.mid: Too shorten midi file."));
    EXPECT_EQ(s.countOf(ME_NOTEON), 1);
    EXPECT_EQ(s.countOf(ME_NOTEOFF), 1);
}

TEST_F(SmfTest, EndOfTrackSkipsToTheChunkEnd) {
    Track a, b;
    // The extra note lies inside the chunk length. The reader has to jump over it to the end of
    // the chunk, or it would not find the head of the second track.
    a.on(0, 0, 60).end().raw(0, {0x90, 61, 100});  // after the end: never read
    b.on(0, 1, 62).end();
    std::vector<SeqEvent> got = collect(smf(1, 480, {a, b}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data1, 60);
    EXPECT_EQ(got[1].data1, 62);
}

TEST_F(SmfTest, MarkersOfTheFirstTrackBecomeEventsInParentheses) {
    Track t;
    t.text(0, 6, "").text(0, 6, "Verse").on(0, 0, 60).end();
    Song s = readBytes(smf(0, 480, {t}));
    ASSERT_NE(s.events, nullptr);
    std::vector<SeqEvent> markers = s.of(ME_MARKER);
    // Two markers go in and one comes out: the empty one makes no event.
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(textOf(markers[0]), "(Verse)");
    EXPECT_EQ(event_text(markers[0].data1 + markers[0].data2 * 256)[0], ME_MARKER);
}

TEST_F(SmfTest, SequenceNumberEvents) {
    Track t;
    // Only a payload of exactly two bytes is printed as a number. Lengths 0 and 3 are reported by
    // their length, and their bytes must still be passed over for the note behind them to be read.
    t.meta(0, 0x00, {}).meta(0, 0x00, {1, 2, 3}).meta(0, 0x00, {0x01, 0x2A}).on(0, 0, 60).end();
    std::vector<SeqEvent> got = collect(smf(0, 480, {t}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, ME_NOTEON);
    EXPECT_TRUE(msgs.has("(Sequence Number len=0)"));
    EXPECT_TRUE(msgs.has("(Sequence Number len=3)"));
    EXPECT_TRUE(msgs.has("(Sequence Number 01 2a)"));
}

TEST_F(SmfTest, OtherMetaEventsAreReportedAndSkipped) {
    Track t;
    // The payloads have different lengths and the note follows directly, so each event must be
    // left at exactly its stated length. The type 0x60, which has no name in the report, is
    // skipped the same way.
    t.meta(0, 0x20, {3}).meta(0, 0x54, {1, 2, 3, 4, 5}).meta(0, 0x59, {0, 0}).meta(0, 0x7F, {1, 2, 3});
    t.meta(0, 0x60, {9}).on(0, 0, 60).end();
    std::vector<SeqEvent> got = collect(smf(0, 480, {t}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(msgs.has("(MIDI channel prefix 3)"));
    EXPECT_TRUE(msgs.has("(SMPTE Offset meta event)"));
    EXPECT_TRUE(msgs.has("(Key Signature meta event)"));
    EXPECT_TRUE(msgs.has("(Sequencer-Specific meta event, length 3)"));
    EXPECT_TRUE(msgs.has("(Meta event type 0x60, length 1)"));
}

TEST_F(SmfTest, TitlesComeFromTheFirstTrack) {
    Track a, b;
    a.text(0, 3, "  My \t Song ").text(0, 1, "first\ntext").text(0, 1, "second").text(0, 2, "(c) me");
    a.on(0, 0, 60).end();
    b.text(0, 3, "Bass").text(0, 4, "Piano").text(0, 7, "cue").text(0, 9, "other").end();
    Song s = readBytes(smf(1, 480, {a, b}));
    ASSERT_NE(s.events, nullptr);
    SongInfo *info = find_song_info("test.mid", 0);
    // The stored title loses its outer blanks, and the run of blank, tab and blank inside becomes
    // one space; a line break in the first text is treated alike. The printed message keeps the
    // text as it is in the file.
    EXPECT_STREQ(info->sequenceName, "My Song");
    EXPECT_STREQ(info->firstText, "first text");
    // Both a sequence name and a first text are known here, and the sequence name wins.
    EXPECT_STREQ(song_title(info), "My Song");
    EXPECT_TRUE(msgs.has(MSG_TEXT, "Sequence:   My \t Song "));
    EXPECT_TRUE(msgs.has(MSG_TEXT, "Text: second"));
    EXPECT_TRUE(msgs.has(MSG_TEXT, "Copyright: (c) me"));
    // The same meta type 3 is reported as the sequence in the first track and as a track name in
    // later ones.
    EXPECT_TRUE(msgs.has(MSG_TEXT, "Track name: Bass"));
    EXPECT_TRUE(msgs.has(MSG_TEXT, "Instrument: Piano"));
    EXPECT_TRUE(msgs.has(MSG_TEXT, "Cue point: cue"));
    EXPECT_TRUE(msgs.has(MSG_TEXT, "Text event: other"));
    EXPECT_EQ(s.countOf(ME_TEXT), 0);  // texts are not shown during play by default

    // A second read keeps the titles of the first.
    Track c;
    c.text(0, 3, "Other Name").on(0, 0, 60).end();
    Song again = readBytes(smf(1, 480, {c}));
    // The record belongs to the file name and outlives the song, so the pointer taken after the
    // first read still shows the record that the second read worked on.
    EXPECT_STREQ(info->sequenceName, "My Song");
}

TEST_F(SmfTest, LyricsAndShownTexts) {
    // The setting must be on before the file is read, since the reader decides then whether a
    // plain text becomes an event.
    playerSettings().traceTextMeta = true;
    Track t;
    t.text(0, 5, "la").text(10, 1, "shown").on(0, 0, 60).end();
    Song s = readBytes(smf(0, 480, {t}));
    ASSERT_NE(s.events, nullptr);
    ASSERT_EQ(s.countOf(ME_LYRIC), 1);
    EXPECT_EQ(textOf(s.of(ME_LYRIC)[0]), "la");
    ASSERT_EQ(s.countOf(ME_TEXT), 1);
    EXPECT_EQ(textOf(s.of(ME_TEXT)[0]), "shown");
}

TEST_F(SmfTest, KaraokeLyricTrackAndTitle) {
    Track t0, t1, t2, t3;
    t0.tempo(0, 500000).end();
    t1.text(0, 1, "@KMIDI KARAOKE FILE").end();
    // The two title lines are joined with a space in the order of the file. The three header lines
    // are kept as lyric events too, so the sung syllables begin at index 3 of the list checked
    // below.
    t2.text(0, 1, "@LENGL").text(0, 1, "@TTwinkle").text(0, 1, "@TTraditional").text(480, 1, "\\Twin").text(240, 1, "kle");
    t2.end();
    t3.on(480, 0, 60).off(480, 0, 60).text(0, 1, "not a lyric").end();
    Song s = readBytes(smf(1, 480, {t0, t1, t2, t3}), "song.kar");
    ASSERT_NE(s.events, nullptr) << msgs.all();
    std::vector<SeqEvent> lyrics = s.of(ME_KARAOKE_LYRIC);
    ASSERT_EQ(lyrics.size(), 5u);
    EXPECT_EQ(textOf(lyrics[3]), "\\Twin");
    EXPECT_EQ(textOf(lyrics[4]), "kle");
    EXPECT_EQ(event_text(lyrics[4].data1 + lyrics[4].data2 * 256)[0], ME_KARAOKE_LYRIC);
    EXPECT_EQ(lyrics[3].stamp, 0);         // the first note starts the song at tick 480
    EXPECT_EQ(lyrics[4].stamp, 11025);      // 240 ticks later
    EXPECT_EQ(s.countOf(ME_TEXT), 0);
    SongInfo *info = find_song_info("song.kar", 0);
    EXPECT_STREQ(info->karaokeTitle, "Twinkle Traditional");
    EXPECT_STREQ(song_title(info), "Twinkle Traditional");
}

TEST_F(SmfTest, KaraokeFileIsKnownWhileTextsAreShown) {
    // With -E t the marker text is itself kept as an event; the file is still
    // a karaoke file and its third track still the lyric track.
    playerSettings().traceTextMeta = true;
    Track t0, t1, t2;
    t0.tempo(0, 500000).end();
    t1.text(0, 1, "@KMIDI KARAOKE FILE").end();
    // The lyric track may hold notes as well; its texts are still taken as lyrics and not as the
    // plain text events that the setting would otherwise make.
    t2.text(0, 1, "\\Hel").text(240, 1, "lo").on(0, 0, 60).off(480, 0, 60).end();
    Song s = readBytes(smf(1, 480, {t0, t1, t2}), "shown.kar");
    ASSERT_NE(s.events, nullptr) << msgs.all();
    std::vector<SeqEvent> lyrics = s.of(ME_KARAOKE_LYRIC);
    ASSERT_EQ(lyrics.size(), 2u);
    EXPECT_EQ(textOf(lyrics[1]), "lo");
}

TEST_F(SmfTest, KaraokeLyricsInTheFirstTrack) {
    // The layout MMA writes: marker, '@' header lines and lyrics all in the
    // first track; the lyrics begin at the first paragraph or line mark.
    Track t0, t1;
    // Unlike the header lines in a separate lyric track, the ones before the first mark make no
    // lyric events here, not even the line without an '@'. Once the paragraph mark in "\\Twin" has
    // been met, "kle " counts as a lyric although it has no mark of its own.
    t0.tempo(0, 500000)
        .text(0, 1, "@KMIDI KARAOKE FILE")
        .text(0, 1, "@V0100")
        .text(0, 1, "DURATION: 4")
        .text(0, 1, "@LENGL")
        .text(480, 1, "\\Twin")
        .text(240, 1, "kle ")
        .text(240, 1, "/Star")
        .end();
    t1.on(0, 0, 60).off(1920, 0, 60).text(0, 1, "not a lyric").end();
    Song s = readBytes(smf(1, 480, {t0, t1}), "mma.kar");
    ASSERT_NE(s.events, nullptr) << msgs.all();
    std::vector<SeqEvent> lyrics = s.of(ME_KARAOKE_LYRIC);
    ASSERT_EQ(lyrics.size(), 3u);
    EXPECT_EQ(textOf(lyrics[0]), "\\Twin");
    EXPECT_EQ(textOf(lyrics[1]), "kle ");
    EXPECT_EQ(textOf(lyrics[2]), "/Star");
    EXPECT_EQ(s.countOf(ME_TEXT), 0);
}

TEST_F(SmfTest, TimeSignatures) {
    Track t;
    t.meta(0, 0x58, {6, 3, 24, 8})
        .meta(0, 0x58, {4, 2, 24, 8})
        .meta(0, 0x58, {0, 2, 24, 8})
        .meta(0, 0x58, {3, 8, 24, 8})
        .meta(0, 0x58, {3, 2, 24})
        .on(0, 0, 60)
        .end();
    std::vector<SeqEvent> got = collect(smf(0, 480, {t}));
    std::vector<SeqEvent> sigs;
    for (const SeqEvent &e : got)
        if (e.code == ME_TIMESIG) sigs.push_back(e);
    // A valid signature makes two events: channel byte 0 carries numerator and denominator,
    // channel byte 1 carries the clocks and the 32nds per quarter. Two of the five signatures are
    // valid, hence four events. The file stores the denominator as a power of two, so 3 stands for
    // 8 and 2 for 4.
    ASSERT_EQ(sigs.size(), 4u);
    EXPECT_EQ(sigs[0].chan, 0);
    EXPECT_EQ(sigs[0].data1, 6);
    EXPECT_EQ(sigs[0].data2, 8);
    EXPECT_EQ(sigs[1].chan, 1);
    EXPECT_EQ(sigs[1].data1, 24);
    EXPECT_EQ(sigs[1].data2, 8);
    EXPECT_EQ(sigs[2].data2, 4);
    EXPECT_EQ(msgs.count("Invalid time signature"), 3);  // zero numerator, 2^8, length 3
    EXPECT_TRUE(msgs.has("Time signature: 6/8 24 clock 8 q.n."));
    SongInfo *info = currentSongInfo();
    // The record keeps the first valid signature, 6/8; the later 4/4 does not replace it.
    EXPECT_EQ(info->timeSigNumerator, 6);
    EXPECT_EQ(info->timeSigDenominator, 8);
    EXPECT_EQ(info->timeSigClocks, 24);
    EXPECT_EQ(info->timeSig32nds, 8);
    EXPECT_EQ(got.back().code, ME_NOTEON);
}

TEST_F(SmfTest, TempoEventsGiveTheSampleTimes) {
    Track t;
    t.tempo(0, 250000).on(0, 0, 60).tempo(480, 1000000).on(0, 0, 61).on(480, 0, 62).end();
    Song s = readBytes(smf(0, 480, {t}));
    ASSERT_NE(s.events, nullptr);
    std::vector<SeqEvent> notes = s.of(ME_NOTEON);
    ASSERT_EQ(notes.size(), 3u);
    // The second note shares its tick with the tempo change, so the way to it is timed at the old
    // tempo: a quarter of 250000 microseconds is 11025 samples. The next quarter takes a full
    // second, 44100 samples.
    EXPECT_EQ(notes[1].stamp, 11025);
    EXPECT_EQ(notes[2].stamp, 11025 + 44100);
    std::vector<SeqEvent> tempos = s.of(ME_TEMPO);
    ASSERT_EQ(tempos.size(), 2u);
    // A tempo is spread over three fields: low byte in the channel, middle byte in data2, high
    // byte in data1. For 1000000 they are 64, 66 and 15: 64 + 66 * 256 + 15 * 65536.
    EXPECT_EQ(tempos[1].chan + tempos[1].data2 * 256 + tempos[1].data1 * 65536, 1000000);
}

TEST_F(SmfTest, ASongFullOfSystemExclusiveKeepsEveryOtherEvent) {
    const Bytes gsReset = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    const Bytes xgOn = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    const Bytes gmOn = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Bytes gsPart = {0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x01, 0x19, 0xF7};
    Bytes bulk = {0x43, 0x00, 0x4C, 0x00, 0x29, 0x08, 0x00, 0x00};
    // The dump comes to 310 bytes in all, so its length no longer fits one byte of a
    // variable-length number. The data counts up from parameter 0, which puts the value 3 at
    // parameter 3.
    for (int i = 0; i < 300; ++i) bulk.push_back(static_cast<uint8_t>(i & 0x7F));  // a long bulk dump
    bulk.push_back(0x00);
    bulk.push_back(0xF7);
    Track t;
    t.sysex(0, gmOn).sysex(0, gsReset).program(0, 0, 10);
    // A round lasts 240 ticks, with the long dump in the middle of the sounding note. Even rounds
    // switch XG on, four times in total, and odd rounds send a GS part message.
    for (int i = 0; i < 8; ++i) t.sysex(0, i % 2 ? gsPart : xgOn).on(0, 0, 60 + i).sysex(120, bulk).off(120, 0, 60 + i);
    // An escaped (0xF7) message is skipped too.
    t.raw(0, {0xF7, 0x03, 0xF3, 0x01, 0xF7}).on(0, 1, 50).end();
    Song s = readBytes(smf(0, 480, {t}));
    ASSERT_NE(s.events, nullptr) << msgs.all();
    EXPECT_EQ(s.countOf(ME_NOTEON), 9);
    EXPECT_EQ(s.countOf(ME_NOTEOFF), 8);
    // The program event, and the program (parameter 3) of every bulk dump.
    EXPECT_EQ(s.countOf(ME_PROGRAM), 1 + 8);
    // The ninth note follows eight rounds, at tick 1920. One tick is 45.9375 samples, written as
    // 45 whole ones and 61440/65536 of another: 86400 + 1800 = 88200 samples, two seconds.
    EXPECT_EQ(s.of(ME_NOTEON)[8].stamp, 8 * 240 * 45 + 8 * 240 * 61440 / 65536);
    EXPECT_EQ(find_song_info("test.mid", 0)->manufacturerId, 0x41);  // the first maker-specific message
    // The resets take effect in order: the last one is an XG system on.
    EXPECT_EQ(s.countOf(ME_RESET), 1 + 1 + 4);
    EXPECT_EQ(currentCompatMode(), COMPAT_XG);
    // The absence of this message shows that each length was followed exactly; a slip would make
    // the reader run into the end of the track.
    EXPECT_FALSE(msgs.has("Warning: test.mid: Too shorten midi file."));
}

TEST_F(SmfTest, WrappedFilesPlayLikeTheSmfInside) {
    const Bytes inner = smf(0, 480, {threeNotes()});
    Bytes riff = {'R', 'I', 'F', 'F'};
    // The size in the RIFF head covers what follows it: 4 bytes of form type, 4 of chunk tag, 4 of
    // chunk length and then the whole MIDI file.
    put32(riff, static_cast<uint32_t>(inner.size() + 12));
    append(riff, Bytes{'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'});
    put32(riff, static_cast<uint32_t>(inner.size()));
    append(riff, inner);
    // A MacBinary header is 128 bytes long and keeps the length of the file name in byte 1, which
    // must not be zero for a real header.
    Bytes macBinary(128, 0);
    macBinary[1] = 9;
    append(macBinary, inner);
    for (const Bytes *file : {&riff, &macBinary}) {
        Song s = readBytes(*file);
        ASSERT_NE(s.events, nullptr) << msgs.all();
        EXPECT_EQ(s.countOf(ME_NOTEON), 3);
        EXPECT_EQ(s.length, 55125);
    }
    // Both files are read under the same name, so the record shows the last one read. The offset
    // counts from the start of the outer file: 128 bytes of wrapper plus 14.
    EXPECT_EQ(find_song_info("test.mid", 0)->firstTrackOffset, 128 + 14);
}

TEST_F(SmfTest, OtherFilesAreNotMidi) {
    Bytes wave = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                  0x44, 0xAC, 0, 0};
    Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    // Twice the length of one wrapper, with no MIDI tag at the start or behind the first 128
    // bytes.
    Bytes doubleMacBinary(256, 0);
    const Bytes *files[] = {&wave, &text, &doubleMacBinary};
    for (const Bytes *file : files) {
        // Without clearing, the warning about one file would satisfy the check for the next.
        msgs.clear();
        Song s = readBytes(*file);
        EXPECT_EQ(s.events, nullptr);
        EXPECT_TRUE(msgs.has(MSG_WARNING, "test.mid: Not a MIDI file!")) << msgs.all();
    }
    msgs.clear();
    Song empty = readBytes({});
    EXPECT_EQ(empty.events, nullptr);
    EXPECT_TRUE(msgs.has(MSG_WARNING, "test.mid: Not a MIDI file!"));
    // A refused file still has a record; it is the loaded flag that tells it apart.
    EXPECT_EQ(find_song_info("test.mid", 0)->loaded, 0);
}

TEST_F(SmfTest, RecomposerFilesGoToTheirReader) {
    Bytes rcp = {'R', 'C', 'M', '-', 'P', 'C', '9', '8'};
    Song cut = readBytes(rcp, "cut.rcp");  // the reader refuses a cut header
    EXPECT_EQ(cut.events, nullptr);
    // Both readers refuse this file, so a null song proves nothing by itself. The missing warning
    // shows which reader had it.
    EXPECT_FALSE(msgs.has(MSG_WARNING, "cut.rcp: Not a MIDI file!")) << "read as a MIDI file";
}

}  // namespace

namespace {

// A file named like a module that the module reader cannot load is told by
// its bytes like any other file.
TEST_F(SmfTest, NamedLikeAModuleButNotOne) {
    // The names cover a plain extension, an upper-case one and one with a compression suffix. The
    // bytes are plain MIDI in each case, and the recorded kind must follow them and not the name.
    for (const char *name : {"tune.mod", "TUNE.XM", "tune.s3m.gz", "tune.it"}) {
        msgs.clear();
        Song s = readBytes(smf(0, 480, {threeNotes()}), name);
        EXPECT_NE(s.events, nullptr) << name;
        EXPECT_EQ(find_song_info(name, 0)->kindCode, SONG_KIND_SMF) << name;
    }
    Song plain = readBytes(smf(0, 480, {threeNotes()}), ".mod");  // the name must be longer than the extension
    EXPECT_NE(plain.events, nullptr);
}

}  // namespace
