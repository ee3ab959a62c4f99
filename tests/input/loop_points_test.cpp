// Loop points of game music: controller 111 and "loopStart"/"loopEnd" markers,
// found while a song is read and kept in output samples with its record.
#include "input_test_support.h"

#include <functional>
#include <optional>

#include "input/event_array.h"
#include "input/loop_points.h"

using namespace testsmf;

namespace {

// At 120 bpm and 480 ticks per quarter note one tick is 45.9375 samples at
// 44,100 Hz, so ticks in multiples of 16 fall on whole samples.
constexpr double kSamplesPerTick44k = 45.9375;

class LoopPointsTest : public InputTest {
protected:
    const SongInfo &read(const Bytes &file, const char *name = "test.mid") {
        song_.reset();
        song_.emplace(readBytes(file, name));
        EXPECT_NE(song_->events, nullptr) << msgs.all();
        info_ = find_song_info(name, 0);
        EXPECT_NE(info_, nullptr);
        return *info_;
    }
    // The stamp of the first event of `code` with data1 `data1`.
    int32_t stampOf(int code, int data1) const {
        for (int i = 0; i < song_->count; ++i)
            if (song_->events[i].code == code && song_->events[i].data1 == data1) return song_->events[i].stamp;
        ADD_FAILURE() << "no event " << code << "/" << data1;
        return -1;
    }
    std::optional<Song> song_;
    SongInfo *info_ = nullptr;
};

// A format 1 file: notes 60, 61, 62, 63 at ticks 0, 480, 960, 1440, each a
// quarter long, in its first track, and the caller's tracks after it.
Bytes fourNotes(const std::vector<Track> &extra) {
    Track notes;
    notes.on(0, 0, 60).off(480, 0, 60).on(0, 0, 61).off(480, 0, 61).on(0, 0, 62).off(480, 0, 62).on(0, 0, 63);
    notes.off(480, 0, 63).end();
    Bytes b = header(1, static_cast<int>(extra.size() + 1), 480);
    append(b, chunk("MTrk", notes.data()));
    for (const Track &t : extra) append(b, chunk("MTrk", t.data()));
    return b;
}
Bytes fourNotes(const Track &extra) { return fourNotes(std::vector<Track>{extra}); }

struct Case {
    const char *name;
    std::function<std::vector<Track>()> extra;  // the tracks after the notes
    int source;
    int32_t startTick;  // -1: no loop
    int32_t endTick;    // -1: the song's end
    const char *message;  // a verbose message the case gives, or null
};

TEST_F(LoopPointsTest, TheLoopOfEachFormOfMarking) {
    const Case cases[] = {
        {"none", [] { return std::vector<Track>{Track().control(480, 0, 7, 100).end()}; }, LOOP_NONE, -1, -1, nullptr},
        {"controller 111 once", [] { return std::vector<Track>{Track().control(960, 1, 111, 0).end()}; }, LOOP_CONTROLLER, 960, -1,
         nullptr},
        // The last in time counts, on any channel, whatever its value.
        {"controller 111 three times",
         [] {
             return std::vector<Track>{Track().control(480, 0, 111, 5).control(960, 3, 111, 127).end(),
                                       Track().control(960, 2, 111, 0).end()};
         },
         LOOP_CONTROLLER, 1440, -1, nullptr},
        {"markers", [] { return std::vector<Track>{Track().text(480, 6, "loopStart").text(960, 6, "loopEnd").end()}; }, LOOP_MARKERS,
         480, 1440, nullptr},
        {"markers in other letter cases, with blanks",
         [] { return std::vector<Track>{Track().text(480, 6, " LOOPSTART").text(960, 6, "LoopEnd\r\n").end()}; }, LOOP_MARKERS, 480,
         1440, nullptr},
        {"loopStart alone loops to the end", [] { return std::vector<Track>{Track().text(960, 6, "loopstart").end()}; }, LOOP_MARKERS,
         960, -1, nullptr},
        {"markers win over controller 111",
         [] { return std::vector<Track>{Track().control(0, 0, 111, 0).text(480, 6, "loopStart").text(480, 6, "loopEnd").end()}; },
         LOOP_MARKERS, 480, 960, "not controller 111"},
        {"loopEnd before loopStart", [] { return std::vector<Track>{Track().text(480, 6, "loopEnd").text(480, 6, "loopStart").end()}; },
         LOOP_NONE, -1, -1, "the loopEnd marker is not after the loopStart: no loop"},
        {"loopEnd with loopStart at the same tick",
         [] { return std::vector<Track>{Track().text(480, 6, "loopStart").text(0, 6, "loopEnd").end()}; }, LOOP_NONE, -1, -1,
         "not after the loopStart"},
        {"loopEnd alone", [] { return std::vector<Track>{Track().text(960, 6, "loopEnd").end()}; }, LOOP_NONE, -1, -1,
         "a loopEnd marker without a loopStart: no loop"},
        {"broken markers leave controller 111 to decide",
         [] { return std::vector<Track>{Track().control(480, 0, 111, 0).text(480, 6, "loopEnd").end()}; }, LOOP_CONTROLLER, 480, -1,
         "controller 111 sets the loop"},
        // Controller 111 at the last event: the loop would have no length.
        {"controller 111 at the song's end", [] { return std::vector<Track>{Track().control(1920, 0, 111, 0).end()}; }, LOOP_NONE, -1, -1,
         "the loop has no length"},
        // Only marker meta events mark loops; other texts and near words do not.
        {"texts and cue points are no markers",
         [] { return std::vector<Track>{Track().text(480, 1, "loopStart").text(0, 7, "loopStart").text(0, 6, "loopStarts").end()}; },
         LOOP_NONE, -1, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        msgs.clear();
        const SongInfo &info = read(fourNotes(c.extra()));
        EXPECT_EQ(info.loop.source, c.source);
        int32_t start = 0, end = 0;
        EXPECT_EQ(song_loop_samples(&info, &start, &end), c.source != LOOP_NONE);
        const int32_t wantStart = c.startTick < 0 ? -1 : static_cast<int32_t>(c.startTick * kSamplesPerTick44k);
        const int32_t wantEnd =
            c.startTick < 0 ? -1 : c.endTick < 0 ? song_->length : static_cast<int32_t>(c.endTick * kSamplesPerTick44k);
        EXPECT_EQ(start, wantStart);
        EXPECT_EQ(end, wantEnd);
        if (c.message) {
            EXPECT_GT(msgs.countContaining(c.message), 0) << msgs.all();
        }
    }
}

// The loop positions lie on the array's own time line: a tempo change before
// the loop start counts, the lead-in before the first note does not, and both
// follow the output rate.
TEST_F(LoopPointsTest, PositionsFollowTheTempoMapAtEachOutputRate) {
    struct Rate {
        int32_t rate;
        int32_t start;  // 960 ticks at 120 bpm, 480 at 240 bpm, after a lead-in of 480 ticks
        int32_t end;    // and 480 ticks more at 240 bpm
    };
    for (const Rate r : {Rate{44100, 44100 + 11025, 44100 + 22050}, Rate{22050, 22050 + 5512, 22050 + 11025}}) {
        SCOPED_TRACE(r.rate);
        play_mode()->rate = r.rate;
        Track t;
        t.on(480, 0, 60).tempo(960, 250000).on(0, 0, 61).text(480, 6, "loopStart").on(0, 0, 62);
        t.text(480, 6, "loopEnd").off(0, 0, 60).off(0, 0, 61).off(0, 0, 62).end();
        const SongInfo &info = read(smf(0, 480, {t}));
        ASSERT_EQ(info.loop.source, LOOP_MARKERS);
        EXPECT_EQ(stampOf(ME_NOTEON, 60), 0);
        EXPECT_EQ(info.loop.startSample, r.start);
        EXPECT_EQ(info.loop.startSample, stampOf(ME_NOTEON, 62));
        EXPECT_EQ(info.loop.endSample, r.end);
        EXPECT_EQ(info.loop.endSample, stampOf(ME_NOTEOFF, 60));
        EXPECT_EQ(info.loop.endSample, song_->length);
        EXPECT_EQ(info.loop.startTick, 1920);
        EXPECT_EQ(info.loop.endTick, 2400);
    }
}

// A loop start before the first note lands where that note does: on sample 0.
TEST_F(LoopPointsTest, ALoopStartInTheLeadInIsSampleZero) {
    Track t;
    t.control(0, 0, 111, 0).program(240, 0, 5).on(240, 0, 60).off(480, 0, 60).end();
    const SongInfo &info = read(smf(0, 480, {t}));
    ASSERT_EQ(info.loop.source, LOOP_CONTROLLER);
    EXPECT_EQ(info.loop.startSample, 0);
    EXPECT_EQ(info.loop.endSample, static_cast<int32_t>(480 * kSamplesPerTick44k));
}

// A loopEnd in a track of its own after the last event carries on the last tempo.
TEST_F(LoopPointsTest, ALoopEndAfterTheLastEventContinuesTheTempo) {
    Track notes, marks;
    notes.on(0, 0, 60).tempo(480, 1000000).off(480, 0, 60).end();
    marks.text(480, 6, "loopStart").text(960, 6, "loopEnd").end();
    const SongInfo &info = read(smf(1, 480, {notes, marks}));
    ASSERT_EQ(info.loop.source, LOOP_MARKERS);
    EXPECT_EQ(info.loop.startSample, 22050);
    EXPECT_EQ(song_->length, 22050 + 44100);
    EXPECT_EQ(info.loop.endSample, 22050 + 2 * 44100);
}

// Loop marks never reach playback: with and without them a song's events are
// the same, apart from the first track's markers, which were events before.
TEST_F(LoopPointsTest, LoopMarksLeaveTheEventsAsTheyWere) {
    auto events = [&](const Track &extra) {
        Song s = readBytes(fourNotes(extra), "same.mid");
        EXPECT_NE(s.events, nullptr);
        return std::vector<uint8_t>(reinterpret_cast<uint8_t *>(s.events),
                                    reinterpret_cast<uint8_t *>(s.events + s.count));
    };
    const std::vector<uint8_t> plain = events(Track().control(480, 0, 7, 90).end());
    EXPECT_EQ(events(Track().control(480, 0, 7, 90).control(0, 0, 111, 0).control(480, 1, 111, 64).end()), plain);
    EXPECT_EQ(events(Track().control(480, 0, 7, 90).text(0, 6, "loopStart").text(480, 6, "loopEnd").end()), plain);
}

// The record keeps the loop of the song last read under its name.
TEST_F(LoopPointsTest, ReadingAgainReplacesTheLoop) {
    EXPECT_EQ(read(fourNotes(Track().control(960, 0, 111, 0).end())).loop.source, LOOP_CONTROLLER);
    const SongInfo &again = read(fourNotes(Track().end()));
    EXPECT_EQ(again.loop.source, LOOP_NONE);
    EXPECT_FALSE(song_loop_samples(&again, nullptr, nullptr));
    EXPECT_EQ(again.loop.startSample, -1);
}

}  // namespace
