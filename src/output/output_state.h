// The output layer's part of a player: the chosen driver, the writers and the audio queue.
#pragma once

#include "core/player_parts.h"

struct OutputState {
};

// The calling thread's player's part.
inline OutputState &outputState() { return *currentPlayer().output; }
