// The stream layer's part of a player: its modules, caches and search path.
#pragma once

#include <vector>

#include "core/player_parts.h"
#include "platform/output_file.h"
#include "stream/url.h"

struct CachedArchive;
struct SearchPathNode;

// A module in a player's registry, and whether its init has run for it.
struct RegisteredUrlModule {
    const UrlModule *module;
    bool initDone;
};

struct StreamState {
    StreamState() = default;
    // Frees the search path (kept from run to run) and any member lists left.
    ~StreamState();
    StreamState(const StreamState &) = delete;
    StreamState &operator=(const StreamState &) = delete;

    // The modules that map names to stream kinds, the one asked first first.
    std::vector<RegisteredUrlModule> modules;
    // The error code of the last failure (URLERR_NONE, URLERR_NOURL or errno).
    int urlErrno = URLERR_NONE;
    // The character that ends a line for every gets.
    int urlNewlineCode = '\n';
    // The member lists of the archives this run has listed, newest first.
    CachedArchive *archives = nullptr;
    // The search path, newest first.
    SearchPathNode *searchPath = nullptr;
    // The files the run reads, which no output may overwrite.
    platform::ProtectedInputs protectedInputs;
};

// The calling thread's player's part.
inline StreamState &streamState() { return *currentPlayer().stream; }
