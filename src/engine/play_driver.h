// The play driver: plays one song's event array through the dispatcher,
// renders the sound between events in blocks and hands every full block to
// the audio queue, ends the song (early when only inaudible events are left),
// lets the last notes ring out, and reports playing time and statistics.
// Songs recorded beside a PCM file (-M) stream that file instead of voices.
#pragma once

#include <cstdint>

#include "engine/block_size.h"
#include "engine/dispatch.h"
#include "input/seq_event.h"

struct UrlStream;

struct PlayDriverState {
    const SeqEvent *eventArray = nullptr;
    int32_t songLength = 0;  // samples
    // Where the next play resumes (pause, reload, output change); while the
    // event loop runs, non-zero means "advance past the dispatched event".
    int32_t resumePosition = 0;
    int32_t paused = 0;
    bool endCheck = false;  // the song may still end early
    bool songFromStdin = false;  // the early poll reads no commands while set
    int32_t lastSeconds = -1;    // last EV_PLAY_TIME sent
    int32_t lastVoices = -1;
    int32_t songCounter = 0;  // every fourth song reports the free pool blocks
    UrlStream *pcmStream = nullptr;  // -M: the song's recorded sound
};
extern PlayDriverState playDriver;

// Plays one song of `length` samples. The player-command result that ended
// it: CMD_SONG_END when it ran to its end, the terminal command, or -1 on an
// output error.
int32_t playSong(const SeqEvent *events, int32_t length);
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
// EV_PLAY_TIME (seconds of `sample`, 0 voices) and EV_REFRESH, both at once.
void reportTime(int32_t sample);
// EV_PAUSE_STATE at once.
void reportPause(int32_t paused, int32_t sample);
// Whole seconds of a sample position at the current tempo ratio and rate.
int32_t secondsOf(int32_t sample);
// Restarts the song state at sample p: trace queue flushed, channels reset,
// control events replayed up to p.
void seekToSample(int32_t p);
// Frames per block (2^k, k from -B) and the frames rendered but not yet queued.
int32_t blockFrames();
int32_t bufferedFrames();

// The command polls: the player commands. The main poll runs before every
// full block; the early poll while a song loads and while the audio queue drains.
int32_t pollCommands();
int32_t pollCommandsEarly();

// The play driver as the dispatcher's player: its renderer, play-time report
// and song end.
extern const EventPlayer kPlayDriverEvents;
// Loading an instrument in the middle of a song took time: what the queue
// holds goes to the device (the loader's instrument-loaded hook).
void afterInstrumentLoaded();

// Where subsystems above the engine plug in. Every entry may be null.
struct PlayDriverHooks {
    // The module-to-MIDI writer of the 'm' output; its result ends the song.
    int32_t (*writeMidiFile)(const SeqEvent *events, int32_t length) = nullptr;
};
extern PlayDriverHooks playDriverHooks;
