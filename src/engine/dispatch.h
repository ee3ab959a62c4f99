// The event dispatcher: every event of a song's event array goes through here.
#pragma once

#include <cstdint>

#include "input/seq_event.h"

// Renders up to the event's time (engineHooks.renderFrames), then applies the
// event. 0, or the non-zero render result that ends or redirects the song, or
// for ME_EOT the end-of-song result.
int32_t dispatchEvent(const SeqEvent *e);
