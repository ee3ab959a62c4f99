// Two players keep their song input and their WRD tracer apart: what one
// player collects, records and chooses, the other does not see.
#include <gtest/gtest.h>

#include "host/player.h"
#include "input/compat_mode.h"
#include "input/drum_channels.h"
#include "input/event_list.h"
#include "input/event_text.h"
#include "input/song_info.h"
#include "wrd/tracers.h"

namespace {

SeqEvent note(int32_t stamp, int key) { return SeqEvent{stamp, ME_NOTEON, 0, static_cast<uint8_t>(key), 100}; }

TEST(TwoPlayers, KeepTheirSongInputAndTracerApart) {
    Player a;
    Player b;
    {
        PlayerBinding bound(a.parts);
        start_collection();
        for (int i = 0; i < 3; ++i) collect_event(note(i * 10, 60 + i));
        SeqEvent text = {};
        add_event_text(ME_LYRIC, "first", &text, 0);
        currentSongInfo() = find_song_info("a.mid", 1);
        setCompatMode(COMPAT_GS);
        songDrums().drumChannels = 1u << 9;
        chooseWrdTracer(&wrdDumbTracer);
        ASSERT_EQ(wrdt()->openTracer(""), 0);
    }
    {
        PlayerBinding bound(b.parts);
        EXPECT_EQ(eventCollector().head, nullptr);
        EXPECT_EQ(event_text_count(), 0);
        EXPECT_EQ(currentSongInfo(), nullptr);
        EXPECT_EQ(find_song_info("a.mid", 0), nullptr);
        EXPECT_EQ(currentCompatMode(), COMPAT_PLAIN);
        EXPECT_EQ(songDrums().drumChannels, 0u);
        EXPECT_EQ(wrdt()->id, '-');
        start_collection();
        collect_event(note(0, 40));
        currentSongInfo() = find_song_info("b.mid", 1);
        setCompatMode(COMPAT_XG);
        chooseWrdTracer(&wrdTtyTracer);
    }
    // Opening the chosen tracer marks the player's copy, never the list's record.
    EXPECT_EQ(wrdDumbTracer.opened, 0);
    {
        PlayerBinding bound(a.parts);
        EXPECT_EQ(eventCollector().count, 4);  // the start entry and three notes
        EXPECT_EQ(event_text_count(), 2);      // the empty text and "first"
        ASSERT_NE(currentSongInfo(), nullptr);
        EXPECT_STREQ(currentSongInfo()->fileName, "a.mid");
        EXPECT_EQ(find_song_info("b.mid", 0), nullptr);
        EXPECT_EQ(currentCompatMode(), COMPAT_GS);
        EXPECT_EQ(songDrums().drumChannels, 1u << 9);
        EXPECT_EQ(wrdt()->id, 'd');
        EXPECT_EQ(wrdt()->opened, 1);
        wrdt()->closeTracer();
    }
    {
        PlayerBinding bound(b.parts);
        EXPECT_EQ(eventCollector().count, 2);
        EXPECT_STREQ(currentSongInfo()->fileName, "b.mid");
        EXPECT_EQ(currentCompatMode(), COMPAT_XG);
        EXPECT_EQ(wrdt()->id, 't');
        EXPECT_EQ(wrdt()->opened, 0);
    }
}

}  // namespace
