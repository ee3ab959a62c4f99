// The instrument part of a player: its own bank 0 and drum set 0, and what
// lives as long as the player.
#include "instruments/instrument_state.h"

#include "instruments/soundfont_registry.h"

InstrumentState::InstrumentState() {
    tonebank[0] = &standardToneBank;
    drumset[0] = &standardDrumSet;
}

InstrumentState::~InstrumentState() {
    // The freeing functions work on the calling thread's player: make this
    // part the thread's own while they run.
    PlayerParts own;
    if (PlayerParts *current = currentPlayerOrNull()) own = *current;
    own.instruments = this;
    PlayerBinding binding(own);
    freeSoundFontRegistry();
    resetBankTables();
    freeMaps();
    freePitchEstimator();
}
