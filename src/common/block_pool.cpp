// The arena behind song-lifetime data: pieces are carved from the newest
// block, and whole blocks go back at once. Standard blocks are kept on a free
// list so that one song's blocks serve the next.
#include "common/block_pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/run_abort.h"
#include "common/message.h"
#include "platform/platform.h"

struct PoolBlock {
    size_t capacity;  // data bytes
    size_t used;
    PoolBlock *next;  // next older block (or next free block on the free list)
};

namespace {

// The data follows the header at the strictest fundamental alignment, so
// every 8-byte-rounded piece is aligned for any scalar.
constexpr size_t kHeaderSize = (sizeof(PoolBlock) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
// Requests beyond this cannot be a real need of a song; they come from an
// overflowing size computation.
constexpr size_t kLargestPiece = 0x7fffffffu;

// The standard blocks waiting to serve again, one list for the process: a
// standard block is interchangeable memory, so what one player's song gave
// back serves the next song of any player. Every player's thread takes and
// returns blocks, so the list is only touched under its lock.
platform::Mutex &freeLock() {
    static platform::Mutex m;
    return m;
}
PoolBlock *gFreeBlocks = nullptr;

PoolBlock *takeFreeBlock() {
    platform::LockGuard hold(freeLock());
    PoolBlock *b = gFreeBlocks;
    if (b) gFreeBlocks = b->next;
    return b;
}

unsigned char *blockData(PoolBlock *b) { return reinterpret_cast<unsigned char *>(b) + kHeaderSize; }

PoolBlock *newBlock(size_t capacity) {
    PoolBlock *b;
    if (capacity == kPoolBlockSize) {
        b = takeFreeBlock();
        if (!b) b = static_cast<PoolBlock *>(safe_malloc(kHeaderSize + capacity));
    } else {
        b = static_cast<PoolBlock *>(safe_large_malloc(kHeaderSize + capacity));
    }
    b->capacity = capacity;
    b->used = 0;
    b->next = nullptr;
    return b;
}

}  // namespace

void initBlockPool(BlockPool *pool) {
    pool->first = nullptr;
    pool->allocated = 0;
}

void *newSegment(BlockPool *pool, size_t size) {
    if (size > kLargestPiece) {
        ctlMessage(MSG_FATAL, LV_NORMAL, "Sorry. Couldn't malloc %lu bytes.", static_cast<unsigned long>(size));
        endRun(10);
    }
    size = (size + 7) & ~static_cast<size_t>(7);
    PoolBlock *b = pool->first;
    if (!b || b->capacity - b->used < size) {
        // Older blocks are never searched for room: the arena only grows.
        b = newBlock(size <= kPoolBlockSize ? kPoolBlockSize : size);
        b->next = pool->first;
        pool->first = b;
        pool->allocated += b->capacity;
    }
    void *p = blockData(b) + b->used;
    b->used += size;
    return p;
}

char *poolStrdup(BlockPool *pool, const char *text) {
    size_t n = strlen(text) + 1;
    char *p = static_cast<char *>(newSegment(pool, n));
    memcpy(p, text, n);
    return p;
}

void reuseBlockPool(BlockPool *pool) {
    // The standard blocks are linked up first and go on the free list at once.
    PoolBlock *first = nullptr, *last = nullptr;
    PoolBlock *b = pool->first;
    while (b) {
        PoolBlock *next = b->next;
        if (b->capacity == kPoolBlockSize) {
            b->next = first;
            first = b;
            if (!last) last = b;
        } else {
            free(b);
        }
        b = next;
    }
    if (first) {
        platform::LockGuard hold(freeLock());
        last->next = gFreeBlocks;
        gFreeBlocks = first;
    }
    pool->first = nullptr;
    pool->allocated = 0;
}

int freeRecycledBlocks() {
    PoolBlock *b;
    {
        platform::LockGuard hold(freeLock());
        b = gFreeBlocks;
        gFreeBlocks = nullptr;
    }
    int n = 0;
    while (b) {
        PoolBlock *next = b->next;
        free(b);
        b = next;
        n++;
    }
    return n;
}

void returnRecycledBlocks() {
    const int n = freeRecycledBlocks();
    if (n > 0) ctlMessage(MSG_INFO, LV_VERBOSE, "%d memory blocks are free", n);
}

int recycledBlockCount() {
    platform::LockGuard hold(freeLock());
    int n = 0;
    for (PoolBlock *b = gFreeBlocks; b; b = b->next) n++;
    return n;
}
