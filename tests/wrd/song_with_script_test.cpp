// A song read with its WRD script: the script's events land in the song's
// event array at the samples of their ticks, only when a tracer is open and
// the output can trace.
#include <string>
#include <vector>

#include "stream/file_search.h"
#include "input/input_test_support.h"
#include "input/read_song.h"
#include "output/output.h"
#include "wrd_test_support.h"

namespace {

using testsmf::smf;
using testsmf::Track;

// Division 480, the default tempo (120 quarter notes a minute): a measure
// of 4/4 is 2 seconds. Notes from 0 to 4 seconds.
testsmf::Bytes fourSecondSong() {
    Track t;
    t.on(0, 0, 60).off(480 * 8, 0, 60).end();
    return smf(1, 480, {t});
}

class SongWithScript : public ::testing::Test {
protected:
    void SetUp() override {
        free_song_infos();
        resetWrdReaderOptions();
        playerSettings().wrdReaderOptions.clear();
        savedDriver_ = play_mode();
        play_mode() = play_mode_list()[1];
        savedFlags_ = play_mode()->flags;
        savedRate_ = play_mode()->rate;
        play_mode()->rate = 44100;
        savedTracer_ = *wrdt();
    }
    void TearDown() override {
        if (wrdt()->opened) wrdt()->closeTracer();
        chooseWrdTracer(&savedTracer_);
        play_mode()->flags = savedFlags_;
        play_mode()->rate = savedRate_;
        play_mode() = savedDriver_;
        free_collected_events();
        reset_event_texts();
        free_song_infos();
    }
    testsmf::Song read(const std::string &script) {
        dir.write("song.mid", std::string(song_.begin(), song_.end()));
        dir.write("song.wrd", script);
        OpenedFile *f = openFile("song.mid", 1, 0);
        testsmf::Song s;
        s.events = read_song(f->url, &s.count, &s.length, "song.mid");
        closeFile(f);
        return s;
    }
    // The WRD events of the array as "sample:code=value".
    static std::string wrdEvents(const testsmf::Song &s) {
        std::string out;
        for (int i = 0; i < s.count; i++) {
            const SeqEvent &e = s.events[i];
            if (e.code != ME_WRD) continue;
            if (!out.empty()) out += ' ';
            out += std::to_string(e.stamp) + ":" + std::to_string(e.chan) + "=" + std::to_string(e.data1 | e.data2 << 8);
        }
        return out;
    }

    ScratchDir dir;
    LogCapture log;
    testsmf::Bytes song_ = fourSecondSong();

private:
    OutputDriver *savedDriver_ = nullptr;
    uint32_t savedFlags_ = 0;
    int32_t savedRate_ = 0;
    WrdTracer savedTracer_ = {};
};

const char kScript[] = "@STARTUP(1);\n@PATH(pics);\n@WMODE(23);\na\nb\n";

TEST_F(SongWithScript, ScriptEventsLandOnTheSamplesOfTheirTicks) {
    play_mode()->flags |= ODF_DEVICE_QUEUE;
    chooseWrdTracer(&wrdDumbTracer);
    wrdt()->openTracer("");
    log.clear();
    const testsmf::Song s = read(kScript);
    ASSERT_NE(s.events, nullptr);
    // 480 ticks (a step of WMODE 23) are half a second: 22050 samples.
    EXPECT_EQ(wrdEvents(s), "0:34=1 0:27=1 0:3=2 0:58=32767 22050:3=3 22050:58=32767");
    EXPECT_EQ(s.events[s.count - 1].code, ME_EOT);
    EXPECT_EQ(s.length, 4 * 44100);
    // The path is applied while the array is built.
    EXPECT_EQ(log.count("@PATH(pics)"), 1);
}

TEST_F(SongWithScript, TheStopCommandEndsTheSong) {
    play_mode()->flags |= ODF_DEVICE_QUEUE;
    chooseWrdTracer(&wrdDumbTracer);
    wrdt()->openTracer("");
    const testsmf::Song s = read("@STARTUP(1);\n@WAIT(2,0);\n@STOP();\n");
    ASSERT_NE(s.events, nullptr);
    int stop = -1;
    for (int i = 0; i < s.count; i++)
        if (s.events[i].code == ME_EOT) {
            stop = i;
            break;
        }
    ASSERT_GE(stop, 0);
    EXPECT_EQ(s.events[stop].stamp, 2 * 44100);
    EXPECT_LT(stop, s.count - 1);
}

TEST_F(SongWithScript, NoScriptEventsWithoutATracerOrTracing) {
    // A file writer cannot trace: the script is not read.
    chooseWrdTracer(&wrdDumbTracer);
    wrdt()->openTracer("");
    EXPECT_EQ(wrdEvents(read(kScript)), "");
    // The tracer that does nothing reads no script either.
    wrdt()->closeTracer();
    play_mode()->flags |= ODF_DEVICE_QUEUE;
    chooseWrdTracer(&wrdNullTracer);
    EXPECT_EQ(wrdEvents(read(kScript)), "");
}

}  // namespace
