// Bank maps: tables that redirect GS and XG bank numbers to configured banks.
// A tone map sends (bank, program) to another (bank, program); a drum map
// sends (drum set, note) to another (drum set, note).
#pragma once

#include <cstdint>

enum {
    MAP_NONE = 0,
    MAP_SC55 = 1,           // GS, bank LSB 1
    MAP_SC55_DRUM = 2,      // GS, bank LSB 1, drum channel
    MAP_SC88 = 3,           // GS, bank LSB 2
    MAP_SC88_DRUM = 4,      // GS, bank LSB 2, drum channel
    MAP_SC88PRO = 5,        // GS, bank LSB 3
    MAP_SC88PRO_DRUM = 6,   // GS, bank LSB 3, drum channel
    MAP_XG = 7,             // XG normal voice, bank MSB 0
    MAP_XG_SFX64 = 8,       // XG SFX voice, bank MSB 64
    MAP_XG_SFX126 = 9,      // XG SFX kit, bank MSB 126
    MAP_XG_DRUM = 10,       // XG drum kit, bank MSB 127
    MAP_COUNT = 11,
};

struct MapPair {
    int32_t set;    // bank or drum set
    int32_t index;  // program or note
};

// The map id of a configuration name ("sc55", "xgdrum", ...), or 0 when the name is unknown.
int mapIdFromName(const char *name);
// The configuration name of map 1..10, or null.
const char *mapName(int map);
// True for the drum maps (2, 4, 6, 9, 10).
bool mapIsDrum(int map);

// Stores one pair; the source set's table is allocated zero-filled on first
// use. Every number must be 0..127 (others are ignored).
void setMapEntry(int map, int fromSet, int fromIndex, int toSet, int toIndex);
// Looks (set, index) up in the map and replaces both on a hit.
// 0: unchanged (map 0, or no table and set 0); 1: the set's own table was
// used; 2: no table for the set, so set 0's table was used when there is one.
int mapInstrument(int map, int *set, int *index);
// Frees every map table.
void freeMaps();
