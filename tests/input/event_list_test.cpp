// The event collector, the event text table, song records and the
// compatibility-mode choice.
#include "input_test_support.h"

#include "host/playlist.h"
#include "input/song_info.h"
#include "input/event_array.h"

using namespace testsmf;

namespace {

// Drives the shared reading state without a song file: a test fills the event collector or the
// text table, or asks for a record or a mode, and checks what comes back. A collection begins with
// start_collection, and texts can be read by index only after finish_event_texts. Song records and
// the current compatibility mode are shared state too, which the InputTest fixture resets and
// frees around the tests that use it. ev shortens the building of one event by casting plain ints
// to its byte fields.
SeqEvent ev(int32_t stamp, int code, int chan = 0, int d1 = 0, int d2 = 0) {
    return SeqEvent{stamp, static_cast<uint8_t>(code), static_cast<uint8_t>(chan), static_cast<uint8_t>(d1),
                    static_cast<uint8_t>(d2)};
}

class CollectorTest : public InputTest {};

// Insertion is stable for equal ticks across tracks too: track 1's events of tick 0 go in after 60
// but before 61, which gives 60, 70, 72 for tick 0 and 61, 62, 71 for tick 10.
TEST_F(CollectorTest, KeepsTickOrderAndPutsEqualTicksAfterEarlierOnes) {
    start_collection();
    EXPECT_EQ(begin_track(0, 1), 0);
    collect_event(ev(0, ME_NOTEON, 0, 60, 1));
    collect_event(ev(10, ME_NOTEON, 0, 61, 1));
    collect_event(ev(10, ME_NOTEON, 0, 62, 1));  // same tick, same track: file order
    EXPECT_EQ(begin_track(1, 1), 0);
    collect_event(ev(0, ME_NOTEON, 1, 70, 1));   // an earlier tick than the cursor: walks back
    collect_event(ev(10, ME_NOTEON, 1, 71, 1));  // after track 0's events of tick 10
    collect_event(ev(-5, ME_NOTEON, 1, 72, 1));  // a negative tick becomes 0
    std::vector<SeqEvent> got = collected();
    std::vector<int> notes;
    for (const SeqEvent &e : got) notes.push_back(e.data1);
    EXPECT_EQ(notes, (std::vector<int>{60, 70, 72, 61, 62, 71}));
    EXPECT_EQ(got[2].stamp, 0);
    // Six events were collected; the seventh counted entry is the start entry, which collected()
    // leaves out.
    EXPECT_EQ(eventCollector().count, 7);
}

// The second argument of begin_track decides the start: with 1 the track starts at tick 0 beside
// the others, with 0 it follows on from the last tick, here 1000.
TEST_F(CollectorTest, FormatTwoTracksStartAtTheLastCollectedTick) {
    start_collection();
    begin_track(0, 1);
    collect_event(ev(1000, ME_NOTEOFF, 0, 60));
    EXPECT_EQ(begin_track(1, 0), 1000);
}

TEST_F(CollectorTest, RefusesTheEventPastTheLimitOnceWithTheMessage) {
    start_collection();
    begin_track(0, 1);
    // The start entry takes one place of the limit, so counting from 1 fills the list exactly.
    for (int32_t i = 1; i < MAX_COLLECTED_EVENTS; ++i) ASSERT_NE(collect_event(ev(i, ME_NOTEOFF, 0, 60)), nullptr);
    EXPECT_FALSE(eventCollector().overflowed);
    EXPECT_EQ(collect_event(ev(0, ME_NOTEOFF, 0, 60)), nullptr);  // event number 524287
    EXPECT_EQ(collect_event(ev(0, ME_NOTEOFF, 0, 60)), nullptr);
    EXPECT_TRUE(eventCollector().overflowed);
    EXPECT_EQ(msgs.count("Maxmum number of events is exceeded"), 1);
    int32_t count = 0, length = 0;
    SeqEvent *events = build_event_array(480, &count, &length);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(count, 524286 + 1);
    EXPECT_EQ(events[count - 1].code, ME_EOT);
    free(events);
}

TEST_F(CollectorTest, BeatMarksAtEveryQuarterBeforeTheLastEvent) {
    start_collection();
    begin_track(0, 1);
    collect_event(ev(1000, ME_NOTEOFF, 0, 60));
    add_beat_marks(480);
    std::vector<SeqEvent> got = collected();
    // Marks fall at 0, 480 and 960; the next, 1440, would lie past the last event at 1000. The
    // note-off is the fourth entry.
    ASSERT_EQ(got.size(), 4u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(got[n].code, ME_NOTE_STEP);
        EXPECT_EQ(got[n].stamp, n * 480);
        EXPECT_EQ(got[n].data1, n);
    }
    start_collection();
    collect_event(ev(0, ME_NOTEON, 0, 60, 1));
    add_beat_marks(480);
    EXPECT_EQ(collected().size(), 1u);  // a song that ends at tick 0 gets none
}

TEST(EventTypeName, NamesAndUnknown) {
    EXPECT_STREQ(event_type_name(ME_NOTEON), "ME_NOTEON");
    EXPECT_STREQ(event_type_name(ME_STEP), "ME_STEP");
    EXPECT_STREQ(event_type_name(ME_EOT), "ME_EOT");
    EXPECT_STREQ(event_type_name(ME_LAST), "ME_LAST");
    EXPECT_STREQ(event_type_name(100), "Unknown");
    EXPECT_STREQ(event_type_name(-1), "Unknown");
}

class EventTextTest : public InputTest {};

// data1 holds the low byte of a text's index and data2 the high one. Index 0 is an empty entry
// that is there from the start, so the first text added gets 1.
TEST_F(EventTextTest, EntriesByIndexWithTheirCodeByte) {
    start_collection();
    SeqEvent a{}, b{};
    char *ea = add_event_text(ME_LYRIC, "hello", &a, 1);
    char *eb = add_event_text(ME_TEXT, "world", &b, 0);
    ASSERT_TRUE(ea && eb);
    EXPECT_EQ(a.code, ME_LYRIC);
    EXPECT_EQ(a.data1 + a.data2 * 256, 1);
    EXPECT_EQ(b.data1 + b.data2 * 256, 2);
    eb[0] = static_cast<char>(ME_MARKER);  // the reader may decide the code afterwards
    EXPECT_EQ(event_text(1), nullptr);     // no array before the read has finished
    ASSERT_TRUE(finish_event_texts());
    EXPECT_STREQ(event_text(0), "");
    EXPECT_STREQ(event_text(1), "\x34hello");
    EXPECT_EQ(event_text(2)[0], ME_MARKER);
    EXPECT_STREQ(event_text(2) + 1, "world");
    EXPECT_EQ(event_text(3), nullptr);
    EXPECT_EQ(event_text(-1), nullptr);
    start_collection();  // the next song drops the texts
    EXPECT_EQ(event_text(1), nullptr);
}

TEST_F(EventTextTest, HexEntriesAreUpperCaseDigitsHighNibbleFirst) {
    start_collection();
    uint8_t dots[64];
    for (int i = 0; i < 64; ++i) dots[i] = static_cast<uint8_t>(i * 3 + 0x0A);
    SeqEvent e{};
    ASSERT_NE(add_event_hex(ME_GSLCD, dots, &e), nullptr);
    ASSERT_TRUE(finish_event_texts());
    const char *t = event_text(e.data1 + e.data2 * 256);
    ASSERT_NE(t, nullptr);
    // 64 bytes make 128 digits. t + 1 steps over the code byte, and offset 126 is the last pair:
    // 63 * 3 + 10 = 199, or 0xC7.
    EXPECT_EQ(strlen(t + 1), 128u);
    EXPECT_EQ(std::string(t + 1, 6), "0A0D10");
    EXPECT_EQ(std::string(t + 1 + 126), "C7");
}

TEST_F(EventTextTest, AFullTableGivesIndexZero) {
    start_collection();
    SeqEvent e{};
    for (int i = 1; i < MAX_EVENT_TEXTS; ++i) ASSERT_NE(add_event_text(ME_TEXT, "x", &e, 0), nullptr) << i;
    EXPECT_EQ(e.data1 + e.data2 * 256, MAX_EVENT_TEXTS - 1);
    // A refused text sets the event's index back to 0, the empty entry. If the event kept its old
    // index, it would show the text of another event.
    EXPECT_EQ(add_event_text(ME_TEXT, "y", &e, 0), nullptr);
    EXPECT_EQ(e.data1, 0);
    EXPECT_EQ(e.data2, 0);
    EXPECT_EQ(event_text_count(), MAX_EVENT_TEXTS);
}

class SongInfoTest : public InputTest {};

TEST_F(SongInfoTest, RecordsByExactNameWithUnknownDefaults) {
    playerSettings().drums.drumChannels = (1u << 9) | (1u << 25);
    playerSettings().drums.fixedDrumChannels = 1u << 3;
    EXPECT_EQ(find_song_info("a.mid", 0), nullptr);
    SongInfo *a = find_song_info("a.mid", 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(find_song_info("a.mid", 1), a);
    EXPECT_EQ(find_song_info("A.mid", 0), nullptr);
    EXPECT_EQ(a->loaded, 0);
    EXPECT_EQ(a->format, -1);
    EXPECT_EQ(a->trackCount, -1);
    EXPECT_EQ(a->division, -1);
    EXPECT_EQ(a->firstTrackOffset, -1);
    EXPECT_EQ(a->timeSigNumerator, -1);
    EXPECT_EQ(a->lengthSamples, -1);
    EXPECT_EQ(a->highestChannel, -1);
    EXPECT_EQ(a->kindCode, 0);
    EXPECT_EQ(a->drums.drumChannels, (1u << 9) | (1u << 25));
    EXPECT_EQ(a->drums.fixedDrumChannels, 1u << 3);
    SongInfo *b = find_song_info("b.mid", 1);
    EXPECT_EQ(b->next, a);  // newest first
}

// sequenceName goes before karaokeTitle, and that before firstText. The first one set decides
// alone: a blank sequence name gives no title even though the other two hold words.
TEST_F(SongInfoTest, TitleIsTheFirstTextThatIsSetForFormatsZeroAndOne) {
    SongInfo *s = find_song_info("t.mid", 1);
    s->format = 1;
    EXPECT_EQ(song_title(s), nullptr);
    s->firstText = strdup("first");
    EXPECT_STREQ(song_title(s), "first");
    s->karaokeTitle = strdup("karaoke");
    EXPECT_STREQ(song_title(s), "karaoke");
    s->sequenceName = strdup("   ");
    EXPECT_EQ(song_title(s), nullptr);  // only blanks counts as none
    free(s->sequenceName);
    s->sequenceName = strdup("name");
    EXPECT_STREQ(song_title(s), "name");
    s->format = 2;
    EXPECT_EQ(song_title(s), nullptr);
}

TEST_F(SongInfoTest, SharedKaraokeTitleAndFirstTextAreFreedOnce) {
    SongInfo *s = find_song_info("k.mid", 1);
    s->karaokeTitle = s->firstText = strdup("same");
    free_song_infos();  // the sanitizer build catches a double free
    EXPECT_EQ(find_song_info("k.mid", 0), nullptr);
}

class CompatModeTest : public InputTest {};

TEST_F(CompatModeTest, ResetKindsAndManufacturerIds) {
    SongInfo *s = find_song_info("c.mid", 1);
    currentSongInfo() = s;
    // With ID 0, reset kind 1 gives GM but leaves GS as it is, 2 gives GS and 3 gives XG. With
    // kind 0 the song's manufacturer ID decides: 0x41 is GS, 0x43 XG, 0x7E GM, and 0x7F or 0
    // plain.
    struct Case {
        CompatMode before;
        int kind;
        int manufacturer;
        CompatMode after;
    } cases[] = {
        {COMPAT_PLAIN, 1, 0, COMPAT_GM},  {COMPAT_GS, 1, 0, COMPAT_GS},     {COMPAT_PLAIN, 2, 0, COMPAT_GS},
        {COMPAT_GS, 3, 0, COMPAT_XG},     {COMPAT_XG, 0, 0x41, COMPAT_GS},  {COMPAT_PLAIN, 0, 0x43, COMPAT_XG},
        {COMPAT_PLAIN, 0, 0x7E, COMPAT_GM}, {COMPAT_GS, 0, 0x7F, COMPAT_PLAIN}, {COMPAT_XG, 0, 0, COMPAT_PLAIN},
    };
    for (const Case &c : cases) {
        setCompatMode(c.before);
        s->manufacturerId = static_cast<uint8_t>(c.manufacturer);
        select_compat_mode(c.kind);
        EXPECT_EQ(currentCompatMode(), c.after) << "kind " << c.kind << " id " << c.manufacturer;
    }
    // A forced manufacturer ID wins over the reset kind.
    playerSettings().forcedManufacturerId = 0x43;
    s->manufacturerId = 0x41;
    // The kind (2) and the song's own ID (0x41) both stand for GS, so XG can come only from the
    // forced ID.
    select_compat_mode(2);
    EXPECT_EQ(currentCompatMode(), COMPAT_XG);
    // TearDown frees the records, so this pointer must not outlive the test.
    currentSongInfo() = nullptr;
}

}  // namespace

#include "textcode/text_code.h"

namespace {

TEST(TextConversion, ShiftJisTextsAreKeptAndCutBetweenLetters) {
    char source[] = "Ly\x82\xa0ric";
    char out[64];
    convertText(source, out, sizeof out, nullptr, nullptr);
    EXPECT_STREQ(out, "Ly\x82\xa0ric");
    // Size 4 leaves three bytes and the terminator. The third byte would be 0x82, the first half
    // of a two-byte letter, so the cut moves back to "Ly".
    convertText(source, out, 4, nullptr, nullptr);
    EXPECT_STREQ(out, "Ly");
    convertText(source, nullptr, 3, nullptr, nullptr);  // in place
    EXPECT_STREQ(source, "Ly");
}

}  // namespace

namespace {

TEST_F(SongInfoTest, TheEndOfARunFreesTheSongDataAndRecords) {
    find_song_info("r.mid", 1);
    start_collection();
    SeqEvent e{};
    add_event_text(ME_LYRIC, "kept", &e, 0);
    // event_text gives null before this call as well, so without it the check below would prove
    // nothing about the release.
    finish_event_texts();
    releaseSongPools();
    free_song_infos();
    EXPECT_EQ(event_text(1), nullptr);
    EXPECT_EQ(eventCollector().head, nullptr);
    EXPECT_EQ(find_song_info("r.mid", 0), nullptr);
}

}  // namespace
