// WRD tracers: the display record and the tracer list chosen by -W.
#pragma once

#include <cstdint>

struct WrdTracer {
    const char *description;
    int32_t id;
    int32_t opened;
    int32_t (*openTracer)(const char *options);
    void (*applyCommand)(int32_t code, int32_t count, int32_t *values);
    void (*applySherry)(const uint8_t *data, int32_t length);  // may be null
    void (*onBeat)();
    int32_t (*beginSong)(int32_t wrdState);  // may be null
    void (*endSong)();
    void (*closeTracer)();
};

// Null-terminated list, in the order 'w', 't', 'd', '-'; and the current tracer.
extern WrdTracer *wrdt_list[];
extern WrdTracer *wrdt;
