// Instrument loading: what is loaded into a bank slot, and the lookup the
// engine makes for a note.
#pragma once

#include "instruments/instrument.h"

// Loads slot `program` of tone bank or drum set `bank` (the loading policy);
// null when nothing could be loaded.
Instrument *loadSlotInstrument(int isDrum, int bank, int program);

// The instrument for a note: bank (or drum set) and program (or drum note),
// loading a slot the song marked and falling back to bank 0. Null when none.
Instrument *instrumentForNote(int isDrum, int bank, int program);

// Called after the lookup loaded or copied an instrument, since loading took
// time: the audio queue passes on what it holds. Null = nothing to tell.
extern void (*instrumentLoadedHook)();
