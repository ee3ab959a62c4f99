// The tracer records of the -W list, and the console tracer's handling of
// escape sequences in lyric texts. Inside the WRD subsystem (and its tests).
#pragma once

#include <string>

#include "wrd/wrd.h"

extern const WrdTracer wrdConsoleTracer;  // 'w'
extern const WrdTracer wrdTtyTracer;      // 't'
extern const WrdTracer wrdDumbTracer;     // 'd'
extern const WrdTracer wrdNullTracer;     // '-'

// What the console tracer writes for a lyric text: its characters, with the
// escape sequences in it consumed (or replaced by the blanks an erase writes).
std::string wrdConsoleLyric(const std::string &text);

// Puts every tracer's key-wait flag and colour back (tests).
void resetWrdTracerState();
void resetDumbTracerState();
void resetScreenTracerState();
