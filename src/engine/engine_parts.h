// The engine's part of a player: voices, channels, effects, cache, polyphony, trace queue and play state.
#pragma once

#include "core/player_parts.h"

struct EngineParts {
};

// The calling thread's player's part.
inline EngineParts &engineParts() { return *currentPlayer().engine; }
