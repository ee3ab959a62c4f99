// The tracer list of -W, in its fixed order, with the tracer that does
// nothing as the default.
#include "wrd/tracers.h"
#include "wrd/wrd_state.h"

namespace {

int32_t nullOpen(const char *) { return 0; }
void nullApply(int32_t, int32_t, int32_t *) {}
void nullVoid() {}

}  // namespace

const WrdTracer wrdNullTracer = {"No WRD trace", '-', 0, nullOpen, nullApply, nullptr, nullVoid, nullptr, nullVoid, nullVoid};

const WrdTracer *const wrdt_list[] = {&wrdConsoleTracer, &wrdTtyTracer, &wrdDumbTracer, &wrdNullTracer, nullptr};

WrdTracer *&wrdt() { return wrdState().tracer; }

void chooseWrdTracer(const WrdTracer *tracer) {
    WrdState &S = wrdState();
    S.chosenTracer = *tracer;
    S.tracer = &S.chosenTracer;
}

void resetWrdTracerState() {
    resetDumbTracerState();
    resetScreenTracerState();
}
