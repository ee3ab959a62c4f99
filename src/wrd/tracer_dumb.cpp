// The dumb tracer: every WRD command as one line on the message channel.
#include <string>

#include "common/message.h"
#include "wrd/tracer_output.h"
#include "wrd/tracers.h"
#include "wrd/wrd_state.h"

namespace {

// Prints commands as text lines while the tracer is open, and keeps one flag in the shared state
// for a pending key wait. Opening, ending a song and closing clear that flag.
int32_t dumbOpen(const char *) {
    wrdt()->opened = 1;
    wrdState().dumbKeyWait = false;
    return 0;
}

void dumbApply(int32_t code, int32_t count, int32_t *values) {
    if (code == WRD_MAG_FILE || code == WRD_PLOAD_FILE) return;
    // Tested before the flag changes: the command that starts a wait gets no mark, the one that
    // ends it still does.
    if (wrdState().dumbKeyWait) {
        wrdScreenWrite("* ", 2);
        wrdScreenFlush();
    }
    if (code == 18) wrdState().dumbKeyWait = true;
    if (code == WRD_KEY_WAIT_END || code == 34) wrdState().dumbKeyWait = false;
    std::string line;
    if (wrdCommandLine(code, count, values, &line)) ctlMessage(MSG_INFO, LV_VERBOSE, "%s", line.c_str());
}

void dumbNothing() {}
void dumbEndSong() { wrdState().dumbKeyWait = false; }
void dumbClose() {
    wrdt()->opened = 0;
    wrdState().dumbKeyWait = false;
}

}  // namespace

const WrdTracer wrdDumbTracer = {"dumb WRD tracer", 'd', 0, dumbOpen, dumbApply, nullptr, dumbNothing, nullptr, dumbEndSong,
                                 dumbClose};

void resetDumbTracerState() { wrdState().dumbKeyWait = false; }
