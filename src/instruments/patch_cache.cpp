// Patch cache: 128 buckets of nodes keyed by file name and load values.
#include "instruments/patch_cache.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "instruments/instrument_state.h"

// Finds instruments already loaded from a patch file and keeps new ones, in linked nodes held in
// the instrument state. A caller asks patchCacheFind first and, after a miss, hands the loaded
// instrument to patchCacheStore; patchCacheFlush empties the buckets. The bucket depends on the
// name alone, so override values are compared only within a chain.
PatchCacheTable &patchCache() { return instrumentState().patchCache; }

namespace {
bool sameValues(const PatchOverrides &a, const PatchOverrides &b) {
    return a.pan == b.pan && a.amp == b.amp && a.note == b.note && a.loopStrip == b.loopStrip &&
           a.envStrip == b.envStrip && a.tailStrip == b.tailStrip;
}
}  // namespace

int patchCacheBucket(const char *name) {
    unsigned sum = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) sum += *p;
    // For "a.pat" the bytes add up to 468, and 468 & 127 gives bucket 84.
    return static_cast<int>(sum & 0x7F);
}

PatchCacheNode *patchCacheFind(const char *name, const PatchOverrides &values) {
    for (PatchCacheNode *n = instrumentState().patchCache[patchCacheBucket(name)]; n; n = n->next)
        if (strcmp(n->fileName, name) == 0 && sameValues(n->values, values)) return n;
    return nullptr;
}

PatchCacheNode *patchCacheStore(const char *name, const PatchOverrides &values, Instrument *ip) {
    // The holder keeps the name copy until the node exists, so it is not lost if the node
    // allocation throws.
    HeldBlock<char> fileName(safe_strdup(name));
    auto *n = static_cast<PatchCacheNode *>(safe_malloc(sizeof(PatchCacheNode)));
    n->fileName = fileName.release();
    n->values = values;
    n->instrument = ip;
    int b = patchCacheBucket(name);
    PatchCacheTable &cache = instrumentState().patchCache;
    n->next = cache[b];
    cache[b] = n;
    return n;
}

void patchCacheFlush(const Instrument *keep) {
    for (PatchCacheNode *&head : instrumentState().patchCache) {
        PatchCacheNode *kept = nullptr;
        for (PatchCacheNode *n = head; n;) {
            PatchCacheNode *next = n->next;
            if (keep && n->instrument == keep && !kept) {
                kept = n;
                kept->next = nullptr;
            } else {
                // A second node for `keep` in this bucket goes, but its instrument stays alive for
                // the first.
                if (n->instrument != keep) freeInstrument(n->instrument);
                free(n->fileName);
                free(n);
            }
            n = next;
        }
        head = kept;
    }
}
