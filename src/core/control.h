// The control channel: the message channel every subsystem reports through,
// control events from the engine to the host, and player commands from the host.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "common/message.h"
#include "kestrune.h"

// Player commands (CMD_), as the play driver sees them.
enum {
    CMD_NONE = 0,
    CMD_QUIT = 1,
    CMD_NEXT = 2,
    CMD_PREVIOUS = 3,
    CMD_SEEK_AHEAD = 4,
    CMD_SEEK_BACK = 5,
    CMD_SEEK_TO = 6,
    CMD_PAUSE_TOGGLE = 7,
    CMD_RESTART = 8,
    CMD_PREVIOUS_FILE = 11,
    CMD_VOLUME_DELTA = 12,
    CMD_SKIP_FILE = 13,
    CMD_SONG_END = 14,
    CMD_KEY_RAISE = 15,
    CMD_KEY_LOWER = 16,
    CMD_TEMPO_FASTER = 17,
    CMD_TEMPO_SLOWER = 18,
    CMD_VOICES_ADD = 19,
    CMD_VOICES_REMOVE = 20,
    CMD_DRUM_TOGGLE = 21,
    CMD_RELOAD = 22,
    CMD_RATE_CHANGE_AT_LOAD = 23,
    CMD_RESYNC = 26,
    CMD_RATE_CHANGE = 28,
    CMD_OUTPUT_SWITCH = 29,
    CMD_STOP_FILE = 30,
};

// The commands that leave the current song: quit, next, previous file, skip,
// song end and stop.
bool isSongLeavingCommand(int32_t command);
// Results that end the current song: those commands and -1 (an error).
bool isTerminalResult(int32_t rc);

// Control events (EV_) sent by the engine.
enum {
    EV_FILE_LOADING = 0,
    EV_FILE_LOADED = 1,
    EV_PLAY_BEGIN = 2,
    EV_PLAY_FINISH = 3,
    EV_TEMPO_CHANGE = 4,
    EV_BEAT_STEP = 5,
    EV_PLAY_TIME = 6,
    EV_NOTE_STATE = 7,
    EV_AMPLIFICATION = 8,
    EV_PROGRAM_CHANGE = 9,
    EV_CHANNEL_VOLUME = 10,
    EV_CHANNEL_EXPRESSION = 11,
    EV_CHANNEL_PAN = 12,
    EV_CHANNEL_SUSTAIN = 13,
    EV_CHANNEL_PITCH_BEND = 14,
    EV_CHANNEL_MODULATION = 15,
    EV_CHANNEL_CHORUS = 16,
    EV_CHANNEL_REVERB = 17,
    EV_LYRIC_TEXT = 18,
    EV_REFRESH = 19,
    EV_RESET = 20,
    EV_RESERVED_21 = 21,
    EV_PAUSE_STATE = 22,
    EV_LCD_TEXT = 23,
    EV_VOICE_LIMIT = 24,
    EV_DRUM_PART = 25,
};

// Host message numbers.
enum {
    HOST_MSG_FILE_NAME = 0,
    HOST_MSG_LOAD_RESULT = 1,
    HOST_MSG_TOTAL_TIME = 2,
    HOST_MSG_PLAY_END = 3,
    HOST_MSG_TEMPO = 4,
    HOST_MSG_BEAT = 5,
    HOST_MSG_CURRENT_TIME = 6,
    HOST_MSG_VOICES = 7,
    HOST_MSG_NOTE = 8,
    HOST_MSG_AMPLIFICATION = 9,
    HOST_MSG_PROGRAM = 10,
    HOST_MSG_VOLUME = 11,
    HOST_MSG_EXPRESSION = 12,
    HOST_MSG_PAN = 13,
    HOST_MSG_SUSTAIN = 14,
    HOST_MSG_PITCH_BEND = 15,
    HOST_MSG_MODULATION = 16,
    HOST_MSG_CHORUS = 17,
    HOST_MSG_REVERB = 18,
    HOST_MSG_LYRIC = 19,
    HOST_MSG_REFRESH = 20,
    HOST_MSG_RESET = 21,
    HOST_MSG_RESERVED_22 = 22,
    HOST_MSG_PAUSE = 23,
    HOST_MSG_LCD = 24,
    HOST_MSG_VOICE_LIMIT = 25,
    HOST_MSG_DRUM_PART = 26,
    HOST_MSG_COUNT = 27,
};

// Interface flag bits, toggled by the letters after the -i id letter.
enum {
    CIF_LOOP = 0x1,     // l
    CIF_SHUFFLE = 0x2,  // r
    CIF_SORT = 0x4,     // s
    CIF_A = 0x8,        // a
    CIF_X = 0x10,       // x
    CIF_D = 0x20,       // d
    CIF_U = 0x40,       // u
    CIF_R = 0x80,       // R
    CIF_C = 0x100,      // C
};

// Five words; a word that carries text holds a pointer valid only during the call.
struct ControlEvent {
    int32_t type;
    intptr_t param1;
    intptr_t param2;
    intptr_t param3;
    intptr_t param4;
};

struct ControlInterface {
    const char *description;
    int32_t id;
    int32_t verbosity;
    int32_t trace;
    int32_t opened;
    uint32_t flags;
    int32_t (*open)(int32_t fromStdin, int32_t toStdout);
    void (*close)();
    int32_t (*pass_playing_list)(int32_t count, char **files);
    int32_t (*read)(int32_t *value);
    int32_t (*message)(int32_t kind, int32_t level, const char *fmt, ...);
    void (*event)(ControlEvent *ev);
};

// The calling thread's player's interface (the host interface once the
// player is wired).
ControlInterface *ctl();
// Makes `iface` the calling thread's player's interface (null: none).
void setCtl(ControlInterface *iface);

// The host's log callback, which receives the message channel's texts; null
// discards them.
void ctlSetLogCallback(KestruneOnLog callback);
KestruneOnLog ctlLogCallback();

// Sends a control event; with `defer` set and tracing on it waits in the
// play-time trace queue until the listener hears its moment.
void ctlSendEvent(int32_t type, int32_t defer, intptr_t param1, intptr_t param2);
// Sends a fully built event at once.
void ctlSendEventNow(ControlEvent *ev);
// The one rule for every sender: with `defer` set and tracing on, the event
// waits in the play-time trace queue; otherwise it goes to the interface now.
void ctlDeliverEvent(ControlEvent *ev, bool defer);

// Where deferred events go: the play-time trace queue (the wiring installs
// it in each player); null means deliver at once.
using CtlDeferEventHook = void (*)(const ControlEvent *ev);
void setCtlDeferEventHook(CtlDeferEventHook hook);
CtlDeferEventHook ctlDeferEventHook();
// The interface options the -i letters change. The letters toggle and count,
// so a run restores them at its end: the same command line means the same
// thing in every run.
struct CtlOptions {
    int32_t verbosity;
    int32_t trace;
    uint32_t flags;
};
CtlOptions ctlSaveOptions();
void ctlRestoreOptions(const CtlOptions &options);
