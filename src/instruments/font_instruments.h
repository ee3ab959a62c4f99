// What the loading policy asks of the SoundFont layer.
#pragma once

#include "instruments/instrument.h"

// The first registered SoundFont of loading order `order` that has the preset
// (bank, preset, key; key -1 = any), as a built instrument, or null.
Instrument *findFontInstrument(int order, int bank, int preset, int key);
// For a "%font" slot: the preset of that file, registering the file if needed.
Instrument *loadFontSlot(const char *file, int bank, int preset, int key);
