// Bank tables with their statically present bank 0 and drum set 0.
#include "instruments/banks.h"

namespace {
ToneBank standardToneBank;
ToneBank standardDrumSet;
}  // namespace

ToneBank *tonebank[128] = {&standardToneBank};
ToneBank *drumset[128] = {&standardDrumSet};
