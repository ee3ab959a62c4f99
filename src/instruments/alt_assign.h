// Exclusive-note groups of drum sets ("altassign"): a note of a group cuts off
// the other sounding notes of the same group.
#pragma once

#include "instruments/instrument.h"

// Builds a group from note words and pushes it at the head of `list`; a first
// word "clear" frees the list first ("clear" alone gives the empty list).
// A word is a note "a", a range "a-b", "a-" (a..127) or "-b" (0..b); reversed
// ends are swapped and every end is clamped to 0..127.
AltAssignGroup *parseAltAssign(AltAssignGroup *list, char **words, int wordCount);
// The first group, from the head, that holds the note; null when none does.
AltAssignGroup *findAltAssignGroup(AltAssignGroup *list, int note);
void freeAltAssign(AltAssignGroup *list);

inline bool altAssignHas(const AltAssignGroup *g, int note) {
    return note >= 0 && note < 128 && (g->noteBits[note >> 5] >> (note & 31)) & 1u;
}
