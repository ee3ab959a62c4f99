// What the start and the end of a run ask of subsystems that live elsewhere.
// Each subsystem fills in its entries (from its own set-up code) once it
// exists; an empty entry is skipped, except where a run cannot go on without
// it, which then fails with a message instead of reporting success.
//
// Fill the entries from a file that is linked for other reasons too (the one
// defining the functions they point at): the tests link the static core, and
// an object file nothing else refers to would be left out with its
// initialiser.
#pragma once

#include <cstdint>

struct RunServices {
    // ---- play list ------------------------------------------------------
    // Expands play-list files, archives and directories; *count holds the
    // number of names on entry. Returns the new
    // list (pointers and texts in one block: freeStringArray(list)) with *count
    // set, or null with *count 0 when nothing is left to play. Empty entry:
    // the names are played as given.
    char **(*expandFileList)(int *count, char **names) = nullptr;
    void (*shuffleFileList)(int count, char **names) = nullptr;
    void (*sortFileList)(int count, char **names) = nullptr;

    // ---- first start in the process --------------------------------------
    void (*buildFixedTables)() = nullptr;     // the engine's fixed tables
    void (*clearSpecialPatches)() = nullptr;  // the 256 special-patch slots
    void (*resetTraceQueue)() = nullptr;      // the play-time trace queue

    // ---- every start -----------------------------------------------------
    void (*clearChannelDrumSettings)() = nullptr;  // per-channel drum-instrument settings

    // ---- the play start --------------------------------------------------
    void (*createDeviceLock)() = nullptr;  // the lock shared with the device's completion callback
    void (*deleteDeviceLock)() = nullptr;
    int32_t (*computeFragmentSize)() = nullptr;  // bytes, for the driver's second extra value
    void (*openSoundFonts)() = nullptr;
    void (*setupAudioQueue)() = nullptr;  // for the opened driver, with the -q texts applied
    void (*discardAudioQueue)() = nullptr;
    void (*setupCache)() = nullptr;  // the pre-resampling cache
    int (*loadDefaultInstrument)(const char *fileName) = nullptr;  // 0 or -1

    // ---- end of a run ----------------------------------------------------
    void (*freeArchiveCache)() = nullptr;
    void (*freeAllInstruments)() = nullptr;
    void (*releaseSongPools)() = nullptr;
    void (*freeSongInfo)() = nullptr;
    void (*freeToneBankConfig)() = nullptr;
    void (*closeSoundFonts)() = nullptr;  // the registered SoundFonts, with their open files
};

extern RunServices runServices;
