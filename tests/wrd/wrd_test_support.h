// Helpers for the WRD tests: a song in the collector with a script beside it
// in a scratch directory, the WRD events read from it written compactly, and
// the tracers' screen output captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/message.h"
#include "common/test_dir.h"
#include "core/settings.h"
#include "input/event_list.h"
#include "input/event_text.h"
#include "input/song_info.h"
#include "log_capture.h"
#include "wrd/reader_options.h"
#include "wrd/tracer_output.h"
#include "wrd/tracers.h"
#include "wrd/wrd.h"

namespace wrdtest {

// One collected event: "stamp:code=value", texts as "stamp:'text'", the
// stop as "stamp:EOT".
inline std::string describe(const SeqEvent &e) {
    const int value = e.data1 | e.data2 << 8;
    if (e.code == ME_EOT) return std::to_string(e.stamp) + ":EOT";
    if (e.chan == WRD_TEXT) return std::to_string(e.stamp) + ":'" + wrdArgumentText(value) + "'";
    return std::to_string(e.stamp) + ":" + std::to_string(e.chan) + "=" + std::to_string(value);
}

// The WRD events and stops collected, in list order, joined by blanks.
inline std::string collectedWrd() {
    std::string out;
    for (const EventNode *n = eventCollector().head; n; n = n->next) {
        const SeqEvent &e = n->event;
        if (e.code != ME_WRD && e.code != ME_EOT) continue;
        if (!out.empty()) out += ' ';
        out += describe(e);
    }
    return out;
}

// A song of `measures` 4/4 measures at `division` in the collector, named
// "song.mid" in a scratch directory where its script is written.
class WrdReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetWrdReaderOptions();
        playerSettings().wrdReaderOptions.clear();
        free_song_infos();
        song(480, 16);
    }
    void TearDown() override {
        free_collected_events();
        reset_event_texts();
        free_song_infos();
        resetWrdReaderOptions();
        playerSettings().wrdReaderOptions.clear();
    }

    // A fresh song: one note from tick 0 to the end of its last measure.
    void song(int division, int measures, const std::vector<SeqEvent> &extra = {}) {
        start_collection();
        SongInfo *info = find_song_info("song.mid", 1);
        info->division = division;
        collect_event(SeqEvent{0, ME_NOTEON, 0, 60, 100});
        for (const SeqEvent &e : extra) collect_event(e);
        collect_event(SeqEvent{division * 4 * measures, ME_NOTEOFF, 0, 60, 0});
    }

    // Reads `script` as the song's script with the reader options given;
    // the texts are then readable through their indexes.
    int read(const std::string &script, const std::vector<std::string> &options = {}) {
        dir.write("song.wrd", script);
        resetWrdReaderOptions();
        playerSettings().wrdReaderOptions = options;
        const int r = read_wrd_script("song.mid");
        finish_event_texts();
        return r;
    }

    ScratchDir dir;
    LogCapture log;
};

// Collects what the tracers write to the screen.
class ScreenCapture {
public:
    ScreenCapture() {
        text().clear();
        setWrdScreenSink(&kSink);
    }
    ~ScreenCapture() { setWrdScreenSink(nullptr); }
    ScreenCapture(const ScreenCapture &) = delete;
    ScreenCapture &operator=(const ScreenCapture &) = delete;

    static std::string &text() {
        static std::string t;
        return t;
    }
    std::string take() {
        std::string t = text();
        text().clear();
        return t;
    }

private:
    static void write(const char *data, size_t n) { text().append(data, n); }
    static void flush() {}
    static constexpr WrdScreenSink kSink = {write, flush};
};

}  // namespace wrdtest
