// The cache's entries: its memory and pool, the hash chains of counted
// (key, sample) pairs, the note lifetimes the prescan counts, the lookup at
// note-on and the wiring of the cache into the player.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "common/alloc.h"
#include "common/int_convert.h"
#include "engine/cache_internal.h"
#include "engine/channel.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/play_driver.h"
#include "engine/tables.h"
#include "engine/voice.h"
#include "core/settings.h"
#include "instruments/instrument.h"
#include "instruments/patch_loader.h"


namespace {

int chainOf(const Sample *source, int32_t key) {
    uintptr_t h = reinterpret_cast<uintptr_t>(source) + static_cast<uint32_t>(key);
    return static_cast<int>(h % kCacheChains);
}

// The int16 values the -S size gives (its lowest bit cleared); 0 = no cache.
int32_t configuredValues() {
    int32_t bytes = playerSettings().cacheSize;
    return bytes > 0 ? (bytes & ~1) / 2 : 0;
}

// A non-looping sample sounds at most its own length at key k, in output samples.
int64_t soundingLength(const Sample &s, int32_t key) {
    double denominator = static_cast<double>(noteFrequency(key)) * s.recordedRate;
    if (!(denominator > 0)) return 0;
    double length =
        static_cast<double>(s.dataEnd >> 12) * engineParts().engineOutput.rate * static_cast<double>(s.freqRoot) / denominator;
    return truncToInt32(length);
}

}  // namespace

bool atOutputPitch(const Sample *s) {
    return s->recordedRate == engineParts().engineOutput.rate && s->freqRoot == noteFrequency(s->fixedNote);
}

void cacheReset() {
    CacheState &C = cacheState();
    const int32_t values = configuredValues();
    if (values != C.capacity) {
        // The memory is made once and kept; only a different -S in a later
        // run makes it again (between songs, never while one plays).
        free(C.memory);
        C.memory = nullptr;
        C.capacity = 0;
        if (values > 0) {
            C.memory = static_cast<int16_t *>(safe_large_malloc(static_cast<size_t>(values) * sizeof(int16_t)));
            C.capacity = values;
        }
    }
    C.used = 0;
    memset(C.chains, 0, sizeof C.chains);
    memset(C.notes, 0, sizeof C.notes);
    C.entryCount = 0;
    reuseBlockPool(&C.pool);
}

CacheEntry *cacheEntryFor(Sample *source, int32_t key, bool create) {
    CacheState &C = cacheState();
    CacheEntry **chain = &C.chains[chainOf(source, key)];
    for (CacheEntry *e = *chain; e; e = e->next)
        if (e->key == key && e->source == source) return e;
    if (!create) return nullptr;
    auto *e = static_cast<CacheEntry *>(newSegment(&C.pool, sizeof(CacheEntry)));
    e->key = key;
    e->source = source;
    e->playCount = 0;
    e->cost = 0.0;
    e->copy = nullptr;
    e->serial = C.entryCount++;
    e->next = *chain;
    *chain = e;
    return e;
}

void referOn(int slot, int32_t t) {
    EngineParts &E = engineParts();
    const Voice &v = E.voices[slot];
    const int ch = v.channel & 31;
    const int key = v.key & 0x7F;
    Sample *s = v.region;
    // Voices whose pitch moves while they sound cannot use a copy at one pitch.
    if (v.vibInterval != 0 || E.channelStates[ch].portamentoOn != 0 || (s->modeFlags & SMODE_BIDIR) ||
        v.pitch != v.basePitch || atOutputPitch(s))
        return;
    CacheNoteSlot &n = cacheState().notes[ch][key];
    if (n.entry) referOff(ch, key, t);
    n.entry = cacheEntryFor(s, key, true);
    n.start = t;
}

void referOff(int ch, int key, int32_t t) {
    CacheNoteSlot &n = cacheState().notes[ch & 31][key & 0x7F];
    CacheEntry *e = n.entry;
    if (!e) return;
    n.entry = nullptr;
    int64_t d = static_cast<int64_t>(t) - n.start;
    if (d < 0) return;  // a note-off stamped before its note-on counts nothing
    if (!(e->source->modeFlags & SMODE_LOOP)) {
        int64_t limit = soundingLength(*e->source, e->key);
        if (d > limit) d = limit;
    }
    int64_t total = static_cast<int64_t>(e->playCount) + d;
    e->playCount = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

void referOffAll(int ch, int32_t t) {
    for (int k = 0; k < 128; k++) referOff(ch, k, t);
}

Sample *cacheLookup(Sample *sample, int32_t key, CacheEntry **entry) {
    if (!sample || cacheState().capacity == 0 || configuredValues() == 0) return nullptr;
    if (sample->vibStepSamples != 0 || (sample->modeFlags & SMODE_BIDIR) || atOutputPitch(sample)) return nullptr;
    CacheEntry *e = cacheEntryFor(sample, key, false);
    if (!e || !e->copy) return nullptr;
    if (entry) *entry = e;
    return e->copy;
}

const CacheEntry *cacheFindEntry(const Sample *sample, int32_t key) {
    return cacheEntryFor(const_cast<Sample *>(sample), key, false);
}

int32_t cacheValuesUsed() { return cacheState().used; }
int32_t cacheCapacityValues() { return cacheState().capacity; }


CacheState &cacheState() { return *engineParts().cacheState; }

// Zero bytes are the record's start (no memory, no entries, an empty note
// table), so it comes from calloc: its pages take no memory in a run without
// the cache.
static_assert(std::is_trivially_destructible<CacheState>::value, "freed without a destructor");
CacheState *makeCacheState() {
    void *p = calloc(1, sizeof(CacheState));
    if (!p) throw std::bad_alloc();
    return static_cast<CacheState *>(p);
}

void EnginePartFree::operator()(CacheState *p) const {
    if (!p) return;
    free(p->memory);
    reuseBlockPool(&p->pool);
    free(p);
}
