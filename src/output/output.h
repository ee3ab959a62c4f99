// Output drivers: the record every destination of rendered sound fills in,
// the driver table, the encoding bits and the conversion of the mix buffer.
#pragma once

#include <cstdint>

#include "output/output_state.h"

enum {
    ENC_MONO = 0x01,
    ENC_SIGNED = 0x02,
    ENC_16BIT = 0x04,
    ENC_ULAW = 0x08,
    ENC_ALAW = 0x10,
    ENC_BYTESWAP = 0x20,
    // The mix buffer's 32-bit values, unconverted (a renderer's buffer takes
    // them; with ENC_16BIT and ENC_SIGNED, the effects treat it as 16-bit).
    ENC_MIX32 = 0x40,
};

enum {
    ODF_PCM = 0x01,
    ODF_EVENTS = 0x02,
    ODF_DEVICE_QUEUE = 0x04,
    ODF_FRAGMENTS = 0x08,
    ODF_AUTO_NAME = 0x10,
};

// Control requests (the first argument of `control`).
enum {
    PM_REQ_MIDI = 0,           // arg: the current SeqEvent (event-only drivers)
    PM_REQ_DISCARD = 2,        // drop everything queued in the device
    PM_REQ_FLUSH = 3,          // play out everything queued, then return
    PM_REQ_GETQSIZ = 4,        // out int32: size of the device's queue in bytes
    PM_REQ_BUCKETSIZE = 6,     // out int32: preferred write size in bytes
    PM_REQ_RATE = 7,           // in int32: new sample rate
    PM_REQ_GETSAMPLES = 8,     // out int32: frames played so far
    PM_REQ_PLAY_START = 9,     // a song starts; arg: its name (const char *) or null
    PM_REQ_PLAY_END = 10,      // the song ended
    PM_REQ_GETFILLABLE = 11,   // out int32: frames writable without blocking
    PM_REQ_GETFILLED = 12,     // out int32: frames waiting in the device's queue
    PM_REQ_OUTPUT_FINISH = 13, // all queued data has been written
};

struct OutputDriver {
    int32_t rate;
    uint32_t encoding;
    uint32_t flags;
    int32_t fd;  // -1 when closed
    int32_t extra[5];
    const char *description;
    int32_t id;
    char *name;  // output file name; null = none given
    int32_t (*openDriver)();
    void (*closeDriver)();
    int32_t (*writeSamples)(const char *bytes, int32_t count);  // null for the event-only driver
    int32_t (*control)(int32_t request, void *arg);
};

// The table of choices: every driver record as a player starts with it, in
// the order the help lists them. Read-only: a player changes its own copies.
constexpr int kOutputDriverCount = 9;
extern const OutputDriver *const kOutputDriverTable[kOutputDriverCount];

// The calling player's copies of the table's records, null-terminated: what
// its runs change in a record (rate, encoding, buffer settings) stays with
// its copy from run to run.
OutputDriver **play_mode_list();
// The calling player's copy of the record with this id letter; null when there is none.
OutputDriver *outputDriverById(int id);
// The calling player's selected driver (null while none is).
inline OutputDriver *&play_mode() { return outputState().current; }

// Selects the driver with this id letter; false when there is none.
bool selectOutputDriver(int id);
// The selected driver's sample rate; 44100 while no driver (or one without a
// rate) is selected.
int32_t outputRate();

// The song being played, as the play list knows it: its name, for the
// per-song files that file writers open at PM_REQ_PLAY_START when that
// request carries no name, and its title (its sequence name, in UTF-8) for
// the comments of encoded files. Either may be null: no song name is known,
// or the song has no title (the writers then use the file's name).
struct PlayingSong {
    const char *name;
    const char *title;
};
// Set by the play list; null means nothing is known. One per player.
using OutputSongHook = PlayingSong (*)();
inline OutputSongHook &outputSongHook() { return outputState().songHook; }
// The name and the title through the hook; null when none is known.
const char *outputSongName();
const char *outputSongTitle();

// A driver's setting given after a comma in the -O text: the FLAC writer's
// compression level, the Ogg Vorbis writer's quality. 0, or 1 after an error
// message (also for a driver that has no setting).
int setOutputDriverSetting(const OutputDriver *d, const char *text);
// Sets the own rate of the driver with this id letter: the rate it runs at
// when neither -s nor a configuration sets one. 0, or -1 for an unknown
// letter, a driver without sound or a rate outside 4000..65000.
int setOutputDriverRate(int id, int32_t rate);

// ---- encodings --------------------------------------------------------------
// Number of channels, bytes per sample and bytes per frame of an encoding.
inline int32_t encodingChannels(uint32_t enc) { return (enc & ENC_MONO) ? 1 : 2; }
inline int32_t encodingSampleBytes(uint32_t enc) {
    if (enc & ENC_MIX32) return 4;
    return ((enc & ENC_16BIT) && !(enc & (ENC_ULAW | ENC_ALAW))) ? 2 : 1;
}
inline int32_t encodingFrameBytes(uint32_t enc) { return encodingChannels(enc) * encodingSampleBytes(enc); }

// The name of an encoding as messages show it ("16bit", "U-law (mono)", ...).
const char *encodingName(uint32_t enc);
// (enc | add) & ~remove, made consistent: µ-law and A-law are 8-bit unsigned
// without byte swap, and 8-bit samples have no byte swap. Reports a notice
// when the name of the encoding changes.
uint32_t adjustEncoding(uint32_t enc, uint32_t add, uint32_t remove);

// ---- conversion of the mix buffer -------------------------------------------
// The mix buffer holds signed 32-bit values with full scale +-2^28, stereo
// interleaved left, right. Converts `frames` frames in place into `enc` and
// returns the number of bytes now at the start of the buffer. Allocates nothing.
int32_t convertSamples(int32_t *buf, int32_t frames, uint32_t enc);
// Converts n mix values into 16-bit samples as convertSamples does for
// signed 16-bit output, and into float samples (16-bit full scale at 1.0,
// unclipped; rounding x 32768 gives the 16-bit sample where none clips).
// `out` is a buffer of its own. Allocate nothing.
void mixToInt16(const int32_t *in, int16_t *out, int32_t n);
void mixToFloat(const int32_t *in, float *out, int32_t n);
// The same into the current driver's encoding.
int32_t convertOutputSamples(int32_t *buf, int32_t frames);
// One G.711 code of a 16-bit linear sample, as the converters produce it.
uint8_t linearToUlaw(int16_t s);
uint8_t linearToAlaw(int16_t s);
