// SoundFont generators: the numbers of the SoundFont 2.01 generators, the
// table one zone's values are held in, and how the values of a preset zone
// and an instrument zone combine, with the defaults and the version-1 units.
#pragma once

#include <cstdint>

struct FontZone;

enum FontGen {
    GEN_START_OFFSET = 0,
    GEN_END_OFFSET = 1,
    GEN_LOOP_START_OFFSET = 2,
    GEN_LOOP_END_OFFSET = 3,
    GEN_START_COARSE = 4,
    GEN_MOD_LFO_TO_PITCH = 5,
    GEN_VIB_LFO_TO_PITCH = 6,
    GEN_MOD_ENV_TO_PITCH = 7,
    GEN_FILTER_FC = 8,
    GEN_FILTER_Q = 9,
    GEN_MOD_LFO_TO_FILTER = 10,
    GEN_MOD_ENV_TO_FILTER = 11,
    GEN_END_COARSE = 12,
    GEN_MOD_LFO_TO_VOLUME = 13,
    GEN_CHORUS_SEND = 15,
    GEN_REVERB_SEND = 16,
    GEN_PAN = 17,
    GEN_MOD_LFO_DELAY = 21,
    GEN_MOD_LFO_FREQ = 22,
    GEN_VIB_LFO_DELAY = 23,
    GEN_VIB_LFO_FREQ = 24,
    GEN_MOD_ENV_DELAY = 25,
    GEN_MOD_ENV_ATTACK = 26,
    GEN_MOD_ENV_HOLD = 27,
    GEN_MOD_ENV_DECAY = 28,
    GEN_MOD_ENV_SUSTAIN = 29,
    GEN_MOD_ENV_RELEASE = 30,
    GEN_KEY_TO_MOD_ENV_HOLD = 31,
    GEN_KEY_TO_MOD_ENV_DECAY = 32,
    GEN_VOL_ENV_DELAY = 33,
    GEN_VOL_ENV_ATTACK = 34,
    GEN_VOL_ENV_HOLD = 35,
    GEN_VOL_ENV_DECAY = 36,
    GEN_VOL_ENV_SUSTAIN = 37,
    GEN_VOL_ENV_RELEASE = 38,
    GEN_KEY_TO_VOL_ENV_HOLD = 39,
    GEN_KEY_TO_VOL_ENV_DECAY = 40,
    GEN_INSTRUMENT = 41,
    GEN_KEY_RANGE = 43,
    GEN_VEL_RANGE = 44,
    GEN_LOOP_START_COARSE = 45,
    GEN_KEYNUM = 46,
    GEN_VELOCITY = 47,
    GEN_ATTENUATION = 48,
    GEN_LOOP_END_COARSE = 50,
    GEN_COARSE_TUNE = 51,
    GEN_FINE_TUNE = 52,
    GEN_SAMPLE_ID = 53,
    GEN_SAMPLE_MODES = 54,
    GEN_ROOT_KEY_V1 = 55,  // reserved in version 2; version 1 kept its root key and tuning here
    GEN_SCALE_TUNING = 56,
    GEN_EXCLUSIVE_CLASS = 57,
    GEN_OVERRIDING_ROOT_KEY = 58,
    GEN_COUNT = 59,  // operators from here on are unknown to this reader and ignored
};

// Where a value came from; 0 = not set (it holds the default, if any).
enum : uint8_t { GEN_UNSET = 0, GEN_FROM_GLOBAL = 1, GEN_FROM_ZONE = 2 };

struct FontGenTable {
    int16_t value[GEN_COUNT];
    uint8_t set[GEN_COUNT];

    bool has(int g) const { return set[g] != GEN_UNSET; }
    int lowByte(int g) const { return value[g] & 0xFF; }
    int highByte(int g) const { return (value[g] >> 8) & 0xFF; }
};

// An empty table: nothing set, every value 0.
void clearGenTable(FontGenTable *t);
// Writes the zone's generators into the table with origin `from`; a later
// value replaces an earlier one.
void applyZone(FontGenTable *t, const FontZone &zone, uint8_t from);
// True when the zone holds the generator.
bool zoneHas(const FontZone &zone, int gen);
// Gives every generator that is not set its default (the set flag stays clear).
void applyGenDefaults(FontGenTable *t, int version);
// Combines preset values `p` into instrument values `t`: SoundFont 2 by each
// generator's kind (added, replaced, ranges intersected, instrument and sample
// taken only when absent); version 1 takes the preset value where the
// instrument has none, and always for the ranges. Everything set in `p`
// becomes set in `t`.
void mergePresetInto(FontGenTable *t, const FontGenTable &p, int version);
// Version-1 values to SoundFont 2 units, for every set generator.
void convertVersion1Units(FontGenTable *t);
// One version-1 value in SoundFont 2 units.
int32_t version1Value(int gen, int32_t v);
// Both ranges hold low <= high <= 127.
bool genRangesValid(const FontGenTable &t);
