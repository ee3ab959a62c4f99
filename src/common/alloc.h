// Checked allocation: each call either succeeds or ends the run with a FATAL
// message (sizes of 0 count as 1).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

constexpr size_t kMaxPlainAllocation = 4194304;  // larger requests are our own bugs

void *safe_malloc(size_t size);
void *safe_large_malloc(size_t size);
void *safe_realloc(void *ptr, size_t size);
char *safe_strdup(const char *text);
// Holds a block from these allocators while further allocations follow: when
// one of them ends the run, the block is freed on the way out. release()
// hands it on once everything is in place.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
template <class T> using HeldBlock = std::unique_ptr<T, FreeDeleter>;

// Forgets the failures the calling thread remembers (tests and the start of a
// run, on the run's thread).
void resetAllocFailures();
// Tests: the n-th checked allocation from now on, on any thread, fails as if
// the system had no memory left; 0 injects nothing.
void failCheckedAllocationForTest(int n);
