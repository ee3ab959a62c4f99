// Checked allocation.
#include "common/alloc.h"

#include <cstdlib>
#include <cstring>

#include "common/run_abort.h"
#include "common/message.h"

namespace {
// Each variant remembers that it failed: a later call after a failure ends the run at once.
bool gMallocFailed = false;
bool gLargeFailed = false;
bool gReallocFailed = false;
bool gStrdupFailed = false;
int gInjectedFailureIn = 0;  // tests: the countdown to an injected failure

void *systemMalloc(size_t size) {
    // A countdown of 3 lets two calls through and fails the third, then stands at 0 and is
    // disarmed. systemRealloc counts down the same variable, so both kinds of call share one
    // sequence.
    if (gInjectedFailureIn > 0 && --gInjectedFailureIn == 0) return nullptr;
    return malloc(size);
}

void *systemRealloc(void *ptr, size_t size) {
    if (gInjectedFailureIn > 0 && --gInjectedFailureIn == 0) return nullptr;
    return realloc(ptr, size);
}
}  // namespace

void failCheckedAllocationForTest(int n) { gInjectedFailureIn = n > 0 ? n : 0; }

void resetAllocFailures() { gMallocFailed = gLargeFailed = gReallocFailed = gStrdupFailed = false; }

// Unlike safe_malloc, this variant has no upper size limit, so blocks that may exceed
// kMaxPlainAllocation must come from here.
void *safe_large_malloc(size_t size) {
    if (gLargeFailed) endRun(10);
    // malloc(0) may return null, which would be mistaken for exhausted memory below.
    if (size == 0) size = 1;
    void *p = systemMalloc(size);
    if (!p) {
        // Set before the message and endRun, so that a call to this variant made while either is
        // running goes straight to endRun.
        gLargeFailed = true;
        ctlMessage(MSG_FATAL, LV_NORMAL, "Sorry. Couldn't malloc %lu bytes.", static_cast<unsigned long>(size));
        endRun(10);
    }
    return p;
}

void *safe_malloc(size_t size) {
    if (gMallocFailed) endRun(10);
    // A refused size leaves gMallocFailed clear; only a null from systemMalloc sets it.
    if (size > kMaxPlainAllocation) {
        ctlMessage(MSG_FATAL, LV_NORMAL, "Strange, I feel like allocating %lu bytes. This must be a bug.",
                   static_cast<unsigned long>(size));
        endRun(10);
    }
    if (size == 0) size = 1;
    void *p = systemMalloc(size);
    if (!p) {
        gMallocFailed = true;
        ctlMessage(MSG_FATAL, LV_NORMAL, "Sorry. Couldn't malloc %lu bytes.", static_cast<unsigned long>(size));
        endRun(10);
    }
    return p;
}

void *safe_realloc(void *ptr, size_t size) {
    if (gReallocFailed) endRun(10);
    if (size > kMaxPlainAllocation) {
        ctlMessage(MSG_FATAL, LV_NORMAL, "Strange, I feel like allocating %lu bytes. This must be a bug.",
                   static_cast<unsigned long>(size));
        endRun(10);
    }
    // A realloc to 0 bytes may free the block and return null; asking for 1 keeps the result a
    // valid block.
    if (size == 0) size = 1;
    void *p = systemRealloc(ptr, size);
    // A failed realloc leaves the old block allocated, so ptr still belongs to its holder.
    if (!p) {
        gReallocFailed = true;
        ctlMessage(MSG_FATAL, LV_NORMAL, "Sorry. Couldn't malloc %lu bytes.", static_cast<unsigned long>(size));
        endRun(10);
    }
    return p;
}

char *safe_strdup(const char *text) {
    if (gStrdupFailed) endRun(10);
    // Null text yields an allocated empty string, which has to be freed like any other copy.
    if (!text) text = "";
    size_t n = strlen(text) + 1;
    char *p = static_cast<char *>(systemMalloc(n));
    if (!p) {
        gStrdupFailed = true;
        ctlMessage(MSG_FATAL, LV_NORMAL, "Sorry. Couldn't alloc memory.");
        endRun(10);
    }
    memcpy(p, text, n);
    return p;
}
