// The play driver: plays one song's event array through the dispatcher,
// renders the sound between events in blocks and hands every full block to
// the audio queue, ends the song (early when only inaudible events are left),
// lets the last notes ring out, and reports playing time and statistics.
// Songs recorded beside a PCM file (-M) stream that file instead of voices.
#pragma once

#include <cstdint>

#include "engine/block_size.h"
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
// control events replayed up to p (when a replay is installed).
void seekToSample(int32_t p);
// Frames per block (2^k, k from -B) and the frames rendered but not yet queued.
int32_t blockFrames();
int32_t bufferedFrames();

// The command polls. The main poll runs before every full block; the early
// poll while a song loads and while the audio queue drains. Both go through
// playDriverHooks, so that the full player commands can take them over.
int32_t pollCommands();
int32_t pollCommandsEarly();
// The built-in polls: the commands that end or leave a song (quit, next,
// previous, skip, song end, stop, reload) and the break count. Every other
// command is read and ignored until the full player commands are installed.
int32_t basicPollCommands();
int32_t basicPollCommandsEarly();
bool defaultQuitRequested();

// Puts the play driver's own entries into the engine, audio queue and
// instrument hooks (done at load; tests that reset those hooks call it again).
void installPlayDriver();

// Where the rest of the engine plugs in. Every entry may be null.
struct PlayDriverHooks {
    // The quit flag: the process was asked to end (the run's break count).
    bool (*quitRequested)() = defaultQuitRequested;
    // The player commands (the built-in polls until they are installed).
    int32_t (*pollCommands)() = basicPollCommands;
    int32_t (*pollCommandsEarly)() = basicPollCommandsEarly;
    // Replays the control events up to a sample position without sound
    // (seeking). Without it a song can only start at its beginning.
    void (*skipEvents)(int32_t until) = nullptr;
    // Polyphony control: the reduction after each block, and the per-song reset.
    void (*reduceForQueue)() = nullptr;
    void (*resetPolyphony)() = nullptr;
    // The pre-resampling cache's prescan of a song.
    void (*cachePrescan)(const SeqEvent *events) = nullptr;
    // The module-to-MIDI writer of the 'm' output; its result ends the song.
    int32_t (*writeMidiFile)(const SeqEvent *events, int32_t length) = nullptr;
    // The reverb: feed count values (two per stereo frame) of a bus at a send
    // level; process the main buffer (wet plus the dry sum of everything
    // fed); clear its state for an output rate. The per-channel buses are used
    // only when all three are installed.
    void (*reverbFeed)(const int32_t *buffer, int32_t count, int32_t level) = nullptr;
    void (*reverbProcess)(int32_t *buffer, int32_t count) = nullptr;
    void (*reverbReset)(int32_t rate) = nullptr;
};
extern PlayDriverHooks playDriverHooks;
