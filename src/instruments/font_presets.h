// The preset tables of a registered SoundFont: for every preset (and every key
// of a percussion preset) the layers its zones make, already in the engine's
// units, waiting for the loading policy to ask for them. A layer's sample data
// is read only when its preset is built into an instrument.
#pragma once

#include <cstdint>

#include "instruments/instrument.h"

struct FontFile;
struct SoundFontEntry;

struct FontLayer {
    Sample sample;       // everything but the data (pcm stays null here)
    int32_t fileOffset;  // byte position of the first sample point in the file
    int32_t byteSize;
    uint16_t sampleType;  // the sample header's type word
    int32_t cutoffHz;     // 0 = no filter
    double resonance;
    int16_t scaleTuning;
    int16_t rootKey;
    int16_t tuneCents;
    uint8_t keyLow, keyHigh;
    int32_t vibRateMilliHz;   // 0 = no vibrato
    int32_t tremRateMilliHz;  // 0 = no tremolo
    double attackMs, holdMs;
    int32_t sustainLevel;  // 0..250
    double decayMs, releaseMs;
    FontLayer *next;
};

struct FontPresetEntry {
    int preset;
    int bank;  // 128 = percussion
    int key;   // -1 for melodic presets, the key for percussion
    int nameIndex;
    int layerCount;
    int order;
    FontLayer *layers;  // sorted by file offset
    FontPresetEntry *next;
};

constexpr int kFontPresetBuckets = 127;
constexpr int kPercussionBank = 128;

int fontPresetBucket(int bank, int preset, int key);

// Builds the tables of every preset of the parsed file into the record (whose
// rules, order and switches are already set): percussion presets make their
// drum sets exist, melodic presets their tone banks, unless excluded.
// Exclusive classes of percussion zones become exclusive-note groups of the
// drum set.
void buildFontPresets(SoundFontEntry *sf, const FontFile &file, const char *name);

// The entry with this bank and preset, the same key unless `key` is -1 and
// the same order unless `order` is -1; null when there is none.
const FontPresetEntry *findFontPreset(const SoundFontEntry *sf, int bank, int preset, int key, int order);

// True when a rule {bank, preset, key} (preset or key -1 = any) covers the
// preset (bank, preset, key).
bool fontRuleCovers(int ruleBank, int rulePreset, int ruleKey, int bank, int preset, int key);
