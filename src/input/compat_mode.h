// The sound-module compatibility mode: one player-wide value that the readers
// and the engine share. This file owns it; every change goes through
// setCompatMode (select_compat_mode chooses a mode and sets it).
#pragma once

#include "input/seq_event.h"

// The mode in force: the last song's or last reset's until the next song's
// event array is built.
CompatMode currentCompatMode();

// The one setter. The engine reads the mode where it needs it (its envelope
// curve, its resets and program changes), so nothing else has to follow.
void setCompatMode(CompatMode mode);

// Chooses and sets the mode for a reset kind (a CompatMode number, or 0 to
// decide by the song's manufacturer ID). A forced manufacturer ID (-E M)
// replaces the song's and overrides the reset kind.
void select_compat_mode(int resetKind);
