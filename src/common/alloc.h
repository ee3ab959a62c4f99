// Checked allocation: each call either succeeds or ends the run with a FATAL
// message (sizes of 0 count as 1).
#pragma once

#include <cstddef>

constexpr size_t kMaxPlainAllocation = 4194304;  // larger requests are our own bugs

void *safe_malloc(size_t size);
void *safe_large_malloc(size_t size);
void *safe_realloc(void *ptr, size_t size);
char *safe_strdup(const char *text);
// Forgets remembered failures (tests and the start of a run).
void resetAllocFailures();
// Tests: the n-th checked allocation from now on fails as if the system had
// no memory left; 0 injects nothing.
void failCheckedAllocationForTest(int n);
