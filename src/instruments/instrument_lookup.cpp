// The engine's instrument lookup for a note, with on-demand loading and the
// fall back to bank 0.
#include "instruments/banks.h"
#include "instruments/loading.h"

void (*instrumentLoadedWhilePlayingHook)() = nullptr;

Instrument *instrumentForNote(int isDrum, int bank, int program) {
    if (program < 0 || program >= kSlotCount) return nullptr;
    if (!findBank(isDrum, bank)) bank = 0;
    ToneBankEntry *slot = &findBank(isDrum, bank)->slots[program];
    Instrument *v = slot->loaded;
    bool changed = false;
    if (v == INSTR_TO_LOAD) {
        v = loadSlotInstrument(isDrum, bank, program);
        slot->loaded = v;
        changed = true;
    }
    if (!v && bank != 0) {
        ToneBankEntry *zero = &findBank(isDrum, 0)->slots[program];
        v = zero->loaded;
        if (v == INSTR_TO_LOAD) {
            v = loadSlotInstrument(isDrum, 0, program);
            zero->loaded = v;
            changed = true;
        }
        if (v) {
            slot->loaded = v;
            changed = true;
        }
    }
    // Loading took time: the audio queue passes on what it holds.
    if (changed && instrumentLoadedWhilePlayingHook) instrumentLoadedWhilePlayingHook();
    if (v == INSTR_FAILED) return nullptr;
    if (!v) slot->loaded = INSTR_FAILED;
    return v;
}
