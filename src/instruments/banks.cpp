// Bank tables with their always present bank 0 and drum set 0.
#include "instruments/banks.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "instruments/alt_assign.h"
#include "instruments/instrument_state.h"

namespace {
// Owns the bank records and slot strings of the current player, reached through instrumentState()
// on every call. findBank only looks, while ensureBank creates a missing record, and both share
// one table choice by isDrum. Teardown has two levels: freeToneBankConfig empties the records in
// place, and resetBankTables then deletes those above 0.
ToneBank **tableOf(int isDrum) {
    InstrumentState &S = instrumentState();
    return isDrum ? S.drumset : S.tonebank;
}

char *copyOrNull(const char *s) { return s ? safe_strdup(s) : nullptr; }

}  // namespace

BankTable &toneBanks() { return instrumentState().tonebank; }
BankTable &drumSets() { return instrumentState().drumset; }
int &programBase() { return instrumentState().progbase; }

ToneBank *findBank(int isDrum, int number) {
    if (number < 0 || number >= kBankCount) return nullptr;
    return tableOf(isDrum)[number];
}

ToneBank *ensureBank(int isDrum, int number) {
    if (number < 0 || number >= kBankCount) return nullptr;
    ToneBank **table = tableOf(isDrum);
    if (!table[number]) {
        auto *b = static_cast<ToneBank *>(safe_malloc(sizeof(ToneBank)));
        memset(b, 0, sizeof *b);
        table[number] = b;
    }
    return table[number];
}

void clearToneBankEntry(ToneBankEntry *e) {
    free(e->fileName);
    free(e->label);
    // Zeroing also drops the freed pointers, so clearing the same slot twice is harmless.
    memset(e, 0, sizeof *e);
}

void copyToneBankEntry(ToneBankEntry *dst, const ToneBankEntry *src) {
    // Copying a slot onto itself would free the strings before they are duplicated.
    if (dst == src) return;
    free(dst->fileName);
    free(dst->label);
    *dst = *src;
    // The assignment above left both slots sharing the source's strings; separate copies keep each
    // from being freed twice.
    dst->fileName = copyOrNull(src->fileName);
    dst->label = copyOrNull(src->label);
    dst->loaded = nullptr;
}

void setEntryLabel(ToneBankEntry *e, const char *text) {
    // The copy is made before the old label is freed, so `text` may be the slot's current label.
    char *label = safe_strdup(text);
    for (char *p = label; *p; p++)
        if (*p == ',') *p = ' ';
    free(e->label);
    e->label = label;
}

void freeToneBankConfig() {
    for (int isDrum = 0; isDrum < 2; isDrum++) {
        for (int i = 0; i < kBankCount; i++) {
            ToneBank *b = tableOf(isDrum)[i];
            if (!b) continue;
            for (ToneBankEntry &e : b->slots) clearToneBankEntry(&e);
            freeAltAssign(b->exclusiveGroups);
            // The record survives, so a stale list here would be freed again by the next call.
            b->exclusiveGroups = nullptr;
        }
    }
}

void resetBankTables() {
    // Must come first: the strings and groups are reachable only through the records deleted
    // below.
    freeToneBankConfig();
    for (int isDrum = 0; isDrum < 2; isDrum++) {
        ToneBank **table = tableOf(isDrum);
        // Starts at 1 because bank 0 and drum set 0 have to stay allocated; they are merely
        // emptied.
        for (int i = 1; i < kBankCount; i++) {
            free(table[i]);
            table[i] = nullptr;
        }
    }
    instrumentState().progbase = 0;
}
