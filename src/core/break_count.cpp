// The one break counter of the process.
#include "core/break_count.h"

namespace {

// Process-wide rather than per player: one break reaches every player whose takesBreaks is set,
// and a reset clears it for all of them.
std::atomic<int> gBreakCount{0};
std::atomic<int> gStopSignal{0};

}  // namespace

std::atomic<int> *runBreakCounter() { return &gBreakCount; }
std::atomic<int> *runStopSignalSlot() { return &gStopSignal; }
int runBreakCount() { return gBreakCount.load(); }
int runStopSignal() { return gStopSignal.load(); }
void resetRunBreakCount() {
    gBreakCount.store(0);
    gStopSignal.store(0);
}
