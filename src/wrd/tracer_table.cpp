// The tracer list of -W, in its fixed order, with the tracer that does
// nothing as the default.
#include "wrd/tracers.h"

namespace {

int32_t nullOpen(const char *) { return 0; }
void nullApply(int32_t, int32_t, int32_t *) {}
void nullVoid() {}

}  // namespace

WrdTracer wrdNullTracer = {"No WRD trace", '-', 0, nullOpen, nullApply, nullptr, nullVoid, nullptr, nullVoid, nullVoid};

WrdTracer *wrdt_list[] = {&wrdConsoleTracer, &wrdTtyTracer, &wrdDumbTracer, &wrdNullTracer, nullptr};
WrdTracer *wrdt = &wrdNullTracer;

void resetWrdTracerState() {
    resetDumbTracerState();
    resetScreenTracerState();
}
