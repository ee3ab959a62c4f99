// The WRD part of a player: the reader's options and the tracer.
#pragma once

#include <cstdint>

#include "core/player_parts.h"
#include "wrd/reader_options.h"
#include "wrd/tracer_output.h"
#include "wrd/tracers.h"
#include "wrd/wrd.h"

// The arguments of the command being delivered; carriers beyond the limit are dropped.
struct WrdArguments {
    int32_t values[kWrdMaxArguments] = {};
    int32_t count = 0;
};

// What a screen tracer remembers while it draws.
struct WrdScreenState {
    bool keyWait = false;
    int colour = 0;  // the last colour written, restored after a text-area clear
    bool escapesReported = false;
    bool clampReported = false;
};

struct WrdState {
    WrdState() : chosenTracer(wrdNullTracer), tracer(&chosenTracer) {}
    WrdState(const WrdState &) = delete;
    WrdState &operator=(const WrdState &) = delete;

    WrdReaderOptions readerOptions;
    // The player's copy of the tracer -W chose, and the current tracer (the
    // copy, or a record a test installs).
    WrdTracer chosenTracer;
    WrdTracer *tracer;
    WrdArguments arguments;
    bool dumbKeyWait = false;
    WrdScreenState ttyScreen;
    WrdScreenState consoleScreen;
    // Where the tracers' screen output goes; null means standard output.
    const WrdScreenSink *screenSink = nullptr;
};

// The calling thread's player's part.
inline WrdState &wrdState() { return *currentPlayer().wrd; }
