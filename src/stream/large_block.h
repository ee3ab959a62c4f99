// Growing a block that may pass the plain allocator's 4 MiB guard (decoded
// data, members kept in memory): a new large block, the used bytes copied.
#pragma once

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"

// The old block is freed also when the allocation fails and ends the run.
inline void *growLargeBlock(void *block, size_t used, size_t size) {
    void *bigger;
    try {
        bigger = safe_large_malloc(size);
    } catch (...) {
        free(block);
        throw;
    }
    if (used) memcpy(bigger, block, used);
    free(block);
    return bigger;
}
