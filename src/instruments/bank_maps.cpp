// Bank maps: per map, one optional table of 128 pairs per source set.
#include "instruments/bank_maps.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "instruments/instrument_state.h"

namespace {

// Keeps the redirection tables in the calling player's state, indexed by map and then by source
// set, and translates number pairs through them. setMapEntry allocates a source set's table on its
// first pair, mapInstrument reads the tables, and freeMaps empties them so that later entries
// allocate afresh. Map 0 means no map and is refused throughout.
struct MapInfo {
    char name[12];
    bool drum;
};

const MapInfo kMaps[MAP_COUNT] = {
    {"", false},            {"sc55", false},    {"sc55drum", true},  {"sc88", false},
    {"sc88drum", true},     {"sc88pro", false}, {"sc88prodrum", true}, {"xg", false},
    {"xgsfx64", false},     {"xgsfx126", true}, {"xgdrum", true},
};

bool inRange(int v) { return v >= 0 && v < 128; }

}  // namespace

int mapIdFromName(const char *name) {
    // Starts at 1 because map 0 has an empty name, so an empty string gives 0 like any unknown
    // name.
    for (int m = 1; m < MAP_COUNT; m++)
        if (strcmp(kMaps[m].name, name) == 0) return m;
    return 0;
}

const char *mapName(int map) { return map > 0 && map < MAP_COUNT ? kMaps[map].name : nullptr; }

bool mapIsDrum(int map) { return map > 0 && map < MAP_COUNT && kMaps[map].drum; }

void setMapEntry(int map, int fromSet, int fromIndex, int toSet, int toIndex) {
    if (map <= 0 || map >= MAP_COUNT) return;
    if (!inRange(fromSet) || !inRange(fromIndex) || !inRange(toSet) || !inRange(toIndex)) return;
    MapPair *&table = instrumentState().mapTables[map][fromSet];
    if (!table) {
        table = static_cast<MapPair *>(safe_malloc(128 * sizeof(MapPair)));
        memset(table, 0, 128 * sizeof(MapPair));
    }
    table[fromIndex].set = toSet;
    table[fromIndex].index = toIndex;
}

int mapInstrument(int map, int *set, int *index) {
    if (map <= 0 || map >= MAP_COUNT) return 0;
    int s = *set, i = *index;
    if (!inRange(s) || !inRange(i)) return 0;
    MapPair *const(&tables)[128] = instrumentState().mapTables[map];
    // Pairs never stored in an existing table read as zeros: after only (5, 10) is set, looking up
    // (5, 11) yields (0, 0) and still returns 1.
    if (const MapPair *t = tables[s]) {
        *set = t[i].set;
        *index = t[i].index;
        return 1;
    }
    if (s == 0) return 0;
    // Without this table the pair stays as it was, yet the result is still 2.
    if (const MapPair *t0 = tables[0]) {
        *set = t0[i].set;
        *index = t0[i].index;
    }
    return 2;
}

void freeMaps() {
    for (auto &tables : instrumentState().mapTables)
        for (MapPair *&t : tables) {
            free(t);
            t = nullptr;
        }
}
