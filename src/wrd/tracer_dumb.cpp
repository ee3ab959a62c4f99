// The dumb tracer: every WRD command as one line on the message channel.
#include <string>

#include "common/message.h"
#include "wrd/tracer_output.h"
#include "wrd/tracers.h"

namespace {

// Turns commands into text lines on the message channel and keeps one flag, shared by its
// callbacks, that puts a mark on the screen while a key wait lasts.
struct DumbState {
    bool keyWait = false;
};
DumbState gDumb;

int32_t dumbOpen(const char *) {
    wrdDumbTracer.opened = 1;
    gDumb.keyWait = false;
    return 0;
}

void dumbApply(int32_t code, int32_t count, int32_t *values) {
    // Leaves before the flag is tested, so these codes print no mark either.
    if (code == WRD_MAG_FILE || code == WRD_PLOAD_FILE) return;
    if (gDumb.keyWait) {
        wrdScreenWrite("* ", 2);
        wrdScreenFlush();
    }
    // Set after the test above: the mark starts with the next command and still precedes the one
    // ending the wait.
    if (code == 18) gDumb.keyWait = true;
    if (code == WRD_KEY_WAIT_END || code == 34) gDumb.keyWait = false;
    std::string line;
    if (wrdCommandLine(code, count, values, &line)) ctlMessage(MSG_INFO, LV_VERBOSE, "%s", line.c_str());
}

void dumbNothing() {}
void dumbEndSong() { gDumb.keyWait = false; }
void dumbClose() {
    wrdDumbTracer.opened = 0;
    gDumb.keyWait = false;
}

}  // namespace

WrdTracer wrdDumbTracer = {"dumb WRD tracer", 'd', 0, dumbOpen, dumbApply, nullptr, dumbNothing, nullptr, dumbEndSong,
                           dumbClose};

void resetDumbTracerState() { gDumb = DumbState(); }
