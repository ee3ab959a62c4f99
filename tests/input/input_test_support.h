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
    SeqEvent *events = nullptr;
    int32_t count = 0;
    int32_t length = 0;
    Song() = default;
    Song(const Song &) = delete;
    Song &operator=(const Song &) = delete;
    Song(Song &&o) noexcept : events(o.events), count(o.count), length(o.length) { o.events = nullptr; }
    ~Song() { free(events); }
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

// Clears every slot marker that marking may have set.
inline void clearSlotMarkers() {
    for (int b = 0; b < 128; ++b) {
        for (ToneBank *bank : {toneBanks()[b], drumSets()[b]}) {
            if (!bank) continue;
            for (ToneBankEntry &e : bank->slots)
                if (e.loaded == INSTR_TO_LOAD) e.loaded = nullptr;
        }
    }
}

// A clean reading state: default settings, no song records, messages captured.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        free_song_infos();
        free_collected_events();
        reset_event_texts();
        playerSettings() = PlayerSettings();
        playerSettings().defaultDrumChannels = 1u << 9;
        setCompatMode(COMPAT_PLAIN);
        savedDriver_ = play_mode();
        play_mode() = play_mode_list()[1];  // a file writer: no device queue, so no WRD tracing
        savedRate_ = play_mode()->rate;
        savedFlags_ = play_mode()->flags;
        play_mode()->rate = 44100;
        savedTrace_ = ctl()->trace;
        ctl()->trace = 0;
        clearSlotMarkers();
        msgs.clear();
    }
    void TearDown() override {
        ctl()->trace = savedTrace_;
        play_mode()->rate = savedRate_;
        play_mode()->flags = savedFlags_;
        play_mode() = savedDriver_;
        free_collected_events();
        reset_event_texts();
        free_song_infos();
        clearSlotMarkers();
        setCompatMode(COMPAT_PLAIN);
    }
    LogCapture msgs;

private:
    OutputDriver *savedDriver_ = nullptr;
    int32_t savedRate_ = 0;
    uint32_t savedFlags_ = 0;
    int32_t savedTrace_ = 0;
};

}  // namespace testsmf
