// The sound-module compatibility mode shared by the readers and the engine.
#pragma once

#include "input/seq_event.h"

// The mode in force: the last song's or last reset's until the next song's
// event array is built.
extern CompatMode compatMode;

// Chooses the mode for a reset kind (a CompatMode number, or 0 to decide by
// the song's manufacturer ID).
void select_compat_mode(int resetKind);

// The engine installs this to switch its attack and volume curves with the
// mode; null while no engine is present.
extern void (*compatCurvesHook)(CompatMode mode);
