// The SoundFont list: registration, removal and the preset rules.
#include "instruments/soundfont_registry.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "instruments/instrument_state.h"
#include "stream/file_search.h"

// Keeps a linked list of SoundFont records in the player's instrument state, with a pointer to the
// current one. Registering a file updates its record, takes over a nameless one or puts a new one
// at the head, and makes it current; preset rules added next attach to that record. Removal
// empties a record but leaves it linked, so pointers to it hold until the whole list is freed.
SoundFontEntry *&soundFontList() { return instrumentState().soundFontList; }

namespace {

void freeRules(FontPresetRule *r) {
    while (r) {
        FontPresetRule *next = r->next;
        free(r);
        r = next;
    }
}

void pushRule(FontPresetRule **list, int bank, int preset, int key, int order) {
    auto *r = static_cast<FontPresetRule *>(safe_malloc(sizeof(FontPresetRule)));
    r->bank = bank;
    r->preset = preset;
    r->key = key;
    r->order = order;
    r->next = *list;
    *list = r;
}

void releaseEntry(SoundFontEntry *e) {
    closeSoundFontEntry(e);
    freeRules(e->exclusions);
    freeRules(e->orders);
    e->exclusions = e->orders = nullptr;
    free(e->fileName);
    e->fileName = nullptr;
}

// The order field is an int8_t, so values are limited to 0..127 before the cast: 300 becomes 127
// instead of wrapping to 44.
int8_t clampOrder(int order) { return static_cast<int8_t>(order < 0 ? 0 : order > 127 ? 127 : order); }

}  // namespace

void closeSoundFontEntry(SoundFontEntry *e) {
    if (e->file) closeFile(e->file);
    e->file = nullptr;
    // The preset tables and names live in the pool, so the pointers to them are cleared with it;
    // otherwise they would point into storage due for reuse.
    reuseBlockPool(&e->pool);
    for (FontPresetEntry *&bucket : e->presets) bucket = nullptr;
    e->presetNames = nullptr;
    e->presetNameCount = 0;
    e->built = false;
}

SoundFontEntry *findSoundFont(const char *file) {
    InstrumentState &S = instrumentState();
    for (SoundFontEntry *e = S.soundFontList; e; e = e->next)
        if (e->fileName && strcmp(e->fileName, file) == 0) return e;
    return nullptr;
}

SoundFontEntry *currentSoundFont() { return instrumentState().currentFont; }

void setCurrentSoundFont(SoundFontEntry *e) { instrumentState().currentFont = e; }

SoundFontEntry *addSoundFont(const char *file, int order, int cutoff, int reso, int amp) {
    InstrumentState &S = instrumentState();
    SoundFontEntry *e = findSoundFont(file);
    if (e) {
        if (order >= 0) e->order = clampOrder(order);
        if (cutoff >= 0) e->cutoffOn = cutoff > 0;
        if (reso >= 0) e->resoOn = reso > 0;
        // Only -1 means that no amp was given. The value is a percentage, so 150 is stored as 1.5.
        if (amp != -1) e->amp = amp / 100.0;
        S.currentFont = e;
        return e;
    }
    for (SoundFontEntry *r = S.soundFontList; r; r = r->next)
        if (!r->fileName) {
            e = r;
            break;
        }
    if (!e) {
        e = static_cast<SoundFontEntry *>(safe_malloc(sizeof(SoundFontEntry)));
        *e = SoundFontEntry{};
        e->next = S.soundFontList;
        S.soundFontList = e;
    }
    // What the record still holds must go before it is overwritten with an empty one, or the
    // pointers to it would be lost. The link is saved across that reset because the record is
    // already in the list.
    releaseEntry(e);
    SoundFontEntry *next = e->next;
    *e = SoundFontEntry{};
    e->next = next;
    e->fileName = safe_strdup(file);
    e->amp = 1.0;
    if (order >= 0) e->order = clampOrder(order);
    // On a new record -1 leaves the option off, whereas for a known file it keeps the earlier
    // setting.
    e->cutoffOn = cutoff > 0;
    e->resoOn = reso > 0;
    if (amp != -1) e->amp = amp / 100.0;
    S.currentFont = e;
    return e;
}

int excludeFontPreset(int bank, int preset, int key) {
    InstrumentState &S = instrumentState();
    if (!S.currentFont) return 1;
    pushRule(&S.currentFont->exclusions, bank, preset, key, -1);
    return 0;
}

int setFontPresetOrder(int bank, int preset, int key, int order) {
    InstrumentState &S = instrumentState();
    if (!S.currentFont) return 1;
    pushRule(&S.currentFont->orders, bank, preset, key, order);
    return 0;
}

void removeSoundFont(const char *file) {
    SoundFontEntry *e = findSoundFont(file);
    if (e) removeSoundFontEntry(e);
}

void removeSoundFontEntry(SoundFontEntry *e) {
    InstrumentState &S = instrumentState();
    releaseEntry(e);
    // A removed file takes no more rules.
    if (S.currentFont == e) S.currentFont = nullptr;
}

void freeSoundFontRegistry() {
    InstrumentState &S = instrumentState();
    while (S.soundFontList) {
        // The link is read first because the record is freed before the loop moves on.
        SoundFontEntry *next = S.soundFontList->next;
        releaseEntry(S.soundFontList);
        free(S.soundFontList);
        S.soundFontList = next;
    }
    S.currentFont = nullptr;
}
