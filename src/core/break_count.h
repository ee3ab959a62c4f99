// The break counter: console breaks and terminate signals counted since the
// current run started. A nonzero count asks the play driver's command poll to quit.
#pragma once

#include <atomic>

// The counter the platform's break handlers add to.
std::atomic<int> *runBreakCounter();
int runBreakCount();
inline bool runQuitRequested() { return runBreakCount() != 0; }
// Every run starts at no break.
void resetRunBreakCount();
