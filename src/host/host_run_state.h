// The top layer's part of a player: start-up, configuration reading, the play list.
#pragma once

#include <cstdint>
#include <string>

#include "common/block_pool.h"
#include "common/string_list.h"
#include "core/player_parts.h"
#include "host/startup_state.h"

struct OutputDriver;

// What the current run has opened, so that every way out closes exactly that.
struct RunParts {
    bool interfaceOpen = false;
    bool tracerOpen = false;
    bool handlersInstalled = false;
    bool deviceLockCreated = false;
    bool outputOpen = false;
    OutputDriver *namedDriver = nullptr;  // the driver that got the -o name
    char *driverOwnName = nullptr;        // its name before that
    char **expandedList = nullptr;        // owned list from the play-list expansion
};

// The configuration reads in progress: how many are nested, and whether an
// include loop was found (the reads then unwind).
struct ConfigReads {
    int active = 0;
    bool loopUnwinding = false;
};

// The expansion of the command line's names into songs.
struct PlayListExpansion {
    int level = 0;  // nesting of play-list files, 0 outside expansion
    bool loopReported = false;
    StringList table;
};

// The play list's walk and the song it plays.
struct PlayListState {
    int32_t lastResult = 0;
    const char *currentName = nullptr;
    std::string currentTitle;  // the song's sequence name in UTF-8, for encoded files
    BlockPool songPool;
    // What the last playMidiFile did: the song reached the play driver, its
    // output failed, or a failing file was passed over going backwards.
    bool songPlayed = false;
    bool outputFailed = false;
    bool failedBackwards = false;
};

struct HostState {
    // The player's set-up that happens once, at its first run.
    bool firstStartDone = false;
    StartupState startup;
    ConfigReads configReads;
    RunParts run;
    PlayListExpansion expansion;
    PlayListState playList;
    // The last play time sent to the host (seconds); -1 none yet.
    int32_t lastSentTime = -1;
    // The renderer that owns this player (its output and interface reach it
    // through here); null for every other player.
    struct KestruneRenderer *renderer = nullptr;
};

// The calling thread's player's part.
inline HostState &hostRunState() { return *currentPlayer().host; }
