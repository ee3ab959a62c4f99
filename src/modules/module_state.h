// The module importer's part of a player: the conversion and voice-layer state.
#pragma once

#include "core/player_parts.h"

struct ModuleState {
};

// The calling thread's player's part.
inline ModuleState &moduleState() { return *currentPlayer().modules; }
