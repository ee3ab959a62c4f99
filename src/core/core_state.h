// The core layer's part of a player: the settings and the control channel.
#pragma once

#include "core/player_parts.h"

struct CoreState {
};

// The calling thread's player's part.
inline CoreState &coreState() { return *currentPlayer().core; }
