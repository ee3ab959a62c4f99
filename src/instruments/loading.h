// The instrument loading policy: what is tried for a bank slot and in which
// order, batch loading of the slots a song marked, the engine's lookup for a
// note, and freeing.
#pragma once

#include <cstdint>

#include "instruments/instrument.h"

// Loads slot `program` of tone bank or drum set `bank`: a "%font" slot from
// its SoundFont, else a SoundFont preset of order 0, else the slot's patch
// file, else a SoundFont preset of order 1. Null when nothing serves it.
Instrument *loadSlotInstrument(int isDrum, int bank, int program);

// Loads every slot of the bank marked INSTR_TO_LOAD; returns the number left
// without an instrument. A host command that ends the song, read between
// instruments, is stored in `*status` (when not null) and cuts loading short.
int loadMarkedInBank(int isDrum, int bank, int32_t *status);
// The same for every bank, from 127 down to 0 so that fallback marks placed
// in bank 0 by the higher banks load in the same pass.
int loadMarkedInstruments(int32_t *status);
// Every INSTR_TO_LOAD and INSTR_FAILED back to null, in all banks.
void clearLoadMarkers();

// Frees all loaded instruments: SoundFont instruments from their slots, patch
// instruments from the patch cache (except the default instrument when
// `reloadDefault` is 0); with `reloadDefault` 1 the default instrument is
// loaded again (the output rate or driver changed).
void releaseAllInstruments(int reloadDefault);
// Loads the default instrument from `name` (null = the stored name): 0 on
// success or when no name is known, -1 when loading failed.
int installDefaultInstrument(const char *name);

// The engine's lookup for a note: loads a marked slot on demand, falls back to
// bank 0, and remembers a failure as INSTR_FAILED. Null when nothing plays.
Instrument *instrumentForNote(int isDrum, int bank, int program);

// Whether the configuration can play slot `program` of tone bank or drum set
// `bank`: its own instrument, the same slot of bank 0, or nothing. The slot
// is loaded to find out (and keeps what it loaded, as a lookup would).
enum SlotAvailability { SLOT_AVAILABLE, SLOT_FROM_BANK_0, SLOT_MISSING };
SlotAvailability slotAvailability(int isDrum, int bank, int program);

