// The sound-module compatibility mode shared by the readers and the engine.
#pragma once

#include "input/seq_event.h"

// The mode in force: the last song's or last reset's until the next song's
// event array is built.
extern CompatMode compatMode;

// Chooses the mode for a reset kind (a CompatMode number, or 0 to decide by
// the song's manufacturer ID).
void select_compat_mode(int resetKind);

// Called with the mode whenever one is chosen: the engine installs its own
// mode setter here, so its attack and envelope curves follow. Null while no
// engine is present.
extern void (*compatModeHook)(CompatMode mode);
