// BlockPool: an arena that hands out small pieces and is released all at once.
// Standard 8192-byte blocks are recycled through one process-wide free list,
// which every player shares (under its lock).
#pragma once

#include <cstddef>

constexpr size_t kPoolBlockSize = 8192;

struct PoolBlock;

struct BlockPool {
    PoolBlock *first = nullptr;  // newest block
    size_t allocated = 0;        // total capacity reserved
};

void initBlockPool(BlockPool *pool);
void *newSegment(BlockPool *pool, size_t size);  // ends the run when memory runs out
char *poolStrdup(BlockPool *pool, const char *text);
void reuseBlockPool(BlockPool *pool);  // release
int freeRecycledBlocks();              // number of blocks returned to the system
// Frees the recycled blocks and reports their number ("%d memory blocks are
// free", INFO at the verbose level) when there were any: at the end of every
// run and, with -U, after every song.
void returnRecycledBlocks();
// Standard blocks waiting on the free list.
int recycledBlockCount();
