// libmikmod's side of module import: the module is read from a UrlStream
// through a reader of the library's own interface, its samples arrive at a
// driver of the library's own interface (as 16-bit mono data we keep), and its
// player is stepped one tick at a time while the driver records what the
// player does to each voice and hands that to the voice layer.
#pragma once

#include <cstdint>

struct UrlStream;

// One module sample as the library delivered it.
struct ModuleSampleData {
    int16_t *pcm;  // signed 16-bit mono, `length` frames plus two guard frames; null = no data
    int32_t length;     // frames
    int32_t loopStart;  // frames
    int32_t loopEnd;    // frames
    bool sourceWide;    // stored as 16-bit in the file
    bool sourceSigned;  // stored signed in the file
    bool loops;
    bool bidirectional;
    bool reversed;
    int halvings;  // times the library halved the sample's rate
    const char *name;  // may be null; valid until the module is freed
};

struct LoadedModule;

// Loads a module from `stream`, which must be able to seek; null when the
// library reports an error (nothing is reported then), or when the module
// holds counts or indexes the library's loaders or its player would read out
// of bounds with (reported, and *refused set).
//
// The library keeps its state for the whole process, so a loaded module holds
// it, under one process-wide lock, until freeModule: another thread's load
// waits until then. A thread has one module loaded at a time, and plays it and
// frees it on the thread that loaded it; the calling thread's player keeps it
// (and records into it) while it is loaded.
LoadedModule *loadModule(UrlStream *stream, bool *refused = nullptr);
// Registers the library's loaders and our driver with it, once per process;
// the start-up wiring calls it.
void registerModuleLibrary();

// Holds the library, for a use of it other than through loadModule (a test's
// look at the library's own player).
class ModuleLibraryUse {
public:
    ModuleLibraryUse();
    ~ModuleLibraryUse();
    ModuleLibraryUse(const ModuleLibraryUse &) = delete;
    ModuleLibraryUse &operator=(const ModuleLibraryUse &) = delete;
};

// The module's samples, in the module's order; `pcm` may be taken (set it to
// null in the record to keep the module from freeing it).
ModuleSampleData *moduleSamples(LoadedModule *m, int *count);
// Tells the player which special patch plays module sample `index` (0-based);
// 0 = none (the sample cannot be played).
void setModuleSamplePatch(LoadedModule *m, int index, int patch);
// Plays the module through the voice layer; see the tick loop. 0 on success.
int play_module(LoadedModule *m);
void freeModule(LoadedModule *m);

// Ticks after which a module stops even if its order list never ends
// (about 85 minutes at the fastest common tempo); the player's cap
// (ModuleState::tickCap) starts there, and the fuzz target lowers it.
constexpr int32_t kMaxModuleTicks = 1 << 19;
// Room kept in the event collector before a tick: the most one tick can make
// (8 events a voice and a tempo) and the closing all-notes-off.
constexpr int32_t kModuleEventReserve = 32 * 8 + 1 + 32;
