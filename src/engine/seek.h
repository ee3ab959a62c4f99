// Seeking: the song's control events replayed without sound up to a sample
// position (so that programs, controllers and tempo are as they would have
// been), and the renderer brought back in step with what the listener hears.
#pragma once

#include <cstdint>

#include "engine/audio_feed.h"

// Replays the events from the current one up to `until` (samples at the
// current tempo ratio) without sound and without reports. Afterwards the
// current event is the one before the first event still to be played, and
// the play position is `until` (or the end of the song when it comes first).
// The play driver's replay when it seeks.
void skipEvents(int32_t until);

// The song's control events replayed from its first event up to sample p
// (none for p = 0), after the channels were reset; the voices are left as
// they are. Seeks and loops share it.
void replayFromStart(int32_t p);

// Restarts the song state at sample p: trace queue flushed, channels reset,
// the mix buffer emptied, control events replayed up to p.
void seekToSample(int32_t p);

// True while skipEvents runs (for the WRD tracers, which skip screen work).
bool seekingInProgress();

// The sample position the listener hears: the audible position of the trace
// queue, or the render position when the audio queue cannot tell; while the
// song is paused, the position it resumes from.
int32_t heardPosition();

// Moves the song to sample p (seekToSample), so that the event loop goes on
// with the first event not yet played.
void seekSongTo(int32_t p);

// Discards the queued audio and restarts rendering at the heard position, so
// that a change to rendering (key, tempo, polyphony) is heard at once. With
// mustKnow set and the position unknown, nothing changes and -1 is returned;
// otherwise the new position. `poll` runs if the driver cannot discard and
// the queue is drained instead.
int32_t resync(int32_t mustKnow, AudioFeedPoll poll);

// The song's end in samples at the current tempo ratio.
int32_t songEndAtCurrentTempo();
