// The control channel: the current interface, the message function every
// subsystem reports through, and control events sent now or deferred.
#include "core/control.h"

#include <atomic>
#include <cstdio>

#include "core/core_state.h"

ControlInterface *ctl() {
    PlayerParts *p = currentPlayerOrNull();
    return p ? p->core->ctl : nullptr;
}

void setCtl(ControlInterface *iface) { coreState().ctl = iface; }

void setCtlDeferEventHook(CtlDeferEventHook hook) { coreState().deferEventHook = hook; }

CtlDeferEventHook ctlDeferEventHook() { return coreState().deferEventHook; }

namespace {

// The host's log callback belongs to the exported API: one per process.
std::atomic<KestruneOnLog> gOnLog{nullptr};

}  // namespace

void ctlSetLogCallback(KestruneOnLog callback) { gOnLog.store(callback, std::memory_order_release); }

KestruneOnLog ctlLogCallback() { return gOnLog.load(std::memory_order_acquire); }

int32_t ctlMessageV(int32_t kind, int32_t level, const char *format, va_list ap) {
    // The host interface never passes message texts on as host messages; the
    // log extension hands them to the host when it asked for them.
    // A player with a message sink of its own reports there only.
    CoreState &core = coreState();
    KestruneOnLog log = core.messageSink ? nullptr : ctlLogCallback();
    if (!log && !core.messageSink) return 0;
    const ControlInterface *iface = ctl();
    if (!iface || level > iface->verbosity) return 0;
    char text[2048];
    vsnprintf(text, sizeof text, format, ap);
    if (core.messageSink) core.messageSink(core.messageSinkUser, kind, level, text);
    else log(kind, level, text);
    return 0;
}

int32_t ctlMessage(int32_t kind, int32_t level, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int32_t r = ctlMessageV(kind, level, format, ap);
    va_end(ap);
    return r;
}

void ctlSendEventNow(ControlEvent *ev) { ctl()->event(ev); }

void ctlDeliverEvent(ControlEvent *ev, bool defer) {
    CoreState &core = coreState();
    if (defer && core.ctl->trace && core.deferEventHook) {
        core.deferEventHook(ev);
        return;
    }
    core.ctl->event(ev);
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

CtlOptions ctlSaveOptions() {
    const ControlInterface *iface = ctl();
    return CtlOptions{iface->verbosity, iface->trace, iface->flags};
}

void ctlRestoreOptions(const CtlOptions &o) {
    ControlInterface *iface = ctl();
    iface->verbosity = o.verbosity;
    iface->trace = o.trace;
    iface->flags = o.flags;
}
