// The process-wide bank tables: tone banks and drum sets. Entry 0 of each
// always exists; other banks are created on demand.
#pragma once

#include "instruments/instrument.h"

extern ToneBank *tonebank[128];
extern ToneBank *drumset[128];
