// Turning one preset-table entry of a SoundFont into an instrument: the
// layers become samples with envelope and LFO steps for the running output,
// and only now is each sample's data read from the bank (or decoded, for the
// Ogg Vorbis samples of SoundFont 3 banks), filtered and shared between
// layers that play the same data.
#pragma once

#include <cstdint>

#include "instruments/font_presets.h"
#include "instruments/instrument.h"

struct FontBuildParams {
    int32_t outputRate;
    int32_t controlRatio;
    bool fastDecay;
    bool antialiasing;
};

// The values of the running player.
FontBuildParams fontBuildParams();

// The instrument of entry `e` of `sf`, whose file is open; null after a
// message when a sample cannot be read.
Instrument *buildFontInstrument(SoundFontEntry *sf, const FontPresetEntry *e, const FontBuildParams &p);

// Reads the layer's uncompressed sample data into `out` (layer.byteSize / 2
// values) as signed 16-bit values; a compressed (SoundFont 3) layer is
// decoded by the instrument builder itself, since only its decoded frames
// tell where its data lies. False, after a message, when the data cannot be
// read.
bool readFontSampleData(SoundFontEntry *sf, const FontLayer &layer, int16_t *out);

// The load-time lowpass of a layer with a cutoff: four cascaded one-pole
// stages with resonance feedback, over the data in place.
void fontLowpass(int16_t *data, int32_t count, int32_t cutoffHz, double resonance, int32_t sampleRate);
