// What the cache's own files share: its state (memory, entry pool, hash
// chains, the per-channel note table), the counting of note lifetimes and the
// building of copies. Nothing outside src/engine/cache*.cpp includes this.
#pragma once

#include <cstdint>

#include "common/block_pool.h"
#include "engine/cache.h"

constexpr int kCacheChains = 251;

// The entry a sounding (channel, key) is counted for, and since when.
struct CacheNoteSlot {
    CacheEntry *entry;
    int32_t start;  // sample time the counting started
};

struct CacheState {
    int16_t *memory = nullptr;  // one block, made once per -S size
    int32_t capacity = 0;       // int16 values in memory
    int32_t used = 0;           // int16 values holding copies
    BlockPool pool{};           // entries, copied Sample records, the build order
    CacheEntry *chains[kCacheChains] = {};
    int32_t entryCount = 0;
    CacheNoteSlot notes[32][128] = {};
};
// The calling thread's player's cache.
CacheState &cacheState();

// The entry of (source, key); made (at the head of its chain) when `create`.
CacheEntry *cacheEntryFor(Sample *source, int32_t key, bool create);

// Note lifetimes: a voice starts counting at t; the (channel, key) slot stops
// at t (a non-looping sample counts at most its own length).
void referOn(int slot, int32_t t);
void referOff(int ch, int key, int32_t t);
void referOffAll(int ch, int32_t t);

// The copy of s at key: its step through the source (a multiple of 1/4096)
// and its loop and data ends. False when the copy cannot be made.
struct CopyGeometry {
    double step;  // source samples per output sample
    int32_t loopBegin, loopEnd, dataEnd;  // 20.12, whole samples
};
bool resampledLength(const Sample &s, int32_t key, CopyGeometry *g);

// Fills the cache memory from the counted entries and reports the result.
void buildCache();
