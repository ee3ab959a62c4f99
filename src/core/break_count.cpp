// The one break counter of the process.
#include "core/break_count.h"

namespace {

std::atomic<int> gBreakCount{0};

}  // namespace

std::atomic<int> *runBreakCounter() { return &gBreakCount; }
int runBreakCount() { return gBreakCount.load(); }
void resetRunBreakCount() { gBreakCount.store(0); }
