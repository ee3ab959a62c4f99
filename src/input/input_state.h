// The song input's part of a player: the song being read, its texts and information records.
#pragma once

#include "core/player_parts.h"

struct InputState {
};

// The calling thread's player's part.
inline InputState &inputState() { return *currentPlayer().input; }
