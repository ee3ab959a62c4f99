// Test support: a player that shares every part with the calling thread's
// player except the instrument part, which is its own and fresh. Bind its
// parts with a PlayerBinding.
#pragma once

#include "core/player_parts.h"
#include "instruments/instrument_state.h"

struct OwnInstruments {
    InstrumentState state;
    PlayerParts parts = currentPlayer();
    OwnInstruments() { parts.instruments = &state; }
};
