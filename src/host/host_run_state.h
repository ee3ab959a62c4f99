// The top layer's part of a player: start-up, configuration reading, the play list.
#pragma once

#include "core/player_parts.h"

struct HostState {
};

// The calling thread's player's part.
inline HostState &hostRunState() { return *currentPlayer().host; }
