// The stream layer's part of a player: its modules, caches and search path.
#pragma once

#include "core/player_parts.h"

struct StreamState {
};

// The calling thread's player's part.
inline StreamState &streamState() { return *currentPlayer().stream; }
