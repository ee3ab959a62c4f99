// Checked allocation.
#include "common/alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/run_abort.h"
#include "common/message.h"

namespace {
// Each variant remembers that it failed: a later call after a failure ends the
// run at once. A run allocates on its own thread, so what one run remembers is
// kept per thread and never ends another player's run.
thread_local bool tMallocFailed = false;
thread_local bool tLargeFailed = false;
thread_local bool tReallocFailed = false;
thread_local bool tStrdupFailed = false;
// Tests: the countdown to an injected failure. It is set on the test's thread
// for a run that the library may start on a thread of its own, so it is one
// counter for the process.
std::atomic<int> gInjectedFailureIn{0};

bool injectedFailure() {
    int left = gInjectedFailureIn.load(std::memory_order_relaxed);
    while (left > 0)
        if (gInjectedFailureIn.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return left == 1;
    return false;
}

void *systemMalloc(size_t size) {
    if (injectedFailure()) return nullptr;
    return malloc(size);
}

void *systemRealloc(void *ptr, size_t size) {
    if (injectedFailure()) return nullptr;
    return realloc(ptr, size);
}
}  // namespace

void failCheckedAllocationForTest(int n) { gInjectedFailureIn.store(n > 0 ? n : 0, std::memory_order_relaxed); }

void resetAllocFailures() { tMallocFailed = tLargeFailed = tReallocFailed = tStrdupFailed = false; }

void *safe_large_malloc(size_t size) {
    if (tLargeFailed) endRun(10);
    if (size == 0) size = 1;
    void *p = systemMalloc(size);
    if (!p) {
        tLargeFailed = true;
        ctlMessage(MSG_FATAL, LV_NORMAL, "Sorry. Couldn't malloc %lu bytes.", static_cast<unsigned long>(size));
        endRun(10);
    }
    return p;
}

void *safe_malloc(size_t size) {
    if (tMallocFailed) endRun(10);
    if (size > kMaxPlainAllocation) {
        ctlMessage(MSG_FATAL, LV_NORMAL, "Strange, I feel like allocating %lu bytes. This must be a bug.",
                   static_cast<unsigned long>(size));
        endRun(10);
    }
    if (size == 0) size = 1;
    void *p = systemMalloc(size);
    if (!p) {
        tMallocFailed = true;
        ctlMessage(MSG_FATAL, LV_NORMAL, "Sorry. Couldn't malloc %lu bytes.", static_cast<unsigned long>(size));
        endRun(10);
    }
    return p;
}

void *safe_realloc(void *ptr, size_t size) {
    if (tReallocFailed) endRun(10);
    if (size > kMaxPlainAllocation) {
        ctlMessage(MSG_FATAL, LV_NORMAL, "Strange, I feel like allocating %lu bytes. This must be a bug.",
                   static_cast<unsigned long>(size));
        endRun(10);
    }
    if (size == 0) size = 1;
    void *p = systemRealloc(ptr, size);
    if (!p) {
        tReallocFailed = true;
        ctlMessage(MSG_FATAL, LV_NORMAL, "Sorry. Couldn't malloc %lu bytes.", static_cast<unsigned long>(size));
        endRun(10);
    }
    return p;
}

char *safe_strdup(const char *text) {
    if (tStrdupFailed) endRun(10);
    if (!text) text = "";
    size_t n = strlen(text) + 1;
    char *p = static_cast<char *>(systemMalloc(n));
    if (!p) {
        tStrdupFailed = true;
        ctlMessage(MSG_FATAL, LV_NORMAL, "Sorry. Couldn't alloc memory.");
        endRun(10);
    }
    memcpy(p, text, n);
    return p;
}
