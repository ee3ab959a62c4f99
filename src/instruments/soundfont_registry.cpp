// The SoundFont list: registration, removal and the preset rules.
#include "instruments/soundfont_registry.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "stream/file_search.h"

SoundFontEntry *soundFontList = nullptr;

namespace {

SoundFontEntry *gCurrent = nullptr;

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

int8_t clampOrder(int order) { return static_cast<int8_t>(order < 0 ? 0 : order > 127 ? 127 : order); }

}  // namespace

void closeSoundFontEntry(SoundFontEntry *e) {
    if (e->file) closeFile(e->file);
    e->file = nullptr;
    reuseBlockPool(&e->pool);
    for (FontPresetEntry *&bucket : e->presets) bucket = nullptr;
    e->presetNames = nullptr;
    e->presetNameCount = 0;
    e->built = false;
}

SoundFontEntry *findSoundFont(const char *file) {
    for (SoundFontEntry *e = soundFontList; e; e = e->next)
        if (e->fileName && strcmp(e->fileName, file) == 0) return e;
    return nullptr;
}

SoundFontEntry *currentSoundFont() { return gCurrent; }

void setCurrentSoundFont(SoundFontEntry *e) { gCurrent = e; }

SoundFontEntry *addSoundFont(const char *file, int order, int cutoff, int reso, int amp) {
    SoundFontEntry *e = findSoundFont(file);
    if (e) {
        if (order >= 0) e->order = clampOrder(order);
        if (cutoff >= 0) e->cutoffOn = cutoff > 0;
        if (reso >= 0) e->resoOn = reso > 0;
        if (amp != -1) e->amp = amp / 100.0;
        gCurrent = e;
        return e;
    }
    for (SoundFontEntry *r = soundFontList; r; r = r->next)
        if (!r->fileName) {
            e = r;
            break;
        }
    if (!e) {
        e = static_cast<SoundFontEntry *>(safe_malloc(sizeof(SoundFontEntry)));
        *e = SoundFontEntry{};
        e->next = soundFontList;
        soundFontList = e;
    }
    releaseEntry(e);
    SoundFontEntry *next = e->next;
    *e = SoundFontEntry{};
    e->next = next;
    e->fileName = safe_strdup(file);
    e->amp = 1.0;
    if (order >= 0) e->order = clampOrder(order);
    e->cutoffOn = cutoff > 0;
    e->resoOn = reso > 0;
    if (amp != -1) e->amp = amp / 100.0;
    gCurrent = e;
    return e;
}

int excludeFontPreset(int bank, int preset, int key) {
    if (!gCurrent) return 1;
    pushRule(&gCurrent->exclusions, bank, preset, key, -1);
    return 0;
}

int setFontPresetOrder(int bank, int preset, int key, int order) {
    if (!gCurrent) return 1;
    pushRule(&gCurrent->orders, bank, preset, key, order);
    return 0;
}

void removeSoundFont(const char *file) {
    SoundFontEntry *e = findSoundFont(file);
    if (e) removeSoundFontEntry(e);
}

void removeSoundFontEntry(SoundFontEntry *e) {
    releaseEntry(e);
    // A removed file takes no more rules.
    if (gCurrent == e) gCurrent = nullptr;
}

void freeSoundFontRegistry() {
    while (soundFontList) {
        SoundFontEntry *next = soundFontList->next;
        releaseEntry(soundFontList);
        free(soundFontList);
        soundFontList = next;
    }
    gCurrent = nullptr;
}
