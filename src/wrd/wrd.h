// WRD scripts: the reader that turns a song's script into ME_WRD events, the
// display record of the tracers chosen by -W, and the play-time delivery.
#pragma once

#include <cstdint>

struct OpenedFile;

struct WrdTracer {
    const char *description;
    int32_t id;
    int32_t opened;
    int32_t (*openTracer)(const char *options);
    void (*applyCommand)(int32_t code, int32_t count, int32_t *values);
    void (*applySherry)(const uint8_t *data, int32_t length);  // may be null
    void (*onBeat)();
    int32_t (*beginSong)(int32_t wrdState);  // may be null
    void (*endSong)();
    void (*closeTracer)();
};

// Null-terminated list, in the order 'w', 't', 'd', '-'; and the current tracer.
extern const WrdTracer *const wrdt_list[];
// The current tracer: the player's copy of the chosen one, or a record a
// test installs.
WrdTracer *&wrdt();
// Makes the player's copy of `tracer` (a record of the list) the current tracer.
void chooseWrdTracer(const WrdTracer *tracer);

// Command codes that are not script commands of their own.
enum {
    WRD_TEXT = 3,          // a text to show; the argument is its text index
    WRD_ARGUMENT = 55,     // carries one argument of the command that follows
    WRD_FADE_STEP = 56,
    WRD_KEY_WAIT_END = 57,
    WRD_LINE_END = 58,
    WRD_MAG_FILE = 59,     // made from MAG and PLOAD when the event array is built
    WRD_PLOAD_FILE = 60,
    WRD_SKIP_START = 61,   // around a seek or a flush of the trace queue
    WRD_SKIP_END = 62,
};
constexpr int32_t kWrdNoValue = 0x7FFF;  // an absent numeric argument
constexpr int32_t kWrdMaxArguments = 32;

// Reads the WRD script that belongs to `songFileName` into the event
// collector, after the song's own events; 1 when a script was read, else 0.
int read_wrd_script(const char *songFileName);

// Play time: one ME_WRD event (code, 16-bit value) reaches the current tracer;
// code -1 forgets the arguments collected so far.
void deliver_wrd_event(int32_t code, int32_t value);
// Play time: one ME_SHERRY event.
void deliver_sherry_event(int32_t index);

// Opens an auxiliary file a script names (an image, a palette) along the
// WRD search path of the current song; null when nothing opens. Close it
// with closeFile.
OpenedFile *open_wrd_aux_file(const char *name);

