// The instrument layer's part of a player: tone banks, bank maps, the SoundFont registry, the patch cache.
#pragma once

#include <cstdint>

#include "core/player_parts.h"
#include "instruments/bank_maps.h"
#include "instruments/banks.h"
#include "instruments/default_instrument.h"
#include "instruments/patch_cache.h"
#include "instruments/pitch_estimate.h"

struct SoundFontEntry;

struct InstrumentState {
    InstrumentState();
    // Frees what lives as long as the player: the banks beyond 0, the bank
    // configuration, the map tables and the pitch work area. What a run loads
    // (instruments, the SoundFont registry) its end frees.
    ~InstrumentState();
    // Tone bank 0 and drum set 0 are this record's own: it is not copied.
    InstrumentState(const InstrumentState &) = delete;
    InstrumentState &operator=(const InstrumentState &) = delete;

    // Tone bank 0 and drum set 0, which always exist; the other banks are
    // created on demand.
    ToneBank standardToneBank{};
    ToneBank standardDrumSet{};
    BankTable tonebank{};
    BankTable drumset{};
    int progbase = 0;
    // Per map, one optional table of 128 pairs per source set.
    MapPair *mapTables[MAP_COUNT][128]{};
    // The SoundFont list, newest first, and the file the next rules go to.
    SoundFontEntry *soundFontList = nullptr;
    SoundFontEntry *currentFont = nullptr;
    PatchCacheTable patchCache{};
    DefaultInstrument defaultInstrument{};
    SpecialPatchTable specialPatch{};
    PitchWork pitchWork;
    // Kit numbers: one per preset header of every bank this player builds,
    // so that exclusive classes never reach across presets or banks.
    int32_t nextKit = 1;
    // Called after the lookup loaded or copied an instrument, since loading
    // took time: the audio queue passes on what it holds. Null = nothing to tell.
    void (*instrumentLoadedHook)() = nullptr;
    // Converts a non-looping fixed-note sample to that note at the output
    // rate: the engine's pre-resampling cache (null = leave as is).
    void (*patchPreResampleHook)(Sample *sp) = nullptr;
};

// The calling thread's player's part.
inline InstrumentState &instrumentState() { return *currentPlayer().instruments; }
