// The SoundFont layer the loading policy asks: opening and parsing every
// registered bank at the start of a run, finding a preset among the banks of
// one loading order, and the banks "%font" slots name.
#include "instruments/font_instruments.h"

#include <cstring>

#include "stream/file_search.h"
#include "core/control.h"
#include "instruments/font_build.h"
#include "instruments/font_file.h"
#include "instruments/font_presets.h"
#include "instruments/soundfont_registry.h"
#include "stream/url.h"

namespace {

bool canSeek(const OpenedFile *f) { return f && f->url && streamCanSeek(f->url); }

// Copies every preset header's name, in file order, into the record's own pool, because the parsed
// file's pool is given up right afterwards. No header may be left out: a preset entry's
// `nameIndex` is its header's position in the file.
void keepNames(SoundFontEntry *e, const FontFile &file) {
    e->presetNameCount = file.presetCount;
    e->presetNames = static_cast<char **>(
        newSegment(&e->pool, sizeof(char *) * static_cast<size_t>(file.presetCount > 0 ? file.presetCount : 1)));
    for (int i = 0; i < file.presetCount; i++) e->presetNames[i] = poolStrdup(&e->pool, file.presets[i].name);
}

}  // namespace

bool initSoundFont(SoundFontEntry *e) {
    if (!e || !e->fileName) return false;
    ctlMessage(MSG_INFO, LV_NOISY, "Init soundfonts `%s'", e->fileName);
    OpenedFile *f = openFile(e->fileName, 1, 1);
    if (!f) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Can't open soundfont file %s", e->fileName);
        removeSoundFontEntry(e);
        return false;
    }
    return initSoundFontFrom(e, f);
}

// `f` must not be null, since its stream is used unchecked.
bool initSoundFontFrom(SoundFontEntry *e, OpenedFile *f) {
    FontFile file;
    // Only a missing RIFF or sfbk tag fails here. A bank without its bag or generator tables still
    // returns 0, so it ends up marked built with no preset entries, and lookups in it find
    // nothing.
    if (parseFont(f->url, e->fileName, &file) != 0) {
        freeFont(&file);
        closeFile(f);
        removeSoundFontEntry(e);
        return false;
    }
    // Has to come before the presets are built, because layers take their loop points from these
    // headers. In a version 1 bank a loop of 100..200 becomes 101..202.
    adjustVersion1Loops(&file);

    closeSoundFontEntry(e);
    setCurrentSoundFont(e);
    e->version = static_cast<int16_t>(file.version);
    e->minor = static_cast<int16_t>(file.minor);
    e->sampleDataPos = file.sampleDataPos;
    e->sampleDataSize = file.sampleDataSize;
    // This and the name copy read `file`, so both must run before `freeFont`.
    buildFontPresets(e, file, e->fileName);
    keepNames(e, file);
    freeFont(&file);

    // A stream that cannot seek is opened again, recorded, when a sample is read.
    if (canSeek(f)) {
        e->file = f;
    } else {
        closeFile(f);
    }
    e->built = true;
    return true;
}

void initSoundFonts() {
    for (SoundFontEntry *e = soundFontList(); e; e = e->next)
        if (e->fileName && !e->built) initSoundFont(e);
}

Instrument *findInFont(SoundFontEntry *e, int order, int bank, int preset, int key) {
    if (!e->fileName || !e->built) return nullptr;
    // `order` is matched against the entry's own order, which a rule can set apart from the
    // bank's, so one bank may serve presets in several loading orders.
    const FontPresetEntry *entry = findFontPreset(e, bank, preset, key, order);
    if (!entry || entry->layerCount <= 0) return nullptr;
    if (!e->file) {
        OpenedFile *f = openFile(e->fileName, 1, 1);
        if (!f) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "Can't open soundfont file %s", e->fileName);
            return nullptr;
        }
        if (!canSeek(f)) f->url = streamCacheOpen(f->url, 1);
        e->file = f;
    }
    return buildFontInstrument(e, entry, fontBuildParams());
}

// A bank whose matching preset yields no instrument does not end the search; the next bank is
// tried.
Instrument *findFontInstrument(int order, int bank, int preset, int key) {
    for (SoundFontEntry *e = soundFontList(); e; e = e->next)
        if (Instrument *ip = findInFont(e, order, bank, preset, key)) return ip;
    return nullptr;
}

Instrument *loadFontSlot(const char *file, int bank, int preset, int key) {
    if (!file) return nullptr;
    SoundFontEntry *e = findSoundFont(file);
    if (!e) e = addSoundFont(file, 2, -1, -1, -1);
    // A failed open drops the record from the list, so `e` is not used again here, and a later
    // call for the same file registers it anew.
    if (!e->built && !initSoundFont(e)) return nullptr;
    return findInFont(e, -1, bank, preset, key);
}

