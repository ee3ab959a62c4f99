// The instrument layer's part of a player: tone banks, bank maps, the SoundFont registry, the patch cache.
#pragma once

#include "core/player_parts.h"

struct InstrumentState {
};

// The calling thread's player's part.
inline InstrumentState &instrumentState() { return *currentPlayer().instruments; }
