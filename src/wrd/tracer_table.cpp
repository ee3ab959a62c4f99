// The tracer list. Only the tracer that does nothing is built so far; the
// displaying tracers fail to open until they exist.
#include "common/message.h"
#include "wrd/wrd.h"

namespace {

int32_t nullOpen(const char *) { return 0; }
int32_t unavailableOpen(const char *) { return -1; }
void nullApply(int32_t, int32_t, int32_t *) {}
void nullVoid() {}

WrdTracer consoleTracer = {"Windows Console WRD tracer", 'w', 0, unavailableOpen, nullApply, nullptr, nullVoid, nullptr, nullVoid, nullVoid};
WrdTracer ttyTracer = {"TTY WRD tracer", 't', 0, unavailableOpen, nullApply, nullptr, nullVoid, nullptr, nullVoid, nullVoid};
WrdTracer dumbTracer = {"dumb WRD tracer", 'd', 0, unavailableOpen, nullApply, nullptr, nullVoid, nullptr, nullVoid, nullVoid};
WrdTracer noTracer = {"No WRD trace", '-', 0, nullOpen, nullApply, nullptr, nullVoid, nullptr, nullVoid, nullVoid};

}  // namespace

WrdTracer *wrdt_list[] = {&consoleTracer, &ttyTracer, &dumbTracer, &noTracer, nullptr};
WrdTracer *wrdt = &noTracer;
