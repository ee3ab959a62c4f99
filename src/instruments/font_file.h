// The structure of a SoundFont bank (RIFF form "sfbk", SoundFont 2 and the
// older version 1 layout) as read from the file: information texts, where the
// sample data lies, and the preset, instrument and sample headers with their
// zones of generators. The sample data itself is not read here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/block_pool.h"

struct UrlStream;

struct FontGenerator {
    uint16_t oper;
    int16_t amount;  // ranges: low key or velocity in the low byte, high in the high byte
};

struct FontZone {
    int count;
    const FontGenerator *gens;  // points into the file's generator table
};

struct FontPresetHeader {
    char name[21];
    uint16_t preset;
    uint16_t bank;
    uint16_t bagIndex;
    int zoneCount;
    FontZone *zones;
};

struct FontInstrumentHeader {
    char name[21];
    uint16_t bagIndex;
    int zoneCount;
    FontZone *zones;
};

// Sample types (the "shdr" type word).
enum : uint16_t {
    FONT_SAMPLE_MONO = 0x0001,
    FONT_SAMPLE_RIGHT = 0x0002,
    FONT_SAMPLE_LEFT = 0x0004,
    FONT_SAMPLE_LINKED = 0x0008,
    FONT_SAMPLE_COMPRESSED = 0x0010,  // SoundFont 3: Ogg Vorbis data
    FONT_SAMPLE_ROM = 0x8000,
};

struct FontSampleHeader {
    char name[21];
    uint32_t start, end, loopStart, loopEnd;  // sample points from the start of the sample data
    uint32_t rate;                            // Hz
    uint8_t originalPitch;                    // MIDI key
    int8_t pitchCorrection;                   // cents
    uint16_t link;
    uint16_t type;
};

struct FontFile {
    char *name;  // "INAM", or null
    uint16_t version, minor;
    int32_t sampleDataPos;   // stream position of the first byte of "smpl" data; -1 when absent
    int32_t sampleDataSize;  // bytes of "smpl" data that the file really holds
    int32_t infoPos, infoSize;
    int presetCount;  // the terminal record included
    FontPresetHeader *presets;
    int instrumentCount;  // the terminal record included
    FontInstrumentHeader *instruments;
    int sampleCount;
    FontSampleHeader *samples;
    BlockPool pool;  // everything above lives here
};

// Reads the structure of the bank from `s`, which stands at the start of the
// file. 0 after a complete or partial parse (a truncated or inconsistent file
// keeps what could be read, with messages); -1, after a message, when the
// file is not a RIFF file or not a SoundFont. `name` names the file in
// messages. The result is to be freed with freeFont either way.
int parseFont(UrlStream *s, const char *name, FontFile *out);
// The same over bytes in memory.
int parseFontBytes(const uint8_t *data, size_t size, const char *name, FontFile *out);
void freeFont(FontFile *f);

// Version-1 banks count their loop points one and two samples short of the
// version-2 meaning; this moves them (run once, right after the parse).
void adjustVersion1Loops(FontFile *f);
