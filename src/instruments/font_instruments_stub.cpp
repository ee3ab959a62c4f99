// Stand-in for the SoundFont preset layer until it is built: no SoundFont
// ever serves a slot, so the policy falls through to patch files.
#include "instruments/font_instruments.h"

Instrument *findFontInstrument(int, int, int, int) { return nullptr; }

Instrument *loadFontSlot(const char *, int, int, int) { return nullptr; }
