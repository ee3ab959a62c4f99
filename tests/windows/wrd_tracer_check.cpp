// A WRD script read and traced without a sound device, for comparing the
// Windows build (under wine) with the Linux build byte for byte: the script
// beside SONG is read into events, which are delivered to the tracer with
// the id letter given (the console tracer by default); its output is what
// this program writes on standard output.
//   kestrune_wrd_tracer_check SONG [LETTER]
#include <cstdio>
#include <cstring>

#include "core/control.h"
#include "host/wiring.h"
#include "input/event_list.h"
#include "input/event_text.h"
#include "input/song_info.h"
#include "wrd/wrd.h"

#include "kestrune.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// The dumb tracer's lines and the others' reports, among the screen output.
void KESTRUNE_CALL printLog(int32_t, int32_t, const char *text) { printf("[%s]\n", text); }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s SONG [LETTER]\n", argv[0]);
        return 2;
    }
#ifdef _WIN32
    // The same bytes as on Linux: no line-end translation.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    installServices();
    ctl()->verbosity = LV_VERBOSE;
    const char *song = argv[1];
    const int letter = argc > 2 ? argv[2][0] : 'w';
    wrdt() = nullptr;
    for (const WrdTracer *const *t = wrdt_list; *t; t++)
        if ((*t)->id == letter) chooseWrdTracer(*t);
    if (!wrdt() || wrdt()->openTracer("") != 0) {
        fprintf(stderr, "no tracer '%c'\n", letter);
        return 2;
    }
    // A song of 16 measures of 4/4 at division 480.
    start_collection();
    find_song_info(song, 1)->division = 480;
    collect_event(SeqEvent{0, ME_NOTEON, 0, 60, 100});
    collect_event(SeqEvent{480 * 4 * 16, ME_NOTEOFF, 0, 60, 0});
    kestruneSetOnLog(printLog);
    if (read_wrd_script(song) != 1) {
        fprintf(stderr, "no WRD script beside %s\n", song);
        return 1;
    }
    finish_event_texts();
    deliver_wrd_event(-1, -1);
    int events = 0;
    for (const EventNode *n = eventCollector().head; n; n = n->next) {
        if (n->event.code != ME_WRD) continue;
        deliver_wrd_event(n->event.chan, n->event.data1 | n->event.data2 << 8);
        events++;
    }
    wrdt()->endSong();
    wrdt()->closeTracer();
    fflush(stdout);
    fprintf(stderr, "%d WRD events traced\n", events);
    return events > 0 ? 0 : 1;
}
