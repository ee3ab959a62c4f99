// The play driver: plays one song's event array (the loop renders up to each
// event's time, has the dispatcher apply it, ends the song at ME_EOT),
// renders the sound between events in blocks and hands every full block
// through the audio feed (the output stage, then the audio queue), ends the
// song (early when only inaudible events are left), lets the last notes ring
// out, and reports playing time and statistics.
// Songs recorded beside a PCM file (-M) stream that file instead of voices.
#pragma once

#include <cstdint>

#include "engine/block_size.h"
#include "engine/engine_records.h"
#include "engine/play_position.h"
#include "engine/seek.h"
#include "input/seq_event.h"

// Plays one song of `length` samples. The player-command result that ended
// it: CMD_SONG_END when it ran to its end, the terminal command, or -1 on an
// output error.
int32_t playSong(const SeqEvent *events, int32_t length);
// The same loop in steps, for a caller that takes the sound as it needs it:
// the start (0, or the result that ended the song before its first event),
// steps that each render at most one block, apply one event or go back to
// the loop's start (0 to go on, or the song's result), and the finish after
// the last step. A loop set in the driver state (loopStart, loopEnd,
// loopPassesLeft) is followed; without one the steps play what playSong plays.
int32_t playSongStart(const SeqEvent *events, int32_t length);
int32_t playSongStep();
void playSongFinish();
// One event of the loop: an output that takes events gets it (its result); an
// output that plays no sound skips it (0). Otherwise renders up to the event's
// time, then applies it; ME_EOT ends the song (playEnd). 0 to go on, or the
// command that ends or redirects the song; after a seek inside the render the
// play time is reported and the event is left for the loop's new place (0).
int32_t playEvent(const SeqEvent *e);
// Renders n frames into the mix buffer, passing every full block to the
// audio queue and polling for commands before each. n = 0 passes the partly
// filled buffer on. 0, or the command result that stops rendering.
int32_t renderFrames(int32_t n);
// Renders n frames at the buffer's write pointer (voices or the PCM file).
void renderBlock(int32_t n);
// The end of the song: ring-out, reverb tail, drain, statistics.
int32_t playEnd();
// EV_PLAY_TIME when the seconds or the voice count changed.
void sendPlayTime();

// The command polls: the player commands. The main poll runs before every
// full block; the early poll while a song loads and while the audio queue drains.
int32_t pollCommands();
int32_t pollCommandsEarly();

// Loading an instrument in the middle of a song took time: what the queue
// holds goes to the device (the loader's instrument-loaded hook).
void afterInstrumentLoaded();

