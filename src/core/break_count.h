// The break counter: console breaks and terminate signals counted since the
// current run started. A nonzero count asks the play driver's command poll to quit.
#pragma once

#include <atomic>

#include "core/core_state.h"

// The counter the platform's break handlers add to, and the slot where they
// note the signal that stopped the run.
std::atomic<int> *runBreakCounter();
std::atomic<int> *runStopSignalSlot();
int runBreakCount();
// The signal that stopped the current or last run (2 a break, 15 a terminate
// signal), or 0.
int runStopSignal();
// A player that takes no breaks (a renderer) never quits for one.
inline bool runQuitRequested() { return coreState().takesBreaks && runBreakCount() != 0; }
// Every run starts at no break and no stopping signal.
void resetRunBreakCount();
