// libFuzzer target for WRD scripts: the reader, then every event it made
// delivered to the dumb, terminal and console tracers. The first byte picks
// the bug-emulation level, the song's division and time signature; the rest
// is the script. Checked: the collected list stays in time order, no event
// lies past the song's end plus one measure, and nothing but the harmless
// CSI sequences (and the tracer's own cursor save and restore) reaches the
// terminal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/wiring.h"
#include "input/event_list.h"
#include "input/event_text.h"
#include "stream/url.h"
#include "wrd/script_state.h"
#include "wrd/tracer_output.h"
#include "wrd/tracers.h"
#include "wrd/wrd.h"

namespace {

std::string gScreen;

void screenWrite(const char *data, size_t n) { gScreen.append(data, n); }
void screenFlush() {}
const WrdScreenSink kSink = {screenWrite, screenFlush};

bool allowedEscape(const std::string &s, size_t i, size_t *next) {
    if (i + 1 < s.size() && (s[i + 1] == '7' || s[i + 1] == '8')) {
        *next = i + 2;
        return true;
    }
    if (i + 1 >= s.size() || s[i + 1] != '[') return false;
    size_t j = i + 2;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) j++;
    if (j >= s.size() || !strchr("@ABCDEFGHJKLMPSTXZ`adefmsu", s[j])) return false;
    *next = j + 1;
    return true;
}

void checkScreen() {
    for (size_t i = 0; i < gScreen.size();) {
        const unsigned char c = static_cast<unsigned char>(gScreen[i]);
        if (c == 0x1B) {
            size_t next = 0;
            if (!allowedEscape(gScreen, i, &next)) __builtin_trap();
            i = next;
            continue;
        }
        if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F) __builtin_trap();
        i++;
    }
    gScreen.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    setWrdScreenSink(&kSink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    static const int32_t kLevels[8] = {0, 1, 1, 2, 2, 8, 9, 1};
    static const int32_t kDivisions[4] = {480, 1, 96, 32767};
    const int32_t level = kLevels[pick & 7];
    const int32_t division = kDivisions[(pick >> 3) & 3];

    start_collection();
    collect_event(SeqEvent{0, ME_NOTEON, 0, 60, 100});
    if (pick & 0x20) collect_event(SeqEvent{0, ME_TIMESIG, 0, static_cast<uint8_t>(1 + (pick >> 6)), 128});
    const int32_t end = (pick & 0x40) ? 2000000000 : division * 64;
    collect_event(SeqEvent{end, ME_NOTEOFF, 0, 60, 0});

    char *copy = static_cast<char *>(malloc(size));
    memcpy(copy, data + 1, size - 1);
    UrlStream *s = streamMemOpen(copy, static_cast<long>(size - 1), 1);
    readWrdStream(s, division, level);
    streamClose(s);
    finish_event_texts();

    // The song's end plus the longest measure a table of this song can have.
    const int64_t limit = static_cast<int64_t>(end) + 4LL * division * 255;
    int32_t previous = 0;
    for (const EventNode *n = eventCollector().head; n; n = n->next) {
        if (n->event.stamp < previous) __builtin_trap();
        if (n->event.stamp > limit) __builtin_trap();
        previous = n->event.stamp;
    }

    for (const WrdTracer *tracer : {&wrdDumbTracer, &wrdTtyTracer, &wrdConsoleTracer}) {
        chooseWrdTracer(tracer);
        tracer->openTracer("");
        deliver_wrd_event(-1, -1);
        for (const EventNode *n = eventCollector().head; n; n = n->next)
            if (n->event.code == ME_WRD) deliver_wrd_event(n->event.chan, n->event.data1 | n->event.data2 << 8);
        tracer->endSong();
        tracer->closeTracer();
        if (tracer != &wrdDumbTracer) checkScreen();
        gScreen.clear();
    }
    chooseWrdTracer(&wrdNullTracer);
    free_collected_events();
    reset_event_texts();
    return 0;
}
