// The WRD part of a player: the reader's options and the tracer.
#pragma once

#include "core/player_parts.h"

struct WrdState {
};

// The calling thread's player's part.
inline WrdState &wrdState() { return *currentPlayer().wrd; }
