// Truncated and hostile files: every one gives its message and no crash, and
// what could be read before the damage still plays.
#include "input_test_support.h"

using namespace testsmf;

namespace {

class HostileTest : public InputTest {};

Track someNotes() {
    Track t;
    t.on(0, 0, 60).off(480, 0, 60).on(0, 0, 62).off(480, 0, 62);
    return t;
}

// A track chunk whose length says more than the file holds.
Bytes trackClaiming(uint32_t length, const Bytes &data) {
    Bytes b{'M', 'T', 'r', 'k'};
    put32(b, length);
    append(b, data);
    return b;
}

struct DamagedCase {
    const char *name;
    Bytes file;
    bool plays;        // read_song gives an array
    int notes;         // note ons in it
    const char *message;
    int kind;
};

class DamagedFileTest : public HostileTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFileTest, GivesTheMessageAndKeepsWhatWasRead) {
    const DamagedCase &c = GetParam();
    Song s = readBytes(c.file, "bad.mid");
    EXPECT_EQ(s.events != nullptr, c.plays);
    if (s.events) {
        EXPECT_EQ(s.countOf(ME_NOTEON), c.notes);
        EXPECT_EQ(s.events[s.count - 1].code, ME_EOT);
    }
    EXPECT_TRUE(msgs.has(c.kind, c.message)) << msgs.all();
}

Bytes withHeader(int format, int tracks, uint16_t division, const Bytes &rest) {
    Bytes b = header(format, tracks, division);
    append(b, rest);
    return b;
}

std::vector<DamagedCase> damagedCases() {
    std::vector<DamagedCase> v;
    const char *shortFile = "Warning: bad.mid: Too shorten midi file.";
    v.push_back({"chunk_longer_than_file", withHeader(0, 1, 480, trackClaiming(0x7FFFFFF0, someNotes().data())),
                 true, 2, shortFile, MSG_ERROR});
    v.push_back({"chunk_length_ffffffff", withHeader(0, 1, 480, trackClaiming(0xFFFFFFFF, someNotes().data())), true,
                 2, shortFile, MSG_ERROR});
    {
        Track t = someNotes();
        t.end();
        v.push_back({"huge_track_count", withHeader(1, 32767, 480, chunk("MTrk", t.data())), true, 2,
                     "bad.mid: Can't read track header.", MSG_ERROR});
        v.push_back({"negative_track_count", withHeader(1, 0xFFFF, 480, chunk("MTrk", t.data())), true, 0,
                     "Format: 1  Tracks: -1  Divisions: 480", MSG_INFO});
        // Bytes that are no chunk type: the reading of tracks stops there.
        Bytes twoTracks = chunk("MTrk", t.data());
        append(twoTracks, Bytes{0x00, 0x90, 0x3C, 0x64, 0, 0, 0, 0});
        append(twoTracks, chunk("MTrk", t.data()));
        v.push_back({"garbage_between_tracks", withHeader(1, 2, 480, twoTracks), true, 2, "bad.mid: Corrupt MIDI file.",
                     MSG_ERROR});
        v.push_back({"zero_division", withHeader(0, 1, 0, chunk("MTrk", t.data())), false, 0,
                     "bad.mid: Invalid MIDI file division 0", MSG_ERROR});
        v.push_back({"smpte_zero_ticks", withHeader(0, 1, 0xE700, chunk("MTrk", t.data())), false, 0,
                     "bad.mid: Invalid MIDI file division 0", MSG_ERROR});
        v.push_back({"format_3", withHeader(3, 1, 480, chunk("MTrk", t.data())), false, 0,
                     "bad.mid: Unknown MIDI file format 3", MSG_ERROR});
        v.push_back({"format_negative", withHeader(0x8000, 1, 480, chunk("MTrk", t.data())), false, 0,
                     "bad.mid: Unknown MIDI file format -32768", MSG_ERROR});
    }
    v.push_back({"header_cut", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}, false, 0, "bad.mid: Not a MIDI file!",
                 MSG_WARNING});
    v.push_back({"header_only", header(0, 1, 480), true, 0, "bad.mid: Can't read track header.", MSG_ERROR});
    {
        Track t = someNotes();
        t.raw(0, {0xFF, 0x01}).bytes(vlq(0x0FFFFFFF)).bytes({'a', 'b'});  // a text claiming 256 MiB
        v.push_back({"text_longer_than_file", withHeader(0, 1, 480, chunk("MTrk", t.data())), true, 2, shortFile,
                     MSG_ERROR});
    }
    {
        Track t = someNotes();
        t.raw(0, {0xFF, 0x05}).bytes(vlq(0x0FFFFFFF)).bytes({'l', 'a'});  // a lyric claiming 256 MiB
        v.push_back({"lyric_longer_than_file", withHeader(0, 1, 480, chunk("MTrk", t.data())), true, 2, shortFile,
                     MSG_ERROR});
    }
    {
        Track t = someNotes();
        t.raw(0, {0xF0}).bytes(vlq(0x0FFFFFFF)).bytes({0x41, 0x10});  // a system exclusive claiming 256 MiB
        t.on(0, 0, 64).end();
        Track u;
        u.on(0, 1, 70).end();
        // The track ends without a message, and the next track is not read.
        Bytes tracks = chunk("MTrk", t.data());
        append(tracks, chunk("MTrk", u.data()));
        v.push_back({"sysex_longer_than_file", withHeader(1, 2, 480, tracks), true, 2,
                     "Format: 1  Tracks: 2  Divisions: 480", MSG_INFO});
    }
    {
        Track t = someNotes();
        t.raw(0x0FFFFFFF, {0x90, 70, 1});
        for (int i = 0; i < 8; ++i) t.raw(0x0FFFFFFF, {0x90, 71, 1});  // past 2^31 ticks
        t.end();
        // Even the ticks that fit are too far apart for the sample counter.
        v.push_back({"tick_overflow", withHeader(0, 1, 480, chunk("MTrk", t.data())), false, 0,
                     "bad.mid: MIDI track too long: tick count out of range.", MSG_ERROR});
    }
    {
        Track t = someNotes();
        t.bytes({0x80, 0x80, 0x80, 0x80, 0x01, 0x90, 72, 1}).end();
        v.push_back({"five_byte_delta", withHeader(0, 1, 480, chunk("MTrk", t.data())), true, 2,
                     "bad.mid: Illigal Variable-length quantity format.", MSG_ERROR});
    }
    {
        Track t = someNotes();
        t.raw(0, {0x90, 60});  // cut inside a note
        v.push_back({"cut_in_a_message", withHeader(0, 1, 480, chunk("MTrk", t.data())), true, 2, shortFile,
                     MSG_ERROR});
    }
    {
        Track t = someNotes();
        t.raw(0, {0xFF, 0x51, 0x03, 0x07});  // a tempo cut short
        v.push_back({"cut_in_a_tempo", withHeader(0, 1, 480, chunk("MTrk", t.data())), true, 2, shortFile, MSG_ERROR});
    }
    {
        Track t = someNotes();
        t.raw(0, {0xFF, 0x21, 0x01});  // a port event without its byte
        v.push_back({"cut_in_a_port", withHeader(0, 1, 480, chunk("MTrk", t.data())), true, 2, shortFile, MSG_ERROR});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFileTest, ::testing::ValuesIn(damagedCases()),
                         [](const ::testing::TestParamInfo<DamagedCase> &i) { return std::string(i.param.name); });

// Chunks of other types before, between and after the tracks are passed over
// and are no tracks: the file reads exactly as it does without them.
TEST_F(HostileTest, ChunksOfOtherTypesArePassedOver) {
    Track a, b;
    a.tempo(0, 400000).on(0, 0, 60).off(480, 0, 60).end();
    b.on(0, 1, 64).off(240, 1, 64).on(0, 1, 67).off(240, 1, 67).end();
    const Bytes alien = chunk("XFIH", Bytes{'X', 'F', 2, 0, 0, 1});
    const Bytes empty = chunk("Junk", Bytes{});
    struct Case {
        const char *name;
        int format;
        std::vector<Bytes> chunks;  // after the header, in order; the tracks are a and b
    } cases[] = {
        {"before the tracks", 1, {alien, chunk("MTrk", a.data()), chunk("MTrk", b.data())}},
        {"between the tracks", 1, {chunk("MTrk", a.data()), alien, empty, chunk("MTrk", b.data())}},
        {"after the tracks", 1, {chunk("MTrk", a.data()), chunk("MTrk", b.data()), alien}},
        // In a format-2 file the second sequence still starts where the first ended.
        {"between sequences", 2, {chunk("MTrk", a.data()), alien, chunk("MTrk", b.data())}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes plain = header(c.format, 2, 96), withAliens = header(c.format, 2, 96);
        append(plain, chunk("MTrk", a.data()));
        append(plain, chunk("MTrk", b.data()));
        for (const Bytes &part : c.chunks) append(withAliens, part);
        Song expected = readBytes(plain, "plain.mid");
        msgs.clear();
        Song got = readBytes(withAliens, "aliens.mid");
        ASSERT_NE(expected.events, nullptr);
        ASSERT_NE(got.events, nullptr) << msgs.all();
        EXPECT_EQ(got.countOf(ME_NOTEON), 3);
        ASSERT_EQ(got.count, expected.count);
        for (int i = 0; i < got.count; i++) {
            EXPECT_EQ(got.events[i].stamp, expected.events[i].stamp) << i;
            EXPECT_EQ(got.events[i].code, expected.events[i].code) << i;
            EXPECT_EQ(got.events[i].chan, expected.events[i].chan) << i;
            EXPECT_EQ(got.events[i].data1, expected.events[i].data1) << i;
        }
        EXPECT_TRUE(msgs.texts(MSG_ERROR).empty()) << msgs.all();
    }
}

// A file that ends before the tracks its header announces plays the tracks
// it has, also when it ends inside a chunk of another type.
TEST_F(HostileTest, AFileShorterThanItsTrackCountPlaysWhatItHas) {
    Track a, b;
    a.on(0, 0, 60).off(480, 0, 60).end();
    b.on(0, 1, 64).off(480, 1, 64).end();
    Bytes missingTrack = header(1, 3, 96);
    append(missingTrack, chunk("MTrk", a.data()));
    append(missingTrack, chunk("MTrk", b.data()));
    Bytes cutAlien = header(1, 3, 96);
    append(cutAlien, chunk("MTrk", a.data()));
    append(cutAlien, chunk("MTrk", b.data()));
    Bytes claim = chunk("XTRA", Bytes(1000, 0));
    append(cutAlien, Bytes(claim.begin(), claim.begin() + 20));
    for (const Bytes *file : {&missingTrack, &cutAlien}) {
        msgs.clear();
        Song s = readBytes(*file, "short.mid");
        ASSERT_NE(s.events, nullptr) << msgs.all();
        EXPECT_EQ(s.countOf(ME_NOTEON), 2);
        EXPECT_TRUE(msgs.has(MSG_ERROR, "short.mid: Can't read track header.")) << msgs.all();
    }
}

TEST_F(HostileTest, EveryPrefixOfAFileReadsWithoutHarm) {
    Track a, b;
    a.text(0, 3, "Title").tempo(0, 400000).meta(0, 0x58, {4, 2, 24, 8}).text(0, 6, "m");
    a.sysex(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}).end();
    b.program(0, 1, 3).on(0, 1, 60).text(0, 5, "la").raw(10, {62, 90}).off(100, 1, 60).end();
    const Bytes full = smf(1, 96, {a, b});
    for (size_t n = 0; n <= full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
        Song s = readBytes(cut, "cut.mid");
        if (n >= 14) {
            EXPECT_NE(s.events, nullptr) << n;  // from a whole header on, the song plays
        } else {
            EXPECT_EQ(s.events, nullptr) << n;
        }
        if (s.events) {
            EXPECT_EQ(s.events[s.count - 1].code, ME_EOT);
        }
    }
}

}  // namespace
