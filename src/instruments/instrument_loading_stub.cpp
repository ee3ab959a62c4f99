// Placeholder until the loading policy lands: nothing can be loaded.
#include "instruments/loading.h"

Instrument *loadSlotInstrument(int, int, int) { return nullptr; }
