// Building SC-88 user drum sets from drum-setup messages.
#include "input/sysex_user_drums.h"

#include "common/message.h"
#include "instruments/banks.h"
#include "instruments/loading.h"

namespace {
constexpr int kUserDrumSetBase = 64;
}  // namespace

void copy_user_drum(int sourceSet, int sourceNote, int map, int targetNote) {
    sourceSet &= 0x7F;
    sourceNote &= 0x7F;
    targetNote &= 0x7F;
    const int target = kUserDrumSetBase + (map & 0x0F);
    ToneBank *set = ensureBank(1, target);
    if (!set) return;
    // The source set's own instrument when it has one for the note, else
    // the standard set's.
    Instrument *ip = findBank(1, sourceSet) ? loadSlotInstrument(1, sourceSet, sourceNote) : nullptr;
    if (!ip && sourceSet != 0) ip = loadSlotInstrument(1, 0, sourceNote);
    ToneBankEntry &slot = set->slots[targetNote];
    // A SoundFont instrument belongs to its slot: one replaced here would be
    // lost. Patch instruments belong to the patch cache.
    Instrument *old = slot.loaded;
    if (isRealInstrument(old) && old != ip && old->kind == INSTR_FONT && old != drumSets()[0]->slots[targetNote].loaded)
        freeInstrument(old);
    slot.loaded = ip;
    ctlMessage(MSG_INFO, LV_NOISY, "User Drumset (%d %d -> %d %d)", sourceSet, sourceNote, target, targetNote);
}
