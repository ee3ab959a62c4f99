// What the loading policy and the start of a run ask of the SoundFont layer.
#pragma once

#include "instruments/instrument.h"

struct OpenedFile;
struct SoundFontEntry;

// The first registered SoundFont of loading order `order` that has the preset
// (bank, preset, key; key -1 = any), as a built instrument, or null.
Instrument *findFontInstrument(int order, int bank, int preset, int key);
// For a "%font" slot: the preset of that file, registering the file if needed.
Instrument *loadFontSlot(const char *file, int bank, int preset, int key);
// The preset of one registered file (order -1 = any), as a built instrument.
Instrument *findInFont(SoundFontEntry *e, int order, int bank, int preset, int key);

// Opens and parses the file and builds its preset tables; a file that cannot
// be opened or is no SoundFont is removed from the list (false).
bool initSoundFont(SoundFontEntry *e);
// The same over a file already open, standing at its start; the record takes
// the file over (and closes it when it cannot seek).
bool initSoundFontFrom(SoundFontEntry *e, OpenedFile *f);
// initSoundFont for every registered file not yet opened.
void initSoundFonts();

