// The preset tables of a registered SoundFont: for every preset (and every key
// of a percussion preset) the layers its zones make, already in the engine's
// units, waiting for the loading policy to ask for them. A layer's sample data
// is read only when its preset is built into an instrument.
#pragma once

#include <cstdint>

#include "instruments/font_file.h"
#include "instruments/instrument.h"

struct SoundFontEntry;

// The points of a layer whose sample is compressed (SoundFont 3): in frames
// of the decoded sample, which holds as many frames as its stream decodes
// to, so the layer's place in them is settled only when it is decoded.
struct FontDecodedPoints {
    int64_t start;      // first frame the layer plays
    int64_t endShift;   // the end of the layer's data, from the end of the decoded frames
    int64_t loopStart;  // from the first decoded frame
    int64_t loopEnd;
};

struct FontLayer {
    Sample sample;       // everything but the data (pcm stays null here)
    int32_t fileOffset;  // byte position of the first sample point in the file (compressed: of the stream)
    int32_t byteSize;    // bytes of sample points (compressed: of the stream)
    uint16_t sampleType;  // the sample header's type word
    int8_t loopMode;      // the sample modes generator: 1 loops, 3 loops until released
    FontDecodedPoints decoded;  // compressed samples only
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

inline bool fontLayerCompressed(const FontLayer &l) { return (l.sampleType & FONT_SAMPLE_COMPRESSED) != 0; }

// What fitting a layer to its sample data found (bits).
enum : unsigned {
    FONT_FIT_OUTSIDE = 1,       // the layer's data does not lie within the sample's
    FONT_FIT_SHORTENED = 2,     // cut to the longest sample positions can reach
    FONT_FIT_LOOP_DROPPED = 4,  // the loop lies outside the data: not looped
};

// Places the layer on a sample of `dataFrames` frames: its data is frames
// [start, end), the loop points count from the same origin. Sets the sample's
// data end and loop points (20.12, from the layer's first frame) and its loop
// bits; a layer that does not loop loses its envelope times. *length receives
// the frames the layer plays. Nothing is set when the result has
// FONT_FIT_OUTSIDE.
unsigned fitFontLayer(FontLayer *l, int64_t start, int64_t end, int64_t loopStart, int64_t loopEnd,
                      int64_t dataFrames, int64_t *length);

constexpr int kFontPresetBuckets = 127;
constexpr int kPercussionBank = 128;

int fontPresetBucket(int bank, int preset, int key);

// Builds the tables of every preset of the parsed file into the record (whose
// rules, order and switches are already set): percussion presets make their
// drum sets exist, melodic presets their tone banks, unless excluded.
// Percussion layers keep their zone's exclusive class, with a kit number of
// their preset; the drum set's exclusive-note groups stay those of the
// configuration.
void buildFontPresets(SoundFontEntry *sf, const FontFile &file, const char *name);

// The entry with this bank and preset, the same key unless `key` is -1 and
// the same order unless `order` is -1; null when there is none.
const FontPresetEntry *findFontPreset(const SoundFontEntry *sf, int bank, int preset, int key, int order);

// True when a rule {bank, preset, key} (preset or key -1 = any) covers the
// preset (bank, preset, key).
bool fontRuleCovers(int ruleBank, int rulePreset, int ruleKey, int bank, int preset, int key);
