// The control channel: the current interface, the message function every
// subsystem reports through, and control events sent now or deferred.
#include "core/control.h"

#include <atomic>
#include <cstdio>

void (*ctlDeferEventHook)(const ControlEvent *ev) = nullptr;

ControlInterface *ctl = nullptr;

namespace {

std::atomic<KestruneOnLog> gOnLog{nullptr};

}  // namespace

void ctlSetLogCallback(KestruneOnLog callback) { gOnLog.store(callback, std::memory_order_release); }

KestruneOnLog ctlLogCallback() { return gOnLog.load(std::memory_order_acquire); }

int32_t ctlMessageV(int32_t kind, int32_t level, const char *format, va_list ap) {
    // The host interface never passes message texts on as host messages; the
    // log extension hands them to the host when it asked for them.
    KestruneOnLog log = ctlLogCallback();
    if (!log || !ctl || level > ctl->verbosity) return 0;
    char text[2048];
    vsnprintf(text, sizeof text, format, ap);
    log(kind, level, text);
    return 0;
}

int32_t ctlMessage(int32_t kind, int32_t level, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int32_t r = ctlMessageV(kind, level, format, ap);
    va_end(ap);
    return r;
}

void ctlSendEventNow(ControlEvent *ev) { ctl->event(ev); }

void ctlDeliverEvent(ControlEvent *ev, bool defer) {
    if (defer && ctl->trace && ctlDeferEventHook) {
        ctlDeferEventHook(ev);
        return;
    }
    ctl->event(ev);
}

void ctlSendEvent(int32_t type, int32_t defer, intptr_t param1, intptr_t param2) {
    ControlEvent ev{type, param1, param2, 0, 0};
    ctlDeliverEvent(&ev, defer != 0);
}

bool isSongLeavingCommand(int32_t command) {
    return command == CMD_QUIT || command == CMD_NEXT || command == CMD_PREVIOUS_FILE || command == CMD_SKIP_FILE ||
           command == CMD_SONG_END || command == CMD_STOP_FILE;
}

bool isTerminalResult(int32_t rc) { return rc == -1 || isSongLeavingCommand(rc); }

CtlOptions ctlSaveOptions() { return CtlOptions{ctl->verbosity, ctl->trace, ctl->flags}; }

void ctlRestoreOptions(const CtlOptions &o) {
    ctl->verbosity = o.verbosity;
    ctl->trace = o.trace;
    ctl->flags = o.flags;
}
