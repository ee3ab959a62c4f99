// The instrument loading policy: slot loading with its SoundFont and bank-0
// fallbacks, batch loading before a song, and freeing between songs.
#include "instruments/loading.h"
#include "instruments/instrument_state.h"

#include <cstdio>
#include <cstdlib>

#include "common/alloc.h"
#include "core/control.h"
#include "instruments/banks.h"
#include "instruments/default_instrument.h"
#include "instruments/font_instruments.h"
#include "instruments/patch_cache.h"
#include "instruments/patch_loader.h"

namespace {
// Fills bank slots with instruments and empties them again. loadSlotInstrument tries the sources
// for one slot and returns the result without storing it in the slot; its callers decide whether a
// null stays null or becomes INSTR_FAILED. The batch loaders act on slots marked INSTR_TO_LOAD,
// while slotPlays also tries null ones. Releasing depends on ownership: SoundFont instruments are
// freed through their slots, patch instruments through the patch cache.
const char kNoteNames[12][3] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

void replaceLabel(ToneBankEntry *e, const char *text) {
    if (!text) return;
    // Copied before the old label is freed, so the text may be the old label itself.
    char *copy = safe_strdup(text);
    free(e->label);
    e->label = copy;
}

const char *kindText(int isDrum) { return isDrum ? "drum set" : "tone bank"; }

// Bank 0 comes last, which releaseAllInstruments relies on. Banks that do not exist are skipped.
void forEachBankDownwards(void (*visit)(ToneBank *bank, int isDrum, int number)) {
    for (int b = kBankCount - 1; b >= 0; b--) {
        if (ToneBank *t = findBank(0, b)) visit(t, 0, b);
        if (ToneBank *d = findBank(1, b)) visit(d, 1, b);
    }
}
}  // namespace

Instrument *loadSlotInstrument(int isDrum, int bank, int program) {
    ToneBank *tb = findBank(isDrum, bank);
    if (!tb || program < 0 || program >= kSlotCount) return nullptr;
    ToneBankEntry *s = &tb->slots[program];
    // Drum sets keep their display name (the preset name) in slot 0.
    ToneBankEntry *labelSlot = isDrum ? &tb->slots[0] : s;

    // Such a slot names its own preset, so a null result is returned as it is and none of the
    // sources below are tried.
    if (s->source == 1) {
        Instrument *ip = loadFontSlot(s->fileName, s->sfBank, s->sfPreset, s->noteOverride);
        if (ip) {
            // The override is a percentage that replaces the gain of every sample: 150 gives 1.5.
            // With -1 the gains stay as loaded.
            if (s->ampOverride != -1)
                for (int i = 0; i < ip->sampleCount; i++) ip->samples[i].gain = s->ampOverride / 100.0;
            replaceLabel(labelSlot, ip->title);
        }
        return ip;
    }

    // Percussion sits in SoundFont bank 128, with the drum set as the preset and the note as the
    // key: note 38 of drum set 8 is looked up as 128, 8, 38. Melodic presets have no key, hence
    // -1.
    Instrument *ip = isDrum ? findFontInstrument(0, 128, bank, program) : findFontInstrument(0, bank, program, -1);
    if (ip) {
        replaceLabel(s, ip->title);
        return ip;
    }

    if (s->fileName) {
        char prefix[64];
        // The note name repeats every twelve keys: 38 % 12 is 2, so note 38 is shown as D.
        if (isDrum)
            snprintf(prefix, sizeof prefix, "Drumset %d %d(%s)", bank + programBase(), program, kNoteNames[program % 12]);
        else
            snprintf(prefix, sizeof prefix, "Tonebank %d %d", bank, program + programBase());
        ip = loadPatchInstrument(s->fileName, s, isDrum != 0, program, prefix);
        if (ip) return ip;
    }

    ip = isDrum ? findFontInstrument(1, 128, bank, program) : findFontInstrument(1, bank, program, -1);
    if (ip) replaceLabel(labelSlot, ip->title);
    return ip;
}

int loadMarkedInBank(int isDrum, int bank, int32_t *status) {
    ToneBank *tb = findBank(isDrum, bank);
    if (!tb) return 0;
    int failures = 0;
    int setNumber = isDrum ? bank + programBase() : bank;
    for (int i = 0; i < kSlotCount; i++) {
        ToneBankEntry *s = &tb->slots[i];
        if (s->loaded != INSTR_TO_LOAD) continue;
        int programNumber = isDrum ? i : i + programBase();
        if (s->fileName) {
            // Loading a whole song's instruments takes a while: a host command
            // that ends the song is honoured between instruments.
            if (ctl() && ctl()->read) {
                int32_t value = 0;
                int32_t code = ctl()->read(&value);
                if (isTerminalResult(code)) {
                    if (status) *status = code;
                    // Slots not reached yet keep INSTR_TO_LOAD, so the lookup can still load them
                    // on demand.
                    return failures;
                }
            }
            s->loaded = loadSlotInstrument(isDrum, bank, i);
            // The slot stays null here instead of INSTR_FAILED, which lets the lookup fall back to
            // bank 0 when the bank is a higher one.
            if (!s->loaded) {
                ctlMessage(MSG_ERROR, LV_NORMAL, "Couldn't load instrument %s (%s %d, program %d)", s->fileName,
                           kindText(isDrum), setNumber, programNumber);
                failures++;
            }
        } else {
            s->loaded = loadSlotInstrument(isDrum, bank, i);
            if (!s->loaded) {
                ctlMessage(MSG_WARNING, bank != 0 ? LV_VERBOSE : LV_NORMAL, "No instrument mapped to %s %d, program %d%s",
                           kindText(isDrum), setNumber, programNumber,
                           bank != 0 ? "" : " - this instrument will not be heard");
                if (bank != 0) {
                    // The note falls back to bank 0 when it plays; load that slot in this pass.
                    ToneBankEntry *zero = &findBank(isDrum, 0)->slots[i];
                    // Only a null slot is marked: an instrument already there is kept, and a known
                    // failure is not tried again. The higher bank's slot counts as a failure even
                    // if bank 0 then serves the note.
                    if (!zero->loaded) zero->loaded = INSTR_TO_LOAD;
                    s->loaded = nullptr;
                } else {
                    s->loaded = INSTR_FAILED;
                }
                failures++;
            }
        }
    }
    return failures;
}

int loadMarkedInstruments(int32_t *status) {
    // The loop has to see a terminal command even when the caller passes no status. A caller's own
    // variable must come in holding no terminal code, since it is tested after the first bank
    // whether or not a command was read.
    int32_t local = CMD_NONE;
    int32_t *st = status ? status : &local;
    int failures = 0;
    for (int b = kBankCount - 1; b >= 0; b--) {
        if (findBank(0, b)) failures += loadMarkedInBank(0, b, st);
        if (isTerminalResult(*st)) break;
        if (findBank(1, b)) failures += loadMarkedInBank(1, b, st);
        if (isTerminalResult(*st)) break;
    }
    return failures;
}

void clearLoadMarkers() {
    forEachBankDownwards([](ToneBank *bank, int, int) {
        for (ToneBankEntry &s : bank->slots)
            if (s.loaded == INSTR_TO_LOAD || s.loaded == INSTR_FAILED) s.loaded = nullptr;
    });
}

void releaseAllInstruments(int reloadDefault) {
    clearLoadMarkers();
    forEachBankDownwards([](ToneBank *bank, int isDrum, int number) {
        // The comparison below needs bank 0's pointers intact. If bank 0 were emptied first, a
        // shared instrument would no longer match and would be freed a second time.
        ToneBank *zero = findBank(isDrum, 0);
        for (int i = kSlotCount - 1; i >= 0; i--) {
            Instrument *ip = bank->slots[i].loaded;
            // SoundFont instruments belong to their slot; a higher bank may
            // share bank 0's instrument, which bank 0 frees itself.
            if (isRealInstrument(ip) && ip->kind == INSTR_FONT && (number == 0 || ip != zero->slots[i].loaded))
                freeInstrument(ip);
            bank->slots[i].loaded = nullptr;
        }
    });
    if (reloadDefault) {
        patchCacheFlush(nullptr);
        // The flush kept nothing, so the old pointer is dropped before the reload; if that fails,
        // the field stays null instead of pointing at freed memory.
        defaultInstrument().instrument = nullptr;
        installDefaultInstrument(nullptr);
    } else {
        patchCacheFlush(defaultInstrument().instrument);
    }
}

int installDefaultInstrument(const char *name) {
    // An empty stored name counts as no name, which the next line reports as success.
    if (!name) name = defaultInstrument().fileName[0] ? defaultInstrument().fileName : nullptr;
    if (!name) return 0;
    Instrument *ip = loadPatchInstrument(name, nullptr, false, 0, nullptr);
    if (!ip) return -1;
    return setDefaultInstrument(ip, name);
}

namespace {
// Loads the slot when it can be and tells whether it holds an instrument now.
bool slotPlays(int isDrum, int bank, int program) {
    ToneBank *tb = findBank(isDrum, bank);
    if (!tb || program < 0 || program >= kSlotCount) return false;
    ToneBankEntry &s = tb->slots[program];
    if (s.loaded == INSTR_FAILED) return false;
    // A null slot is tried as well as a marked one, and the result is stored, so asking again does
    // not load again.
    if (!isRealInstrument(s.loaded)) {
        Instrument *ip = loadSlotInstrument(isDrum, bank, program);
        s.loaded = ip ? ip : INSTR_FAILED;
    }
    return isRealInstrument(s.loaded);
}
}  // namespace

SlotAvailability slotAvailability(int isDrum, int bank, int program) {
    if (slotPlays(isDrum, bank, program)) return SLOT_AVAILABLE;
    // For bank 0 the first test has already given the answer, so it is not repeated.
    if (bank != 0 && slotPlays(isDrum, 0, program)) return SLOT_FROM_BANK_0;
    return SLOT_MISSING;
}
