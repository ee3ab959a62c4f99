// The event dispatcher: every event of a song's event array is applied here.
// The play driver's loop renders up to an event's time (eventSample) before it
// applies the event, and ends the song at ME_EOT itself.
#pragma once

#include <cstdint>

#include "input/seq_event.h"

// The output sample an event plays at: its stamp scaled by the tempo ratio.
int32_t eventSample(const SeqEvent *e);

// Applies the event to the channel and engine state (the change the seek
// replay shares), then brings the voices up to date and tells the control
// interface. No event ends or redirects the song by being applied: ME_EOT
// changes nothing here.
void applyEvent(const SeqEvent *e);
