// The instrument lookup for a note, with loading on first use and the
// fallback to bank 0.
#include "instruments/banks.h"
#include "instruments/instrument_state.h"
#include "instruments/loading.h"

// Resolves a note's slot to an instrument, loading a slot marked INSTR_TO_LOAD on the spot. A bank
// that is out of range or absent becomes bank 0, and a null slot in a higher bank borrows the same
// slot of bank 0. The hook runs after these steps, so one call covers both loads.
Instrument *instrumentForNote(int isDrum, int bank, int program) {
    InstrumentState &S = instrumentState();
    ToneBank **table = isDrum ? S.drumset : S.tonebank;
    if (bank < 0 || bank > 127 || !table[bank]) bank = 0;
    program &= 0x7F;
    ToneBankEntry *slot = &table[bank]->slots[program];
    Instrument *ip = slot->loaded;
    bool changed = false;

    if (ip == INSTR_TO_LOAD) {
        ip = loadSlotInstrument(isDrum, bank, program);
        slot->loaded = ip;
        changed = true;
    }
    if (!ip && bank != 0) {
        ToneBankEntry *base = &table[0]->slots[program];
        ip = base->loaded;
        if (ip == INSTR_TO_LOAD) {
            ip = loadSlotInstrument(isDrum, 0, program);
            base->loaded = ip;
            changed = true;
        }
        if (ip) {
            // Sharing the pointer spares later notes the fallback; a stored INSTR_FAILED likewise
            // ends the search early.
            slot->loaded = ip;  // an instrument or INSTR_FAILED
            changed = true;
        }
    }
    if (changed && S.instrumentLoadedHook) S.instrumentLoadedHook();

    if (ip == INSTR_FAILED) return nullptr;
    if (!ip) slot->loaded = INSTR_FAILED;
    return ip;
}
