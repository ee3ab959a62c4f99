// The one path by which a song's events change channel and engine state. The
// live dispatcher and the seek replay both apply every event here, so a seek
// lands in exactly the state that plain playback reaches; the dispatcher then
// adds only what sound needs (voices) and what the host is told (reports).
#pragma once

#include "input/seq_event.h"

// What applying an event did, for the live path's follow-up.
struct EventStateChange {
    // The event took effect. False when it was ignored: a reverb, chorus or
    // delay send while that effect is off, a data entry on a locked channel
    // or for no parameter, a drum part for a fixed channel, a key shift
    // already in force, a portamento switch that did not turn it off.
    bool took = false;
    // Data entry and increments: the parameter applied (ParamIndex), or -1.
    int param = -1;
    // The parameter made the channel a drum channel and chose its program again.
    bool programReselected = false;
};

// Applies one event to the channels, the play state (tempo), the master
// volume, the compatibility mode and the special patches. Notes, pressure,
// sound and note offs, texts, beat marks and WRD events change no state here.
// No voice is touched and nothing is reported, except what programChange
// reports itself.
EventStateChange applyEventState(const SeqEvent *e);
