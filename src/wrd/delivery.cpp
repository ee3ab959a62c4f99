// Play time: ME_WRD events reach the current tracer when they are heard,
// their argument carriers gathered into one call per command.
#include <cstring>

#include "wrd/wrd.h"
#include "wrd/wrd_state.h"

void deliver_wrd_event(int32_t code, int32_t value) {
    WrdState &S = wrdState();
    WrdTracer *tracer = S.tracer;
    if (!tracer || !tracer->opened) return;
    WrdArguments &a = S.arguments;
    if (code == -1) {
        a.count = 0;
        return;
    }
    if (a.count < kWrdMaxArguments) a.values[a.count++] = value;
    if (code == WRD_ARGUMENT) return;
    // Tracers may read a fixed number of values: the rest reads as 0.
    int32_t values[kWrdMaxArguments] = {};
    memcpy(values, a.values, sizeof(int32_t) * static_cast<size_t>(a.count));
    const int32_t count = a.count;
    a.count = 0;
    if (tracer->applyCommand) tracer->applyCommand(code, count, values);
}

void deliver_sherry_event(int32_t index) {
    const WrdTracer *tracer = wrdState().tracer;
    if (!tracer || !tracer->opened || !tracer->applySherry) return;
    // This player reads no Sherry data: the table has no entry to hand over.
    (void)index;
}
