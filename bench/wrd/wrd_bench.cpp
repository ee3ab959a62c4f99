// Reading a long WRD script (karaoke lines piece by piece, colours, fades and
// measure moves) into events, and tracing its events with the terminal tracer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "input/event_list.h"
#include "input/event_text.h"
#include "stream/url.h"
#include "wrd/script_state.h"
#include "wrd/tracer_output.h"
#include "wrd/tracers.h"
#include "wrd/wrd.h"

namespace {

// 2000 measures of karaoke: two lyric lines a measure, sung piece by piece.
std::string karaokeScript() {
    std::string s = "@STARTUP(427)\n@WMODE(11,1)\n";
    for (int m = 0; m < 2000; m++) {
        // Colours cycle through 16 to 23 and rows through 1 to 25, so the text keeps moving over
        // the screen.
        s += "@COLOR(" + std::to_string(16 + m % 8) + ");@LOCATE(1," + std::to_string(1 + m % 25) + ");\n";
        s += "la|la|li \x82\xa0\x82\xa2 lu_le\n";
        if (m % 16 == 0) s += "@FADE(0,16,23)\n";
        // The waits run from measure 2 to measure 2001, each later than the one before.
        s += "@WAIT(" + std::to_string(m + 2) + ",0)\n";
    }
    return s;
}

// The script's events need a song to go into. One note is held for 2100 measures of four beats at
// 480 ticks, 4032000 ticks in all, which reaches past the script's last wait at measure 2001.
void collectSong() {
    start_collection();
    collect_event(SeqEvent{0, ME_NOTEON, 0, 60, 100});
    collect_event(SeqEvent{480 * 4 * 2100, ME_NOTEOFF, 0, 60, 0});
}

// The script is copied with malloc because the stream, opened with 1, takes the buffer over;
// nothing here frees it. The returned count covers the whole collector, so it includes the two
// note events from collectSong().
int readScript(const std::string &script) {
    char *copy = static_cast<char *>(malloc(script.size()));
    memcpy(copy, script.data(), script.size());
    UrlStream *s = streamMemOpen(copy, static_cast<long>(script.size()), 1);
    readWrdStream(s, 480, 1);
    streamClose(s);
    return eventCollector().count;
}

void BM_ReadKaraokeScript(benchmark::State &state) {
    const std::string script = karaokeScript();
    int64_t events = 0;
    for (auto _ : state) {
        collectSong();
        events += readScript(script);
        reset_event_texts();
    }
    state.SetBytesProcessed(static_cast<int64_t>(script.size()) * state.iterations());
    state.counters["events"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    free_collected_events();
}
BENCHMARK(BM_ReadKaraokeScript)->Unit(benchmark::kMillisecond);

size_t gScreenBytes = 0;
// The tracer's output is counted and dropped, so terminal speed does not enter the measurement.
void countWrite(const char *, size_t n) { gScreenBytes += n; }
void noFlush() {}
const WrdScreenSink kCounting = {countWrite, noFlush};

void BM_TraceKaraokeScript(benchmark::State &state) {
    collectSong();
    readScript(karaokeScript());
    finish_event_texts();
    setWrdScreenSink(&kCounting);
    // Saved by value, so the earlier tracer can be put back after the run whatever wrdt() then
    // refers to.
    const WrdTracer saved = *wrdt();
    chooseWrdTracer(&wrdTtyTracer);
    wrdt()->openTracer("");
    int64_t delivered = 0;
    for (auto _ : state) {
        deliver_wrd_event(-1, -1);
        for (const EventNode *n = eventCollector().head; n; n = n->next) {
            if (n->event.code != ME_WRD) continue;
            // The text number is split over two data bytes, low byte first: data1 52 and data2 18
            // give 52 + 18 * 256 = 4660.
            deliver_wrd_event(n->event.chan, n->event.data1 | n->event.data2 << 8);
            delivered++;
        }
    }
    // The tracer is closed while the counting sink is still set, so anything it writes on closing
    // stays off the terminal too.
    wrdt()->closeTracer();
    chooseWrdTracer(&saved);
    setWrdScreenSink(nullptr);
    state.counters["events"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    free_collected_events();
    reset_event_texts();
}
BENCHMARK(BM_TraceKaraokeScript)->Unit(benchmark::kMillisecond);

}  // namespace
