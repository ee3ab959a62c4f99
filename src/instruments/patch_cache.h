// The patch-instrument cache: every instrument loaded from a patch file is
// kept here with the name and the six effective values it was loaded with, so
// slots that ask for the same file the same way share one instrument.
#pragma once

#include <cstdint>

#include "instruments/instrument.h"

constexpr int kPatchCacheBuckets = 128;

// The values the patch loader was called with, −1 where unset.
struct PatchOverrides {
    int32_t pan;
    int32_t amp;
    int32_t note;
    int32_t loopStrip;
    int32_t envStrip;
    int32_t tailStrip;
};

struct PatchCacheNode {
    char *fileName;  // the node's own copy
    PatchOverrides values;
    Instrument *instrument;
    PatchCacheNode *next;
};

using PatchCacheTable = PatchCacheNode *[kPatchCacheBuckets];

// The calling thread's player's cache.
PatchCacheTable &patchCache();

// The bucket of a name: the 8-bit sum of its bytes, masked to 7 bits.
int patchCacheBucket(const char *name);
// The first node, from the head of the name's bucket, equal in the name and all six values.
PatchCacheNode *patchCacheFind(const char *name, const PatchOverrides &values);
// Pushes a new node at the head of the name's bucket; the cache owns the instrument from now on.
PatchCacheNode *patchCacheStore(const char *name, const PatchOverrides &values, Instrument *ip);
// Frees every node with its instrument, except the node that holds `keep`
// (when not null), which stays as the only node of its bucket.
void patchCacheFlush(const Instrument *keep);
