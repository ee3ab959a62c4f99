// Helpers for the song-reading tests: a small SMF builder, message capture
// and a clean reading state for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/control.h"
#include "core/settings.h"
#include "host/player.h"
#include "input/compat_mode.h"
#include "input/drum_channels.h"
#include "input/event_list.h"
#include "input/event_text.h"
#include "input/read_song.h"
#include "input/song_info.h"
#include "instruments/banks.h"
#include "kestrune.h"
#include "log_capture.h"
#include "output/output.h"
#include "stream/url.h"
#include "support/smf_builder.h"

namespace testsmf {

// The result of reading one song.
struct Song {
    // Owned by the Song and released with free, since read_song returns a malloc array. Null means
    // the read failed.
    SeqEvent *events = nullptr;
    int32_t count = 0;
    int32_t length = 0;
    Song() = default;
    // A copy would hold the same array and free it a second time.
    Song(const Song &) = delete;
    Song &operator=(const Song &) = delete;
    // The source gives up its array, so only one of the two destructors frees it.
    Song(Song &&o) noexcept : events(o.events), count(o.count), length(o.length) { o.events = nullptr; }
    ~Song() { free(events); }
    // Copies the matching events in list order, so their stamps can be compared directly with an
    // expected sequence.
    std::vector<SeqEvent> of(int code) const {
        std::vector<SeqEvent> v;
        for (int i = 0; i < count; ++i)
            if (events[i].code == code) v.push_back(events[i]);
        return v;
    }
    int countOf(int code) const { return static_cast<int>(of(code).size()); }
};

inline Song readBytes(const Bytes &bytes, const char *name = "test.mid") {
    Song song;
    // An empty file still gets one byte, because malloc(0) may return null. The buffer is not
    // freed here; it is handed over to the stream.
    char *copy = static_cast<char *>(malloc(bytes.size() ? bytes.size() : 1));
    if (!bytes.empty()) memcpy(copy, bytes.data(), bytes.size());
    UrlStream *s = streamMemOpen(copy, static_cast<long>(bytes.size()), 1);
    song.events = read_song(s, &song.count, &song.length, name);
    streamClose(s);
    return song;
}

// The collected list, start entry left out.
inline std::vector<SeqEvent> collected() {
    std::vector<SeqEvent> v;
    for (EventNode *n = eventCollector().head; n; n = n->next)
        if (n != eventCollector().head) v.push_back(n->event);
    return v;
}

// A clean reading state: a fresh player of the test's own (default settings,
// no song records, no slot markers), messages captured.
class InputTest : public ::testing::Test {
protected:
    Player player_;
    PlayerBinding binding_{player_.parts};

    void SetUp() override {
        playerSettings().drums.drumChannels = 1u << 9;
        setCompatMode(COMPAT_PLAIN);
        play_mode() = play_mode_list()[1];  // a file writer: no device queue, so no WRD tracing
        play_mode()->rate = 44100;
        ctl()->trace = 0;
        msgs.clear();
    }
    void TearDown() override {
        free_collected_events();
        reset_event_texts();
        free_song_infos();
    }
    LogCapture msgs;
};

}  // namespace testsmf
