// The pre-resampling cache: before a song plays, the (key, sample) pairs that
// sound longest are converted to the output rate and pitch, so their voices
// copy data instead of interpolating it; and fixed-note samples are converted
// once when their instrument loads. What the rest of the player may use.
#pragma once

#include <cstdint>

#include "input/seq_event.h"

struct Sample;

// One counted (key, sample) pair and, once built, its resampled copy.
struct CacheEntry {
    int32_t key;        // note number the copy sounds at
    Sample *source;     // the sample the voices select
    int32_t playCount;  // output samples the song sounds this pair
    double cost;        // copy length (20.12 units) per counted output sample
    Sample *copy;       // the copy in the cache memory, or null
    CacheEntry *next;   // hash chain
    int32_t serial;     // order in which the prescan first met the pair
};

// Empties the cache for a new song; makes the cache memory (the -S size with
// its lowest bit cleared) the first time, or again when -S has changed since.
void cacheReset();

// Counts how long every (key, sample) pair of the song sounds, without
// rendering anything, then fills the cache memory with the copies that save
// the most interpolation per stored sample.
void cachePrescan(const SeqEvent *events);

// The pre-resampled copy of `sample` for `key` and its entry, or null when the
// sample cannot be cached or the song did not earn it a copy.
Sample *cacheLookup(Sample *sample, int32_t key, CacheEntry **entry);

// Converts a non-looping sample with a fixed note, in place and once, to that
// note at the output rate (4-point cubic interpolation). A sample whose
// converted length would not fit 20.12 positions, or would be shorter than
// two samples, is left as it is.
void preResampleFixed(Sample *sample);

// True when the sample already plays at the output rate and its fixed note's
// pitch (converted fixed-note samples, cached copies): such data is never cached.
bool atOutputPitch(const Sample *sample);

// For tests and the summary: the entry counted for (sample, key), or null,
// and the int16 values of the cache memory in use and in all.
const CacheEntry *cacheFindEntry(const Sample *sample, int32_t key);
int32_t cacheValuesUsed();
int32_t cacheCapacityValues();
